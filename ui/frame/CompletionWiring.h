// Ties the completion actions, the options dialog and the update check to the
// main frame: the completion popup observing the list, the countdown before a
// power-off, the options and update commands, and the start-up version check.
// Lives as long as the frame, on the window's thread; its destruction aborts
// a start-up check still under way.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class CZelvoDoc;

namespace versioncheck {
class CVersionCheckRun;
}

namespace zvui {

class CMainFrame;
class CNotifier;
class COptionsDialog;
class CUpdateZelvoDialog;

class CompletionWiring : public QObject {
  Q_OBJECT

 public:
  CompletionWiring(CMainFrame& frame, CZelvoDoc& doc);
  ~CompletionWiring() override;

  CNotifier& Notifier() { return *notifier_; }

  // Runs the start-up check when AutoCheckUpdate is set. A check that cannot
  // start leaves the program as it is.
  void StartStartupCheck();

 private:
  void OpenOptions();
  void OpenUpdateDialog();

  CMainFrame& frame_;
  CZelvoDoc& doc_;
  std::unique_ptr<CNotifier> notifier_;
  std::unique_ptr<versioncheck::CVersionCheckRun> startupCheck_;
  QPointer<COptionsDialog> options_;
  QPointer<CUpdateZelvoDialog> update_;
};

}  // namespace zvui
