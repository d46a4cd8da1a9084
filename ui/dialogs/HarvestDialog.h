// CNewLeechDownloadDlg: the links of a web page as downloads. The links page
// (203) fetches and reads the page on a "GetLinks" thread (CHarvestRunner),
// shows its status, a file-type filter (1175) and the checked list (1168);
// the options page (204) holds what every added download shares. Results
// arrive as queued copies; closing stops the harvest and cuts it off. The
// page's cookies go only with rows on the page's own host.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "app/NewDownloadRules.h"
#include "webanalysis/HarvestRunner.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class CZelvoDoc;

namespace zvui {

class CCategoryPicker;
class CFolderEdit;
class CLoginBox;
class CStartModeBox;

class CNewLeechDownloadDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 186;
  struct Inputs {
    std::string pageAddress;
    uint32_t linkType = 1;  // 0 all, 1 pictures, 3 videos
    std::string cookieText;
    int answerTimeoutSec = 5000;
    harvest::VideoPeekFn videoPeek;  // empty: the program's own
  };
  CNewLeechDownloadDlg(CZelvoDoc& doc, Inputs in, QWidget* parent = nullptr);
  ~CNewLeechDownloadDlg() override;

  void StartHarvest();
  bool Harvesting() const { return running_ > 0; }
  const app::AddManyOutcome& Outcome() const { return outcome_; }

 signals:
  void harvestFinished(int outcome);

 public:
  void accept() override;

 protected:
  void done(int r) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void OnStatus(uint32_t id);
  void OnEnded(const harvest::HarvestResult& result);
  void Rebuild();
  void FilterChanged();
  void RefreshOk();

  CZelvoDoc& doc_;
  Inputs in_;
  std::unique_ptr<harvest::CHarvestRunner> runner_;
  int running_ = 0;
  std::vector<harvest::LeechItem> items_;
  std::vector<harvest::LeechItem> shown_;
  app::AddManyOutcome outcome_;

  QWidget* linksPage_;
  QLineEdit* page_;
  QLabel* status_;
  QPushButton* harvest_;
  QCheckBox* pictures_;
  QComboBox* filter_;
  QTreeWidget* list_;
  CFolderEdit* folder_;
  QLineEdit* comment_;
  CLoginBox* login_;
  QComboBox* priority_;
  QSpinBox* connections_;
  CCategoryPicker* category_;
  CStartModeBox* start_;
  QPushButton* ok_;
};

// CMultiURLDialog: addresses separated by ";" in a checked list (1164); OK
// gives the checked ones in order and keeps CustomizeEntry (1027) and the
// start mode.
class CMultiURLDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 185;
  CMultiURLDialog(CSettingsStore& settings, const std::string& addresses, QWidget* parent = nullptr);
  const std::vector<std::string>& Result() const { return result_; }
  uint32_t StartMode() const;

 public:
  void accept() override;

 private:
  CSettingsStore& settings_;
  std::vector<std::string> result_;
  QTreeWidget* list_;
  QCheckBox* customize_;
  CStartModeBox* start_;
};

}  // namespace zvui
