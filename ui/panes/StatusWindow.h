// CDownloadPropertiesDialog: the status window of one download. A small
// modeless window with the percentage in its title, the download's address,
// folder, name, status, time left, speed and sizes, the shared progress bar,
// and buttons to open the file, start and stop the download. It deletes
// itself when it closes, after telling its owner (the list view forgets it)
// and storing the close-on-completion box in the general settings.
//
// With the box set, a window opened on a download that was not complete
// closes by itself when that download completes (and only that one).
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CDownloadListStore;
class CDownloadService;
class CSettingsStore;
class CStoreWatch;
class CZVProgressBar;
class QCheckBox;
class QLabel;
class QPushButton;
struct ListNotification;

class CDownloadPropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  struct Services {
    CDownloadListStore* store = nullptr;
    CDownloadService* service = nullptr;
    CSettingsStore* settings = nullptr;
    // "open" of the desktop (the open button); tests put their own.
    std::function<int(const std::string&)> open;
    // Told once, with the download id, when the window closes.
    std::function<void(uint32_t id)> closed;
  };

  CDownloadPropertiesDialog(uint32_t downloadId, Services services, QWidget* parent = nullptr);
  ~CDownloadPropertiesDialog() override;

  uint32_t DownloadId() const { return id_; }
  int32_t StatusAtOpening() const { return statusAtOpening_; }
  // Reads the record and fills everything (normally on a store announcement).
  // kind 4 carries the new status for the buttons.
  void Refresh(int kind, int32_t status);

  void done(int result) override;

 signals:
  // A refresh has run (tests wait for it).
  void refreshed();

 private:
  void OnNotification(const ListNotification& n);
  void SetButtons(int32_t status);
  void OpenFile();
  void StartDownload();
  void StopDownload();

  uint32_t id_;
  Services s_;
  std::unique_ptr<CStoreWatch> watch_;
  int32_t statusAtOpening_ = -1;
  bool closeOnCompletion_ = false;
  bool closing_ = false;
  QLabel* icon_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* url_ = nullptr;
  QLabel* folder_ = nullptr;
  QLabel* file_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* timeLeft_ = nullptr;
  QLabel* speed_ = nullptr;
  QLabel* size_ = nullptr;
  CZVProgressBar* bar_ = nullptr;
  QCheckBox* closeBox_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
};
