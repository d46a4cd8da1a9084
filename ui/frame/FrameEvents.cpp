// The main frame's commands, closing and exiting, posted messages, the
// hand-off queue and drops.
#include "ui/frame/MainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include "app/FrameRules.h"
#include "app/LanguageManager.h"
#include "app/ZelvoDoc.h"
#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
#include "foundation/StringTable.h"
#include "platform/DesktopHooks.h"
#include "platform/Diag.h"
#include "platform/HandOffChannel.h"
#include "platform/MessagePost.h"
#include "platform/Registry.h"
#include "translations/Menus.h"
#include "translations/StringIds.h"
#include "ui/frame/FrameInternal.h"
#include "ui/frame/Icons.h"
#include "ui/frame/PostedMessage.h"
#include "ui/frame/Themes.h"
#include "ui/panes/DropWindow.h"

namespace zvui {

using namespace frame_internal;

// ---- commands -----------------------------------------------------------------

void CMainFrame::RunCommand(uint32_t id) {
  // The order of checks matters. A disabled action stops the command, but an id with no action
  // goes on. Handlers set from outside come next, before IsCommandAvailable, so a registered
  // handler runs whatever that function answers. The ranges and the switch below see just what is
  // left, and an id that none of them knows does nothing.
  QAction* a = Action(id);
  if (a != nullptr && !a->isEnabled()) return;
  if (auto handler = commandHandlers_.find(id); handler != commandHandlers_.end()) {
    handler->second();
    return;
  }
  if (!app::IsCommandAvailable(id)) return;

  // Theme commands are one unbroken id range, so a new theme has to stay inside it. The saved
  // number is theme_ as it stands after ApplyTheme, not the id that was asked for.
  if (id >= ID_THEME_CLASSIC && id <= ID_THEME_CAPTIONS) {
    ApplyTheme(id);
    WriteNumber("ThemeID", theme_);
    return;
  }
  if (id >= CLanguageManger::kFirstLanguageCommand && id <= CLanguageManger::kLastLanguageCommand) {
    ChooseLanguage(id);
    return;
  }
  // FlagOf comes first because the toolbar twins are not in the list table: ID_TB_START becomes
  // ID_START, passes the test and is sent on as ID_START. Start-all and stop-all have no entry in
  // that table, so they are named here. With no list handler set the command is dropped.
  if (IsListCommand(FlagOf(id)) || id == ID_START_ALL || id == ID_STOP_ALL) {
    if (listHandler_) listHandler_(kMsgCommand, FlagOf(id), 0);
    return;
  }
  switch (id) {
    case ID_FILE_NEW:
    case ID_TB_NEW_DOWNLOAD: {
      std::string url = app::UrlFromClipboardText(QGuiApplication::clipboard()->text().toStdString());
      // Passing false for the skip argument leaves the dialog in play, unlike a drop, where the
      // settings decide.
      if (addUrl_) addUrl_(url, false, kStartNow);
      return;
    }
    case ID_IMPORT_LIST:
      ImportList();
      return;
    case ID_EXPORT_LIST:
      ExportList();
      return;
    case ID_VIEW_TEXT_BELOW_ICONS:
      SetTextBelowIcons(!textBelowIcons_);
      return;
    case ID_VIEW_LARGE_ICONS:
      SetLargeIcons(!largeIcons_);
      return;
    case ID_VIEW_RESET_LAYOUT:
      // A missing or non-binary DefaultLayout leaves def empty. restoreState is then skipped and
      // the reset comes down to showing the panes.
      if (auto* key = ProfileKey(kLayoutSection)) {
        std::vector<uint8_t> def;
        ReadBlob(*key, "DefaultLayout", def);
        if (!def.empty()) restoreState(QByteArray(reinterpret_cast<const char*>(def.data()), static_cast<int>(def.size())));
      }
      ShowPanes();
      panes_[kPaneCategories]->show();
      return;
    case ID_TRAY_SHOW:
      BringForward();
      return;
    case ID_APP_EXIT:
      // exiting_ is set inside the callback, once popups and dialogs are gone. closeEvent then
      // hands it to DecideClose, which is how this command differs from the window's X button.
      UnwindModalsThen([this] {
        exiting_ = true;
        close();
      });
      return;
    case ID_APP_ABOUT:
      ShowAbout();
      return;
    case ID_WEB_SUPPORT: OpenWebPage(IDS_URL_SUPPORT); return;
    case ID_WEB_FAQ: OpenWebPage(IDS_URL_FAQ); return;
    case ID_WEB_HOME: OpenWebPage(IDS_URL_HOME); return;
    case ID_WEB_FORUM: OpenWebPage(IDS_URL_FORUM); return;
    case ID_WEB_BROWSER_ADDON: OpenWebPage(IDS_URL_BROWSER_ADDON); return;
    case ID_WEB_BUG_REPORT: OpenWebPage(IDS_URL_BUG_REPORT); return;
    case ID_SEARCH_WEB_HOME: OpenWebPage(IDS_URL_SEARCH_HOME); return;
    case ID_SEARCH_WEB_ADVANCED: OpenWebPage(IDS_URL_SEARCH_ADVANCED); return;
    case ID_SEARCH_WEB_HELP: OpenWebPage(IDS_URL_SEARCH_HELP); return;
    case ID_HELP_INDEX:
    case ID_HELP_USING:
    case ID_CONTEXT_HELP:
    case ID_HELP:
      OpenWebPage(IDS_URL_HELP);
      return;
    case ID_HELP_DOCUMENT:
      OpenWebPage(IDS_HELP_DOCUMENT);
      return;
    default:
      return;
  }
}

// The address comes from the string table, so it can differ by language. An empty entry opens
// nothing.
void CMainFrame::OpenWebPage(uint32_t stringId) {
  std::string target = Text(stringId).toStdString();
  if (!target.empty()) platform::Desktop().open(target);
}

void CMainFrame::ShowAbout() {
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("100"));
  box.setWindowTitle(CaptionOf(Text(ID_APP_ABOUT)));
  box.setIconPixmap(AppIcon().pixmap(64, 64));
  // The <b> tag makes Qt treat the text as rich text, so the name has to be escaped before it goes
  // in.
  box.setText(QStringLiteral("<b>%1</b>").arg(QString::fromUtf8(platform::kHandOffWindowName).toHtmlEscaped()));
  box.setInformativeText(Text(IDS_FRAME_ABOUT_TEXT) + QStringLiteral("\n\n") + Text(IDS_FRAME_ABOUT_VERSION) +
                         QLatin1Char(' ') + QString::fromLatin1(kVersionText));
  box.exec();
}

void CMainFrame::BringForward() {
  // Only the minimized bit is cleared, so a window that was maximized before comes back maximized.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

// ---- closing, minimizing, exiting -------------------------------------------

void CMainFrame::closeEvent(QCloseEvent* e) {
  // DoExit sets closed_. A further close event after that is accepted at once, with no second
  // question and no second saving.
  if (closed_) {
    e->accept();
    return;
  }
  // Columns are saved before the decision, so they are stored even when the window is just hidden
  // or the user chooses to stay.
  if (listHandler_) listHandler_(kMsgSaveColumns, 0, 0);
  app::CloseInputs in;
  // Without a document both settings count as 1.
  in.xButtonBehaviour = opt_.doc != nullptr ? opt_.doc->Settings().GetGeneral().XButtonBehaviour : 1;
  in.exitPrompt = opt_.doc != nullptr ? opt_.doc->Settings().GetGeneral().ExitPrompt : 1;
  in.exiting = exiting_;
  in.trayAvailable = tray_ != nullptr;
  in.activeDownloads = ActiveDownloads();
  in.noQuestions = noQuestions_;
  switch (app::DecideClose(in)) {
    // Ignoring the event keeps the window object alive; it is hidden and downloads go on.
    case app::CloseAction::kHide:
      e->ignore();
      hide();
      return;
    case app::CloseAction::kAskFirst: {
      auto answer = QMessageBox::question(this, windowTitle(), Text(IDS_CONFIRM_EXIT),
                                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
      // Anything but Yes means stay. exiting_ must be reset here, or the next click on the X
      // button would reach DecideClose as if the exit command had been given.
      if (answer != QMessageBox::Yes) {
        exiting_ = false;
        e->ignore();
        return;
      }
      break;
    }
    case app::CloseAction::kExit:
      break;
  }
  e->accept();
  DoExit();
}

// The last step of every exit, reached from closeEvent. closed_ is set first, so a nested or
// repeated call returns at once and settings are written a single time.
void CMainFrame::DoExit() {
  if (closed_) return;
  closed_ = true;
  exiting_ = true;
  WriteNumber("ShowTextBelowIcons", textBelowIcons_ ? 1 : 0);
  if (auto* key = ProfileKey("ZelvoProfile")) ::WriteNumber(*key, "LargeIcons", largeIcons_ ? 1 : 0);
  SaveLayout();
  if (drop_) {
    if (auto* key = ProfileKey("")) WriteBlob(*key, "FWLocation", drop_->Location());
    drop_->hide();
  }
  timer1_->stop();
  animation_->stop();
  if (tray_ != nullptr) tray_->hide();
  // The socket goes with the window: a later start must not find a closing instance.
  if (server_) server_->Stop();
  hide();
  // The zero timer lets the close event return to the event loop before the application quits.
  // With quitOnExit off the loop keeps running after the frame has closed.
  if (opt_.quitOnExit) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// Sets both flags that closeEvent passes to DecideClose. closed_ is tested inside the callback
// because unwinding can take several turns of the event loop, and the frame may have closed by
// then.
void CMainFrame::ExitWithoutQuestions() {
  UnwindModalsThen([this] {
    noQuestions_ = true;
    exiting_ = true;
    if (!closed_) close();
  });
}

// Runs fn once no popup or modal window is left, closing at most one popup and one modal per turn.
// With a menu over a message box over a dialog, the first turn closes menu and box, the second
// rejects the dialog, and the third finds nothing and runs fn. If nothing is open, fn runs before
// this call returns, so callers must not count on a delay.
void CMainFrame::UnwindModalsThen(std::function<void()> fn) {
  bool found = false;
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    found = true;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // No button counts as clicked, so code waiting for Yes takes this as a refusal. A box has to
      // be tested before QDialog, since QMessageBox is a QDialog too and would match there.
      box->done(QMessageBox::Cancel);
    } else if (auto* dlg = qobject_cast<QDialog*>(modal)) {
      dlg->reject();
    } else {
      modal->close();
    }
    found = true;
  }
  if (!found) {
    fn();
    return;
  }
  // The dialog's own loop has to return before the next step; look again then.
  QTimer::singleShot(0, this, [this, fn = std::move(fn)]() mutable { UnwindModalsThen(std::move(fn)); });
}

void CMainFrame::changeEvent(QEvent* e) {
  if (e->type() == QEvent::WindowStateChange && isMinimized()) {
    uint32_t hides = opt_.doc != nullptr ? opt_.doc->Settings().GetGeneral().MinimizeHides : 0;
    if (app::MinimizeHides(hides, tray_ != nullptr)) {
      // Hiding waits until the state change has been handled. The minimized bit is cleared first
      // so that the next show() brings up a normal window and not a minimized one.
      QTimer::singleShot(0, this, [this] {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
      });
    }
  }
  QMainWindow::changeEvent(e);
}

// ---- posted messages and the hand-off queue ------------------------------------

bool CMainFrame::event(QEvent* e) {
  // Work posted to the frame arrives here on the window's thread. OnPosted can open a dialog with
  // its own event loop, so another posted message may be handled before this one returns.
  // MarkTaken follows only when OnPosted is done.
  if (e->type() == CPostedMessage::EventType()) {
    auto* m = static_cast<CPostedMessage*>(e);
    OnPosted(m->Msg(), m->WParam(), m->LParam());
    m->MarkTaken();
    return true;
  }
  return QMainWindow::event(e);
}

// Handles the frame's own messages and passes the rest to the list handler. The posted signal
// follows in each case, and for work put on a timer, such as kMsgExit, it is sent before that work
// has run.
void CMainFrame::OnPosted(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kMsgProcessRequest:
      ProcessOneRequest();
      break;
    case kMsgDropped:
      AddDroppedText();
      break;
    case kMsgExit:
      // Waits half a second, closes open dialogs, then asks only if downloads are active. The
      // question is put here, so noQuestions_ is set afterwards for closeEvent. A refusal returns
      // before either flag changes, so nothing has to be undone.
      QTimer::singleShot(500, this, [this] {
        UnwindModalsThen([this] {
          if (ActiveDownloads() && !noQuestions_) {
            auto answer = QMessageBox::question(this, windowTitle(), Text(IDS_CONFIRM_EXIT),
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                QMessageBox::No);
            if (answer != QMessageBox::Yes) return;
          }
          noQuestions_ = true;
          exiting_ = true;
          close();
        });
      });
      break;
    case kMsgPowerOff:
      // The frame comes to the front before the confirmation is shown. With no powerOffConfirm_
      // set the power-off goes ahead unasked. The program exits only if powerOff returns 1;
      // otherwise it keeps running.
      UnwindModalsThen([this] {
        BringForward();
        if (powerOffConfirm_ && !powerOffConfirm_()) return;
        if (platform::Desktop().powerOff() == 1) ExitWithoutQuestions();
      });
      break;
    case kMsgShredStart: {
      // A wparam of up to 10485760 (10 * 1024 * 1024) waits 1500 ms before the dialog shows, while
      // 10485761 waits only 10 ms. Work that ends within the delay never flashes a dialog.
      int delay = wparam <= 10485760u ? 1500 : 10;
      // Timer and dialog are made on first use and kept for later runs, owned by the frame. A
      // second start while the timer runs begins the delay again.
      if (shredTimer_ == nullptr) {
        shredTimer_ = new QTimer(this);
        shredTimer_->setSingleShot(true);
        connect(shredTimer_, &QTimer::timeout, this, [this] {
          if (shredDialog_ == nullptr) {
            // A range of 0 to 0 makes Qt show a busy bar without a percentage, and the null label
            // leaves out the cancel button.
            shredDialog_ = new QProgressDialog(Text(IDS_FRAME_SHREDDING), QString(), 0, 0, this);
            shredDialog_->setObjectName(QStringLiteral("320"));
            shredDialog_->setWindowTitle(windowTitle());
            shredDialog_->setWindowModality(Qt::WindowModal);
            shredDialog_->setMinimumDuration(0);
          }
          shredDialog_->show();
        });
      }
      shredTimer_->start(delay);
      break;
    }
    case kMsgShredEnd:
      // The timer is stopped before the dialog is hidden; a timeout still pending would otherwise
      // bring the dialog up after the work had ended.
      if (shredTimer_ != nullptr) shredTimer_->stop();
      if (shredDialog_ != nullptr) shredDialog_->hide();
      break;
    default:
      if (listHandler_) listHandler_(msg, wparam, lparam);
      break;
  }
  emit posted(msg, wparam, lparam);
}

void CMainFrame::StartHandOffServer() {
  server_ = std::make_unique<platform::HandOffServer>();
  // The second callback is queued on qApp, which can outlive the frame, so it holds a QPointer and
  // not a bare pointer. done() is called even if the frame is gone, so whoever waits for it still
  // gets an answer.
  QPointer<CMainFrame> self(this);
  platform::HandOffServer::Options o;
  o.socketPath = opt_.handOffSocket;
  int ok = server_->Start(
      [this](const uint8_t* data, size_t size) -> uint32_t { return QueueRequestBytes(data, size); },
      [self](std::function<void()> done) {
        QMetaObject::invokeMethod(
            qApp,
            [self, done = std::move(done)] {
              if (self) self->BringForward();
              done();
            },
            Qt::QueuedConnection);
      },
      o);
  // A start that returns 0 leaves no server. The frame works on without one and HandOffSocketPath
  // gives an empty string.
  if (ok == 0) server_.reset();
}

const std::string& CMainFrame::HandOffSocketPath() const {
  static const std::string none;
  return server_ ? server_->Path() : none;
}

// The record goes into the queue before its message is posted, and each message takes out one
// record. Three records therefore need three messages.
void CMainFrame::QueueRequest(const app::HandOffRecord& rec) {
  pending_.Push(rec);
  QCoreApplication::postEvent(this, new CPostedMessage(kMsgProcessRequest, 0, 0));
}

uint32_t CMainFrame::QueueRequestBytes(const uint8_t* data, size_t size) {
  // Runs on the caller's thread, while ProcessOneRequest empties the same queue on the window's
  // thread. Only a result of 1 posts a message; any other value goes back to the sender with
  // nothing scheduled.
  uint32_t taken = pending_.Push(data, size);
  // Any thread: the sender is answered once the record is queued, never held up by a dialog.
  if (taken == 1) QCoreApplication::postEvent(this, new CPostedMessage(kMsgProcessRequest, 0, 0));
  return taken;
}

size_t CMainFrame::PendingRequestCount() { return pending_.Size(); }

void CMainFrame::ProcessOneRequest() {
  app::HandOffRecord rec;
  // A message that finds the queue empty ends here, without requestProcessed. Once a record is
  // taken, the signal is sent even if no handler is set.
  if (!pending_.Pop(rec)) return;
  platform::Diag("CMainFrame", "OnRequest", rec.command);
  if (requestHandler_) requestHandler_(rec);
  emit requestProcessed(rec.command);
}

// ---- drops ------------------------------------------------------------------------

namespace {

// Text the frame takes from a drop: plain text, or addresses that are not local files.
QString DroppedText(const QMimeData* data) {
  if (data == nullptr) return {};
  if (data->hasUrls()) {
    QStringList out;
    for (const QUrl& u : data->urls()) {
      if (!u.isLocalFile()) out << u.toString();
    }
    if (!out.isEmpty()) return out.first();
    return {};
  }
  if (data->hasText()) return data->text().trimmed();
  return {};
}

}  // namespace

// Entering, moving and dropping use the same test, so the cursor never promises a drop that
// dropEvent would turn down.
void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
  if (!DroppedText(e->mimeData()).isEmpty()) {
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* e) {
  if (!DroppedText(e->mimeData()).isEmpty()) {
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}

void CMainFrame::dropEvent(QDropEvent* e) {
  QString text = DroppedText(e->mimeData());
  if (text.isEmpty()) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
  TakeDroppedText(text.toStdString());
}

// Stores the text and posts a message, so the drag source is released before any dialog opens.
// There is room for one text: if a second arrives before the first is handled it replaces it, and
// the second message then finds nothing to add.
void CMainFrame::TakeDroppedText(const std::string& text) {
  if (text.empty()) return;
  droppedText_ = text;
  QCoreApplication::postEvent(this, new CPostedMessage(kMsgDropped, 0, 0));
}

void CMainFrame::AddDroppedText() {
  // A hidden frame stays hidden, so a drop taken elsewhere does not pull it out of the tray.
  if (isVisible()) BringForward();
  std::string text = std::move(droppedText_);
  // A moved-from string may hold anything, so it is cleared explicitly; the empty test for the
  // next message relies on this.
  droppedText_.clear();
  if (text.empty()) return;
  // Without a document the dialog is skipped and the download starts now. Otherwise OnStartDL and
  // StartSetting decide.
  uint32_t skip = 1, mode = kStartNow;
  if (opt_.doc != nullptr) {
    GeneralSettings g = opt_.doc->Settings().GetGeneral();
    skip = g.OnStartDL;
    mode = g.StartSetting;
  }
  if (addUrl_) addUrl_(text, skip != 0, mode);
}

void CMainFrame::ImportList() {
  if (importList_) importList_();
}

void CMainFrame::ExportList() {
  if (exportList_) exportList_();
}

}  // namespace zvui
