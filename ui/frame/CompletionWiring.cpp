/*
 * Connects the notifier to the download service, the desktop and the main frame, and opens the
 * options and update dialogs. When the service falls idle, a queued call reaches the notifier,
 * whose shutdown or exit request is posted as a message; for a power-off the frame then asks back
 * through the confirm function set here. Work arriving from other threads holds the notifier
 * through a QPointer, so it does nothing once the notifier is gone. The destructor takes back the
 * handlers given to the document and the frame, because several of them capture this object.
 */
#include "ui/frame/CompletionWiring.h"

#include <QApplication>
#include <QPointer>

#include "app/ZelvoDoc.h"
#include "foundation/StringTable.h"
#include "platform/DesktopHooks.h"
#include "platform/MessagePost.h"
#include "translations/StringIds.h"
#include "ui/completion/Notifier.h"
#include "ui/completion/ShutdownComputer.h"
#include "ui/frame/MainFrame.h"
#include "ui/options/OptionsDialog.h"
#include "ui/update/UpdateDialog.h"
#include "versioncheck/VersionCheckRun.h"

namespace zvui {

CompletionWiring::CompletionWiring(CMainFrame& frame, CZelvoDoc& doc) : QObject(&frame), frame_(frame), doc_(doc) {
  CNotifier::Hooks hooks;
  // The desktop hooks are looked up at each call, so one installed later is still used. A missing
  // hook gives 0.
  hooks.core.playSound = [](const std::string& wave) {
    auto& desktop = platform::Desktop();
    return desktop.playSound ? desktop.playSound(wave) : 0;
  };
  CDownloadService* service = &doc_.DownloadService();
  // Holds a plain pointer to the service, so the document must outlive the notifier.
  hooks.core.serviceIdle = [service] { return DownloadServiceIdle(*service); };
  // The frame powers off itself after the countdown (message 1041).
  hooks.open = [](const std::string& target) {
    auto& desktop = platform::Desktop();
    return desktop.open ? desktop.open(target) : 0;
  };
  notifier_ = std::make_unique<CNotifier>(doc_.Store(), doc_.Settings(), hooks);
  // The service tells when nothing runs and nothing waits any more, on the
  // thread of the download that left last: only a queued call goes to the
  // window, where the notifier may already be gone.
  QPointer<CNotifier> idleTarget(notifier_.get());
  doc_.SetIdleNotice([idleTarget] {
    QMetaObject::invokeMethod(qApp, [idleTarget] {
      if (!idleTarget.isNull()) idleTarget->OnServiceIdle();
    }, Qt::QueuedConnection);
  });
  connect(notifier_.get(), &CNotifier::shutdownComputerRequested, this,
          [] { platform::PostToUi(kMsgShutdownComputer, 0, 0); });
  connect(notifier_.get(), &CNotifier::exitRequested, this, [] { platform::PostToUi(kMsgExitProgram, 0, 0); });
  // Returns to the frame only when the countdown dialog has closed, with true for Accepted alone.
  // The pending action is cleared for either answer.
  frame_.SetPowerOffConfirm([this] {
    CShutdownComputer countdown(&frame_);
    const bool confirmed = countdown.exec() == QDialog::Accepted;
    // The frame runs the power-off; the notifier only forgets its pending one.
    notifier_->FinishPending(false);
    return confirmed;
  });
  frame_.SetCommandHandler(ID_OPTIONS, [this] { OpenOptions(); });
  frame_.SetCommandHandler(ID_CHECK_UPDATE, [this] { OpenUpdateDialog(); });
  // A click on the drop window acts as a click on the popup (message 2023).
  connect(&frame_, &CMainFrame::posted, this, [this](uint32_t msg, quintptr, qintptr) {
    if (msg == 2023) notifier_->Clicked();
  });
}

// The handlers go first, while the members they use are still alive; notifier_ and startupCheck_
// are destroyed only after this body.
CompletionWiring::~CompletionWiring() {
  doc_.SetIdleNotice({});
  frame_.SetCommandHandler(ID_OPTIONS, {});
  frame_.SetCommandHandler(ID_CHECK_UPDATE, {});
  frame_.SetPowerOffConfirm({});
  if (startupCheck_) startupCheck_->Abort();
}

void CompletionWiring::StartStartupCheck() {
  if (!versioncheck::StartupCheckWanted()) return;
  startupCheck_ = std::make_unique<versioncheck::CVersionCheckRun>();
  versioncheck::CVersionCheckRun::Request req;
  req.kind = versioncheck::CVersionCheckRun::kStartupCheck;
  req.downloadCount = doc_.Store().Count();
  req.title413 = ZvString(IDS_UPDATE_AVAILABLE);
  // The callback carries this guarded pointer instead of the wiring object, so a result that
  // arrives after the destructor is dropped.
  QPointer<CNotifier> notifier(notifier_.get());
  const int started = startupCheck_->Start(req, [notifier](versioncheck::CVersionCheckRun::Result r) {
    // On the check's thread: only a queued copy goes to the window.
    QMetaObject::invokeMethod(qApp, [notifier, r] {
      if (notifier.isNull() || !r.ran) return;
      // The page is handed over before the notification, so the notifier already has it when the
      // notification is made.
      if (!r.startup.updatePage.empty()) notifier->SetUpdatePage(r.startup.updatePage);
      if (r.startup.notify) notifier->LinkNotification(r.startup.title, versioncheck::kNotificationText);
    }, Qt::QueuedConnection);
  });
  // A check that did not start is discarded, which leaves the destructor nothing to abort.
  if (!started) startupCheck_.reset();
}

// exec() runs its own event loop, so the command can arrive again while the dialog is open; it is
// then only brought forward. options_ is a QPointer and becomes null when the local dialog is
// destroyed, so the next command opens a new one.
void CompletionWiring::OpenOptions() {
  if (options_) {
    options_->raise();
    options_->activateWindow();
    return;
  }
  COptionsDialog::Options o;
  o.services.settings = &doc_.Settings();
  o.services.store = &doc_.Store();
  CDownloadService* service = &doc_.DownloadService();
  CScheduler* scheduler = &doc_.Scheduler();
  // The service takes the number by address, so the lambda passes its own copy.
  o.services.modifyMaxDownloadJob = [service](uint32_t n) { service->ModifyMaxDownloadJob(&n); };
  o.services.rearmScheduler = [scheduler] { scheduler->Rearm(); };
  CDownloadListStore* store = &doc_.Store();
  o.removeCompleted = [store] { store->RemoveCompleted(); };
  COptionsDialog dialog(o, &frame_);
  options_ = &dialog;
  dialog.exec();
}

// Guards against a second dialog in the same way as OpenOptions(). The download count is read
// once, on opening, while an address from the dialog goes to the frame as a download that starts
// at once.
void CompletionWiring::OpenUpdateDialog() {
  if (update_) {
    update_->raise();
    update_->activateWindow();
    return;
  }
  CUpdateZelvoDialog::Options o;
  o.downloadCount = doc_.Store().Count();
  o.addDownload = [this](const std::string& url) { frame_.AddUrl(url, false, kStartNow); };
  CUpdateZelvoDialog dialog(o, &frame_);
  update_ = &dialog;
  dialog.exec();
}

}  // namespace zvui
