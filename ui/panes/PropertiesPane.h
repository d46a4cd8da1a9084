// CPropertiesDialog: the properties pane. It shows the one download selected
// in the list and lets the user change its file path, connections, category
// and priority in place; a change reaches the record at once and, for the
// connections, the running job too. With nothing or several selected it
// shows a text instead of the fields.
//
// The path is taken when its editing ends (Enter or leaving the field), not
// at every keystroke, and only an absolute path naming a file is stored: an
// empty, relative or folder-only path is refused and the stored one comes back.
#pragma once

#include <QPointer>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <memory>

class CDownloadListStore;
class CDownloadService;
class CSettingsStore;
class CStoreWatch;
class CZVProgressBar;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
struct ListNotification;

class CPropertiesDialog : public QWidget {
  Q_OBJECT

 public:
  CPropertiesDialog(CDownloadListStore& store, CDownloadService& service, CSettingsStore& settings,
                    QWidget* parent = nullptr);
  ~CPropertiesDialog() override;

  // The list view's selection changed.
  void SetSelection(const QVector<uint32_t>& ids);
  // The download shown, 0 for none.
  uint32_t ShownId() const { return shownId_; }
  // Fills the fields from the record now (normally posted).
  void Refresh();
  void Retranslate();
  // The categories changed: the combo box is filled again.
  void ReloadCategories();

 signals:
  // A refresh has run (tests wait for it).
  void refreshed();

 private:
  void OnNotification(const ListNotification& n);
  void PostRefresh();
  void ShowMessage(uint32_t textId);
  void SetEditable(int32_t status);
  void CommitPath();
  void CommitConnections(int value);
  void CommitPriority(int index);
  void CommitCategory(int index);

  CDownloadListStore& store_;
  CDownloadService& service_;
  CSettingsStore& settings_;
  std::unique_ptr<CStoreWatch> watch_;
  uint32_t shownId_ = 0;
  int32_t lastStatus_ = -1;
  uint32_t messageId_ = 0;
  bool refreshPosted_ = false;
  bool filling_ = false;  // fields set by a refresh, not by the user
  QStackedWidget* stack_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* note_ = nullptr;
  QLineEdit* url_ = nullptr;
  QLineEdit* path_ = nullptr;
  QLabel* pathError_ = nullptr;
  QSpinBox* connections_ = nullptr;
  QComboBox* category_ = nullptr;
  QComboBox* priority_ = nullptr;
  CZVProgressBar* bar_ = nullptr;
  QLabel* size_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* elapsed_ = nullptr;
  QLabel* timeLeft_ = nullptr;
  QLabel* timeLeftLabel_ = nullptr;
  QLabel* added_ = nullptr;
  QLabel* completed_ = nullptr;
  QLabel* queue_ = nullptr;
};
