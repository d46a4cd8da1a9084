/*
 * Joins the main frame to the document, the download list and the category tree, so that the frame
 * itself needs to know none of them. The constructor builds both views and gives the frame
 * callbacks; commands and posted messages then come back through OnListMessage, which shares them
 * out between list and tree. New downloads from the frame pass through AddUrl to the document, and
 * DownloadAdded shows the result. Enable flags flow the other way, from the views through
 * UpdateFlags to the frame. The callbacks hold a pointer to this object, so the destructor takes
 * them back.
 */
#include "ui/frame/FrameWiring.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "app/AddDownload.h"
#include "app/LanguageManager.h"
#include "app/NewDownloadRules.h"
#include "app/UrlListFile.h"
#include "app/ZelvoDoc.h"
#include "downloadlist/DownloadRecord.h"
#include "foundation/StringTable.h"
#include "platform/DesktopHooks.h"
#include "platform/Diag.h"
#include "platform/File.h"
#include "platform/Xdg.h"
#include "translations/StringIds.h"
#include "ui/categories/DownloadView.h"
#include "ui/dialogs/CategoryPicker.h"
#include "ui/frame/DialogWiring.h"
#include "ui/frame/FrameInternal.h"
#include "ui/frame/MainFrame.h"
#include "ui/list/ZelvoView.h"
#include "ui/panes/PreviewPane.h"
#include "ui/panes/PropertiesPane.h"
#include "ui/panes/StatusWindow.h"

namespace zvui {

namespace {
// The part of kListCommands whose enable flags come from the tree. A category command left out
// here would be asked of the list instead.
constexpr uint32_t kCategoryCommands[] = {ID_CATEGORY_ADD, ID_CATEGORY_DELETE, ID_CATEGORY_PROPERTIES,
                                          ID_CATEGORY_OPEN_FOLDER};

bool IsCategoryCommand(uint32_t id) {
  for (uint32_t c : kCategoryCommands) {
    if (c == id) return true;
  }
  return false;
}
}  // namespace

// The first four callbacks only store lambdas, so they can be set before the views exist. The list
// message handler uses list_ and tree_ directly and is set after both are built, and UpdateFlags
// comes last for the same reason.
FrameWiring::FrameWiring(CMainFrame& frame, CZelvoDoc& doc, CLanguageManger& languages)
    : QObject(&frame), frame_(frame), doc_(doc), languages_(languages) {
  frame_.SetAddUrl([this](const std::string& url, bool skip, uint32_t mode) { AddUrl(url, skip, mode); });
  frame_.SetRequestHandler([this](const app::HandOffRecord& rec) { app::ProcessRequest(rec, doc_, *this); });
  frame_.SetImportList([this] { ImportList(); });
  frame_.SetExportList([this] { ExportList(); });

  list_ = new CZelvoView(doc_.ListService(), doc_.Store(), doc_.DownloadService(), doc_.Settings(), &frame_);
  list_->setObjectName(QStringLiteral("ZelvoView"));
  const auto& desktop = platform::Desktop();
  list_->SetDesktopFunctions(desktop.open, desktop.explore);
  frame_.SetClientWidget(list_);
  tree_ = new CDownloadView(doc_.ListService(), doc_.Store(), &frame_);
  tree_->setObjectName(QStringLiteral("DownloadView"));
  frame_.SetCategoryWidget(tree_);

  connect(list_, &CZelvoView::commandFlagsChanged, this, &FrameWiring::UpdateFlags);
  connect(tree_, &CDownloadView::commandFlagsChanged, this, &FrameWiring::UpdateFlags);
  connect(tree_, &CDownloadView::downloadsDropped, list_,
          [this](const QVector<uint32_t>& ids, uint32_t category) { list_->MoveToCategory(ids, category); });
  // Sent through RunCommand, so a command from the tree meets the same enable check and handlers
  // as one from the menu.
  connect(tree_, &CDownloadView::commandRequested, this, [this](uint32_t id) { frame_.RunCommand(id); });
  // Categories made or changed in a dialog's category menu show in the tree.
  CCategoryNotices& notices = CCategoryNotices::Instance();
  // The notices object is shared and not owned here. With tree_ as the receiver, Qt drops these
  // connections when the tree is destroyed.
  connect(&notices, &CCategoryNotices::added, tree_, [this](uint32_t id) { tree_->AddCategoryNode(id); });
  connect(&notices, &CCategoryNotices::changed, tree_, [this](uint32_t id) { tree_->UpdateCategoryNode(id); });
  connect(&notices, &CCategoryNotices::removed, tree_, [this](uint32_t id) { tree_->RemoveCategoryNode(id); });
  frame_.SetListMessageHandler([this](uint32_t msg, uintptr_t w, intptr_t l) { return OnListMessage(msg, w, l); });

  // The properties and preview panes follow the list's selection.
  if (CPropertiesDialog* props = frame_.PropertiesPane()) {
    connect(list_, &CZelvoView::selectionChanged, props, &CPropertiesDialog::SetSelection);
  }
  if (CMyPreviewView* preview = frame_.PreviewView()) {
    connect(list_, &CZelvoView::selectionChanged, preview, &CMyPreviewView::SetSelection);
  }
  // Status windows: one per download, forgotten by the list when they close.
  QPointer<CZelvoView> list(list_);
  // The list calls this when it needs a window for a download. The window belongs to the frame and
  // not to the list, so it may outlive the list; the closed callback therefore checks a QPointer
  // before telling the list to forget the id.
  list_->SetStatusWindowFactory([this, list](uint32_t id) -> QWidget* {
    CDownloadPropertiesDialog::Services s;
    s.store = &doc_.Store();
    s.service = &doc_.DownloadService();
    s.settings = &doc_.Settings();
    s.open = [](const std::string& path) {
      auto& desktop = platform::Desktop();
      // open may be unset on a desktop without that function; 0 is returned then.
      return desktop.open ? desktop.open(path) : 0;
    };
    s.closed = [list](uint32_t closedId) {
      if (list) list->ForgetStatusWindow(closedId);
    };
    // A window of its own, kept on top of the frame and closed with it.
    return new CDownloadPropertiesDialog(id, std::move(s), &frame_);
  });
  // RunCommand looks for a handler before its other tests, so this command goes straight to the
  // list. A disabled action still stops it.
  frame_.SetCommandHandler(ID_STATUS_WINDOW, [this] { list_->ExecuteCommand(ID_STATUS_WINDOW); });
  dialogs_ = new DialogWiring(
      frame_, doc_,
      [this](const app::AddManyOutcome& out) {
        const bool showStatus = doc_.Settings().GetGeneral().ShowDownloadStatus != 0;
        // Downloads that were already listed get their status windows opened if the setting allows
        // it. Of the new ones just the first is selected: if 5, 6 and 7 were added, that is 5.
        if (showStatus) {
          for (uint32_t id : out.existing) list_->OpenStatusWindow(id, true);
        }
        if (!out.added.empty()) SelectDownload(out.added.front());
      },
      this);
  UpdateFlags();
}

FrameWiring::~FrameWiring() {
  // The dialogs go first, by hand. They are a child of this object, but Qt would delete children
  // only after this body and the members are gone, while their callback still uses doc_ and list_.
  delete dialogs_;
  dialogs_ = nullptr;
  frame_.SetCommandHandler(ID_STATUS_WINDOW, {});
  list_->SetStatusWindowFactory({});
  frame_.SetListMessageHandler({});
  frame_.SetAddUrl({});
  frame_.SetRequestHandler({});
  frame_.SetImportList({});
  frame_.SetExportList({});
}

QString FrameWiring::Text(uint32_t id) const {
  // The chosen language comes first; a string it lacks is taken from the built-in table.
  if (auto s = languages_.LoadString(id)) return QString::fromStdString(*s);
  return QString::fromStdString(ZvString(id));
}

void FrameWiring::AfterShown(bool recoveryMode) {
  // The downloads that ran when the program last ended start again
  // (AutoResume).
  if (doc_.Settings().GetGeneral().AutoResume != 0) list_->RestartInterrupted();
  // Interrupted downloads have been restarted by now, so recovery mode adds a note and does not
  // hold them back.
  if (!recoveryMode) return;
  platform::Diag("CMainFrame", "RecoveryMode", 1);
  // Not modal: the window and hand-offs go on while the note is shown.
  auto* box =
      new QMessageBox(QMessageBox::Warning, frame_.windowTitle(), Text(IDS_FRAME_RECOVERY), QMessageBox::Ok, &frame_);
  box->setObjectName(QStringLiteral("RecoveryNote"));
  // show() returns at once and nobody keeps the pointer, so the box has to delete itself when
  // closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

void FrameWiring::AddUrl(const std::string& url, bool skipDialog, uint32_t startMode) {
  app::AddDownloadInput in;
  in.url = url;
  in.skipDialog = skipDialog;
  in.startMode = static_cast<int32_t>(startMode);
  // AddDownload does the work, and any dialog, message or selection that follows depends on what
  // it returns.
  DownloadAdded(app::AddDownload(doc_, in));
}

void FrameWiring::HarvestLinks(const std::string& url, int32_t linkType, const std::string& cookieText) {
  frame_.BringForward();
  dialogs_->OpenHarvest(url, linkType, cookieText);
}
// The options dialog comes with its own work; until then such a request only
// brings the window up.
void FrameWiring::ShowOptions() { frame_.BringForward(); }
void FrameWiring::ToggleDropWindow() { frame_.RunCommand(ID_VIEW_DROP_WINDOW); }

// Runs the same path as the menu, so the address is again read from the clipboard.
void FrameWiring::NewDownloadCommand() { frame_.RunCommand(ID_FILE_NEW); }

// The id and the message are independent: either may be present without the other. A download that
// is already listed gets no message box when its status window is shown. With id 7 and showStatus
// set, the window opens and the row is selected; without showStatus the row is selected and the
// message appears.
void FrameWiring::DownloadAdded(const app::AddDownloadOutput& out) {
  if (out.id != 0) {
    if (out.showStatus) list_->OpenStatusWindow(out.id, true);
    SelectDownload(out.id);
  }
  if (out.messageId != 0 && !(out.outcome == app::AddOutcome::kListedAlready && out.showStatus)) {
    QMessageBox::information(&frame_, frame_.windowTitle(), Text(out.messageId));
  }
}

void FrameWiring::ImportList() {
  const QString filter =
      Text(IDS_FRAME_FILTER_LST) + QStringLiteral(";;") + Text(IDS_FILTER_ALL) + QStringLiteral(" (*)");
  QString path = QFileDialog::getOpenFileName(&frame_, Text(IDS_CHOOSE_FILE_TITLE), QString(), filter);
  if (path.isEmpty()) return;
  std::vector<std::string> urls;
  // A file that cannot be read adds nothing: the user is told, and the picking dialog does not
  // open.
  if (app::ReadUrlList(path.toStdString(), urls) != app::kUrlListOk) {
    QMessageBox::warning(&frame_, frame_.windowTitle(), Text(IDS_IMPORT_FAILED));
    return;
  }
  // The user picks from the file's addresses, in file order.
  dialogs_->ImportAddresses(urls);
}

void FrameWiring::ExportList() {
  // The selection is read before the file dialog opens, so the export covers what was selected
  // when the command was given, even if the list changes meanwhile.
  std::vector<uint32_t> ids = list_->SelectedIds();
  const QString filter =
      Text(IDS_FRAME_FILTER_LST) + QStringLiteral(";;") + Text(IDS_FILTER_ALL) + QStringLiteral(" (*)");
  QFileDialog dialog(&frame_, Text(IDS_CHOOSE_FILE_TITLE), QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without an extension gets this one. That needs a dialog object, since the static
  // save function takes no default suffix.
  dialog.setDefaultSuffix(QString::fromLatin1(app::kUrlListExtension));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string path = dialog.selectedFiles().first().toStdString();
  if (app::WriteUrlList(path, app::UrlsOfDownloads(doc_.Store(), ids)) != app::kUrlListOk) {
    QMessageBox::warning(&frame_, Text(IDS_EXPORT_CAPTION), Text(IDS_EXPORT_FAILED));
    return;
  }
  QMessageBox::information(&frame_, Text(IDS_EXPORT_CAPTION), Text(IDS_EXPORT_DONE));
}

// The new row arrives with the list's own notification, which is already
// queued: the selection waits for it.
void FrameWiring::SelectDownload(uint32_t id) {
  QPointer<CZelvoView> list(list_);
  CListService* service = &doc_.ListService();
  // Queued behind the notification already waiting, so the row can be found when this runs. By
  // then the list may be gone, hence the QPointer, or the download may have been removed, in which
  // case IndexOf gives a negative row and the selection stays as it is.
  QMetaObject::invokeMethod(
      this,
      [list, service, id] {
        if (!list) return;
        int32_t row = service->IndexOf(id);
        if (row >= 0) list->SelectRange(row, row, false);
      },
      Qt::QueuedConnection);
}

// Runs for a change in either view and sets all flags again. Commands outside the table, such as
// start-all and the move range, are not touched.
void FrameWiring::UpdateFlags() {
  for (uint32_t id : frame_internal::kListCommands) {
    bool on = IsCategoryCommand(id) ? tree_->IsCommandEnabled(id) : list_->IsCommandEnabled(id);
    frame_.SetCommandEnabled(id, on);
  }
}

// Always returns true. Numbers not named here go to the list's OnPosted, which has to cope with
// ones it does not know.
bool FrameWiring::OnListMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case CMainFrame::kMsgCommand:
      // wparam holds an id that RunCommand has already put through FlagOf, so toolbar twins need
      // no case of their own.
      RunListCommand(static_cast<uint32_t>(wparam));
      return true;
    case CMainFrame::kMsgLanguageChanged:
      list_->RetranslateUi();
      tree_->RetranslateUi();
      return true;
    // closeEvent sends this before it knows whether the program will exit, so it can come many
    // times in one session.
    case CMainFrame::kMsgSaveColumns:
      list_->SaveColumnLayout();
      tree_->SaveSelectionState();
      return true;
    case CZelvoView::kMsgRefreshRunning:
      list_->RefreshRunning();
      return true;
    default:
      list_->OnPosted(msg, wparam, lparam);
      return true;
  }
}

void FrameWiring::RunListCommand(uint32_t id) {
  if (id == ID_CATEGORY_DELETE) {
    // The tree supplies the category name and calls back for consent. No is the default button, so
    // pressing Enter does not confirm.
    tree_->DeleteSelectedCategory([this](const std::string& name) {
      QString text = Text(IDS_CONFIRM_DELETE_CATEGORY);
      text.replace(QStringLiteral("%s"), QString::fromStdString(name));
      return QMessageBox::question(&frame_, frame_.windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No) == QMessageBox::Yes;
    });
    return;
  }
  if (id == ID_CATEGORY_ADD || id == ID_CATEGORY_PROPERTIES) {
    EditSelectedCategory(id == ID_CATEGORY_PROPERTIES);
    return;
  }
  if (id == ID_CATEGORY_OPEN_FOLDER) {
    OpenCategoryFolder();
    return;
  }
  // Export has a flag like the list commands, so RunCommand sends it by this route, but the work
  // is done here and not by the list.
  if (id == ID_EXPORT_LIST) {
    ExportList();
    return;
  }
  list_->ExecuteCommand(id);
}

// 32844 / 32847: the category dialog over the tree's selected category; the
// tree learns of the change through the category notices.
void FrameWiring::EditSelectedCategory(bool edit) {
  const uint32_t selected = tree_->SelectedCategory();
  // 0 ends both commands. The root can take a new category but cannot itself be edited.
  if (selected == 0 || (edit && selected == kCategoryRoot)) return;
  const CategoryEditOutcome out =
      EditCategory(&frame_, doc_.Store(), selected, edit, doc_.Settings().GetCompletion().DownloadDir, categoryEditor);
  // Only failures get a message; an outcome not tested here passes in silence. After a successful
  // add the new category becomes the selected node, while an edit leaves the selection alone.
  if (out.status == CategoryEditOutcome::kReadFailed) {
    QMessageBox::warning(&frame_, frame_.windowTitle(), Text(IDS_CATEGORY_READ_FAILED));
  } else if (out.status == CategoryEditOutcome::kSaveFailed) {
    QMessageBox::warning(&frame_, frame_.windowTitle(),
                         Text(edit ? IDS_CATEGORY_OP_CHANGE_FAILED : IDS_CATEGORY_OP_ADD_FAILED));
  } else if (out.status == CategoryEditOutcome::kDone && !edit) {
    tree_->SelectNode(CDownloadView::kKindCategory, static_cast<int32_t>(out.id));
  }
}

// The selected category's folder in the file manager; a missing one is offered
// to be made first.
void FrameWiring::OpenCategoryFolder() {
  CategoryRecord cat;
  // Nothing happens if the category cannot be read or has no folder set.
  if (doc_.Store().GetCategory(tree_->SelectedCategory(), cat) != 1 || cat.Dir.empty()) return;
  // The folder is opened only if it exists or has just been made. Refusing the question ends
  // quietly, while a failure to make the folder is reported.
  if (platform::IsDirectory(cat.Dir) != 1) {
    if (QMessageBox::question(&frame_, frame_.windowTitle(), Text(IDS_CREATE_FOLDER),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
      return;
    }
    if (platform::MakeDirs(cat.Dir) != 1) {
      QMessageBox::warning(&frame_, frame_.windowTitle(), Text(IDS_FOLDER_FAILED));
      return;
    }
  }
  platform::Desktop().open(cat.Dir);
}

}  // namespace zvui
