// CNewDownloadDialog: completes a download before it enters the list. Two
// pages in tab 1140: the settings (205: address, name, folder, size, login,
// connections, priority, comment, category, start mode) and streaming (206:
// the recording limit). While it is open an address check (CheckURL thread,
// webanalysis/AddressCheck.h) asks the server for the real address, the
// server's file name, the size and range support; its results arrive here as
// queued copies and only this thread writes the controls. Closing, by OK or
// Cancel, stops the checks and cuts them off, so a late answer finds nothing.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "app/AddDownload.h"
#include "webanalysis/AddressCheck.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class CDownloadListStore;
class CSettingsStore;

namespace zvui {

class CCategoryPicker;
class CFolderEdit;
class CLoginBox;
class CStartModeBox;

class CNewDownloadDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 145;

  struct Services {
    CSettingsStore* settings = nullptr;  // required
    CDownloadListStore* store = nullptr;  // required
    // The check's answer timeout and the page analysis (tests shorten and
    // replace them); proxy from the settings.
    int answerTimeoutSec = 5000;
    harvest::VideoPeekFn videoPeek;
  };
  struct Inputs {
    app::AddDownloadFields fields;
    bool editExisting = false;
    uint32_t presetCategory = 0;
  };

  CNewDownloadDialog(Inputs in, Services services, QWidget* parent = nullptr);
  ~CNewDownloadDialog() override;

  // The fields after OK.
  const app::AddDownloadFields& Result() const { return result_; }
  // Starts an address check (button 1237).
  void StartCheck();
  bool Checking() const { return currentCheck_ != 0; }

 signals:
  // A check ended and its findings are in the controls (tests wait for it).
  void checkFinished(int outcome);

 public:
  void accept() override;

 protected:
  void done(int r) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void AddressEdited();
  void RefreshFileIcon();
  void OnCheckStatus(uint64_t key, uint32_t stringId);
  void OnCheckEnded(uint64_t key, const addrcheck::CheckResult& result);
  void SetBusy(bool busy);
  void Say(uint32_t id);

  Inputs in_;
  Services sv_;
  app::AddDownloadFields result_;
  std::unique_ptr<addrcheck::CAddressCheckRunner> checks_;
  uint64_t currentCheck_ = 0;

  QTabWidget* tabs_ = nullptr;
  QLineEdit* url_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* icon_ = nullptr;
  QLineEdit* size_ = nullptr;
  CFolderEdit* folder_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* check_ = nullptr;
  CLoginBox* login_ = nullptr;
  QSpinBox* connections_ = nullptr;
  QComboBox* priority_ = nullptr;
  QLineEdit* comment_ = nullptr;
  CCategoryPicker* category_ = nullptr;
  CStartModeBox* start_ = nullptr;
  QCheckBox* onStart_ = nullptr;
  QCheckBox* autoCat_ = nullptr;
  QCheckBox* limit_ = nullptr;
  QSpinBox* minutes_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace zvui
