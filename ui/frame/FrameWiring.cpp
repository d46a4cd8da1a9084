#include "ui/frame/FrameWiring.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/AddDownload.h"
#include "app/LanguageManager.h"
#include "app/UrlListFile.h"
#include "app/ZelvoDoc.h"
#include "foundation/StringTable.h"
#include "platform/Diag.h"
#include "translations/StringIds.h"
#include "ui/frame/MainFrame.h"

namespace zvui {

namespace {
// The list view selects a download it is told of (wParam: its id).
constexpr uint32_t kMsgSelectDownload = 1044;
// The list view opens the status window of a download (wParam: its id).
constexpr uint32_t kMsgOpenStatus = 1035;
}  // namespace

FrameWiring::FrameWiring(CMainFrame& frame, CZelvoDoc& doc, CLanguageManger& languages)
    : QObject(&frame), frame_(frame), doc_(doc), languages_(languages) {
  frame_.SetAddUrl([this](const std::string& url, bool skip, uint32_t mode) { AddUrl(url, skip, mode); });
  frame_.SetRequestHandler([this](const app::HandOffRecord& rec) { app::ProcessRequest(rec, doc_, *this); });
  frame_.SetImportList([this] { ImportList(); });
  frame_.SetExportList([this] { ExportList(); });
}

FrameWiring::~FrameWiring() {
  frame_.SetAddUrl({});
  frame_.SetRequestHandler({});
  frame_.SetImportList({});
  frame_.SetExportList({});
}

QString FrameWiring::Text(uint32_t id) const {
  if (auto s = languages_.LoadString(id)) return QString::fromStdString(*s);
  return QString::fromStdString(ZvString(id));
}

void FrameWiring::AfterShown(bool recoveryMode) {
  if (!recoveryMode) return;
  platform::Diag("CMainFrame", "RecoveryMode", 1);
  // Not modal: the window and hand-offs go on while the note is shown.
  auto* box = new QMessageBox(QMessageBox::Warning, frame_.windowTitle(), Text(IDS_FRAME_RECOVERY), QMessageBox::Ok,
                              &frame_);
  box->setObjectName(QStringLiteral("RecoveryNote"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

void FrameWiring::AddUrl(const std::string& url, bool skipDialog, uint32_t startMode) {
  app::AddDownloadInput in;
  in.url = url;
  in.skipDialog = skipDialog;
  in.startMode = static_cast<int32_t>(startMode);
  DownloadAdded(app::AddDownload(doc_, in));
}

// The link harvesting dialog, the options dialog and the drop window come
// with their own work; until then such a request only brings the window up.
void FrameWiring::HarvestLinks(const std::string&, int32_t, const std::string&) { frame_.BringForward(); }
void FrameWiring::ShowOptions() { frame_.BringForward(); }
void FrameWiring::ToggleDropWindow() {}

void FrameWiring::NewDownloadCommand() { frame_.RunCommand(ID_FILE_NEW); }

void FrameWiring::DownloadAdded(const app::AddDownloadOutput& out) {
  if (out.id != 0) {
    if (out.showStatus) platform::PostToUi(kMsgOpenStatus, out.id, 1);
    platform::PostToUi(kMsgSelectDownload, out.id, 0);
  }
  if (out.messageId != 0 && !(out.outcome == app::AddOutcome::kListedAlready && out.showStatus)) {
    QMessageBox::information(&frame_, frame_.windowTitle(), Text(out.messageId));
  }
}

void FrameWiring::ImportList() {
  const QString filter = Text(IDS_FRAME_FILTER_LST) + QStringLiteral(";;") + Text(IDS_FILTER_ALL) + QStringLiteral(" (*)");
  QString path = QFileDialog::getOpenFileName(&frame_, Text(IDS_CHOOSE_FILE_TITLE), QString(), filter);
  if (path.isEmpty()) return;
  std::vector<std::string> urls;
  if (app::ReadUrlList(path.toStdString(), urls) != app::kUrlListOk) {
    QMessageBox::warning(&frame_, frame_.windowTitle(), Text(IDS_FRAME_IMPORT_FAILED));
    return;
  }
  // Every address of the file is added as it stands, in file order (the
  // multi-address dialog that lets the user pick comes with link harvesting).
  GeneralSettings g = doc_.Settings().GetGeneral();
  for (const std::string& url : urls) {
    app::AddDownloadInput in;
    in.url = url;
    in.skipDialog = true;
    in.startMode = static_cast<int32_t>(g.StartSetting);
    app::AddDownloadOutput out = app::AddDownload(doc_, in);
    if (out.id != 0) platform::PostToUi(kMsgSelectDownload, out.id, 0);
  }
}

void FrameWiring::ExportList() {
  std::vector<uint32_t> ids = selectedIds_ ? selectedIds_() : std::vector<uint32_t>();
  const QString filter = Text(IDS_FRAME_FILTER_LST) + QStringLiteral(";;") + Text(IDS_FILTER_ALL) + QStringLiteral(" (*)");
  QFileDialog dialog(&frame_, Text(IDS_CHOOSE_FILE_TITLE), QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QString::fromLatin1(app::kUrlListExtension));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string path = dialog.selectedFiles().first().toStdString();
  if (app::WriteUrlList(path, app::UrlsOfDownloads(doc_.Store(), ids)) != app::kUrlListOk) {
    QMessageBox::warning(&frame_, Text(IDS_EXPORT_CAPTION), Text(IDS_FRAME_EXPORT_FAILED));
    return;
  }
  QMessageBox::information(&frame_, Text(IDS_EXPORT_CAPTION), Text(IDS_EXPORT_DONE));
}

}  // namespace zvui
