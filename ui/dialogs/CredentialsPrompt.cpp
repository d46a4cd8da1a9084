/*
 * Brings login questions from the connection threads to the window's thread and shows them one at
 * a time. The broker's callback queues ShowNext, which takes a ticket, runs the dialog, answers
 * under that same ticket and schedules itself for the next question.
 */
#include "ui/dialogs/CredentialsPrompt.h"

#include <QApplication>
#include <QTimer>

#include "ui/dialogs/AccountDialogs.h"

namespace zvui {

CCredentialsPrompt::CCredentialsPrompt(app::AccountStore accounts, QWidget* window)
    : accounts_(std::move(accounts)), window_(window) {
  // Made here, on the window's thread; the connection threads only copy it.
  QPointer<CCredentialsPrompt> self(this);
  // The call is posted to qApp rather than to the prompt, so the connection thread never touches a
  // prompt that may be gone; self is tested later, on the window's thread.
  broker_ = std::make_shared<app::CCredentialsBroker>([self] {
    QMetaObject::invokeMethod(
        qApp,
        [self] {
          if (self) self->ShowNext();
        },
        Qt::QueuedConnection);
  });
}

CCredentialsPrompt::~CCredentialsPrompt() { Shutdown(); }

AskCredentialsFn CCredentialsPrompt::AskFunction() const {
  std::shared_ptr<app::CCredentialsBroker> broker = broker_;
  return [broker](CredentialsRequest& request) { return broker->Ask(request); };
}

void CCredentialsPrompt::Shutdown() { broker_->Shutdown(); }

void CCredentialsPrompt::ShowNext() {
  if (showing_) return;  // the open dialog asks for the next when it closes
  CredentialsRequest req;
  const uint64_t ticket = broker_->Next(req);
  if (ticket == 0) return;
  // The asker may have stopped waiting before its turn came. Its question is dropped and the next
  // one is fetched from the event loop instead of by recursion.
  if (!broker_->Waiting(ticket)) {
    QTimer::singleShot(0, this, &CCredentialsPrompt::ShowNext);
    return;
  }
  showing_ = true;
  CAuthRequiredDialog::Inputs in;
  in.site = req.site;
  in.fileName = req.fileName;
  in.userName = req.userName;
  in.password = req.password;
  in.store = accounts_;
  CAuthRequiredDialog dialog(in, window_);
  // A download stopped meanwhile no longer waits: its question goes away.
  QTimer watch;
  connect(&watch, &QTimer::timeout, &dialog, [this, ticket, &dialog] {
    if (!broker_->Waiting(ticket)) dialog.reject();
  });
  watch.start(200);
  QTimer::singleShot(0, this, [this, d = QPointer<CAuthRequiredDialog>(&dialog)] {
    if (d) emit dialogShown(d);
  });
  const bool ok = dialog.exec() == QDialog::Accepted;
  watch.stop();
  // A cancelled dialog is answered too, with 0 and empty strings.
  broker_->Answer(ticket, ok ? 1 : 0, ok ? dialog.UserName() : std::string(), ok ? dialog.Password() : std::string());
  showing_ = false;
  QTimer::singleShot(0, this, &CCredentialsPrompt::ShowNext);
}

}  // namespace zvui
