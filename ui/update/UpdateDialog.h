// CUpdateZelvoDialog: "check for updates". It runs one version check on a
// thread of its own when it opens; the check's result reaches the dialog as a
// queued copy, and closing the dialog aborts the check (a stalled server never
// keeps a thread, and a result that arrives late finds nobody to write to).
// OK hands the server's download address to the program's add-download path.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "versioncheck/VersionCheckRun.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zvui {

class CUpdateZelvoDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 147;

  struct Options {
    uint32_t downloadCount = 0;
    // AddDownload with the download address, an empty name, the dialog shown
    // and start mode 1.
    std::function<void(const std::string& url)> addDownload;
    // Where the check goes (tests: a local server); deadline of the check.
    std::string host = versioncheck::kUpdateHost;
    uint32_t port = versioncheck::kUpdatePort;
    int deadlineSec = versioncheck::kCheckDeadlineSec;
  };

  explicit CUpdateZelvoDialog(Options options, QWidget* parent = nullptr);
  ~CUpdateZelvoDialog() override;

  QString CurrentVersion() const;
  QString LatestVersion() const;
  QString Status() const;
  QString Changes() const;
  const std::string& DownloadLink() const { return link_; }
  bool Checking() const { return checking_; }

 signals:
  void checkFinished();

 protected:
  void done(int result) override;

 private:
  void ShowResult(const versioncheck::CVersionCheckRun::Result& r);

  Options options_;
  std::unique_ptr<versioncheck::CVersionCheckRun> run_;
  std::string link_;
  bool checking_ = false;
  QLabel* current_ = nullptr;
  QLabel* latest_ = nullptr;
  QLabel* status_ = nullptr;
  QPlainTextEdit* changes_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace zvui
