/*
 * Opens the download dialogs for the main frame and passes what they add to the added_ callback.
 * The constructor installs the new-download hook, two menu commands and the credentials prompt;
 * the destructor removes them, since the hook and commands capture this object. Each dialog is a
 * local object run with exec(), so its result is read before it goes out of scope.
 */
#include "ui/frame/DialogWiring.h"

#include "app/ZelvoDoc.h"
#include "translations/StringIds.h"
#include "ui/dialogs/BatchDialog.h"
#include "ui/dialogs/CredentialsPrompt.h"
#include "ui/dialogs/HarvestDialog.h"
#include "ui/dialogs/NewDownloadDialog.h"
#include "ui/frame/MainFrame.h"

namespace zvui {

DialogWiring::DialogWiring(CMainFrame& frame, CZelvoDoc& doc, std::function<void(const app::AddManyOutcome&)> added,
                           QObject* parent)
    : QObject(parent), frame_(frame), doc_(doc), added_(std::move(added)) {
  // Returns 1 after copying the edited fields back. On Cancel it returns 0 and leaves the caller's
  // fields as they were.
  app::SetNewDownloadDialog([this](app::AddDownloadFields& fields) {
    CNewDownloadDialog::Inputs in;
    in.fields = fields;
    CNewDownloadDialog::Services sv;
    sv.settings = &doc_.Settings();
    sv.store = &doc_.Store();
    CNewDownloadDialog dialog(in, sv, &frame_);
    if (dialog.exec() != QDialog::Accepted) return 0;
    fields = dialog.Result();
    return 1;
  });
  frame_.SetCommandHandler(ID_BATCH_DOWNLOAD, [this] { OpenBatch(); });
  frame_.SetCommandHandler(ID_LEECH_DOWNLOAD, [this] { OpenHarvest("", 1, ""); });
  credentials_ = std::make_unique<CCredentialsPrompt>(app::AccountStore{}, &frame_);
  doc_.SetAskCredentials(credentials_->AskFunction());
}

DialogWiring::~DialogWiring() {
  // The document loses the ask function first, so it cannot bring a new question to a prompt that
  // is shutting down.
  doc_.SetAskCredentials({});
  credentials_->Shutdown();
  frame_.SetCommandHandler(ID_BATCH_DOWNLOAD, {});
  frame_.SetCommandHandler(ID_LEECH_DOWNLOAD, {});
  app::SetNewDownloadDialog({});
}

void DialogWiring::OpenBatch() {
  CNewBatchDialog dialog(doc_, &frame_);
  if (dialog.exec() == QDialog::Accepted && added_) added_(dialog.Outcome());
}

void DialogWiring::OpenHarvest(const std::string& url, int32_t linkType, const std::string& cookieText) {
  if (harvest_) {
    // One harvest dialog at a time: a second request brings it forward.
    harvest_->raise();
    harvest_->activateWindow();
    return;
  }
  CNewLeechDownloadDlg::Inputs in;
  in.pageAddress = url;
  // A negative type becomes 0, all links; a bare cast would turn -1 into 4294967295.
  in.linkType = linkType < 0 ? 0u : static_cast<uint32_t>(linkType);
  in.cookieText = cookieText;
  CNewLeechDownloadDlg dialog(doc_, in, &frame_);
  // Set before exec(), whose event loop can deliver a second request.
  harvest_ = &dialog;
  const bool ok = dialog.exec() == QDialog::Accepted;
  if (ok && added_) added_(dialog.Outcome());
}

void DialogWiring::ImportAddresses(const std::vector<std::string>& urls) {
  std::string joined;
  // Two addresses a and b become "a;b", the form the dialog takes.
  for (const std::string& u : urls) joined += (joined.empty() ? "" : ";") + u;
  CMultiURLDialog dialog(doc_.Settings(), joined, &frame_);
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<app::AddDownloadFields> rows;
  // Each checked address becomes a row with the dialog's one start mode. The rows are added in a
  // single call, so the outcome is reported once.
  for (const std::string& url : dialog.Result()) {
    app::AddDownloadInput in;
    in.url = url;
    in.skipDialog = true;
    in.startMode = static_cast<int32_t>(dialog.StartMode());
    rows.push_back(app::PrepareAddDownload(in, doc_.Settings(), doc_.Store()));
  }
  app::AddManyOutcome out = app::AddDownloads(doc_, rows);
  ReportAddOutcome(&frame_, out);
  if (added_) added_(out);
}

}  // namespace zvui
