/*
 * Builds the update window, starts one version check from the constructor and shows what comes
 * back. The check delivers on its own thread, so the result travels through the Qt event queue to
 * ShowResult, which fills the labels and the change list, keeps the download link and emits
 * checkFinished. Closing by either button goes through done, which stops the check first and, on
 * OK, passes the kept link to options_.addDownload.
 */
#include "ui/update/UpdateDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/StringTable.h"
#include "translations/StringIds.h"

namespace zvui {
namespace {

QString Text(uint32_t id) { return QString::fromStdString(ZvString(id)); }

}  // namespace

CUpdateZelvoDialog::CUpdateZelvoDialog(Options options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(Text(IDS_UPDATE_DIALOG_TITLE));
  current_ = new QLabel(versioncheck::kProgramVersion, this);
  current_->setObjectName("1023");
  latest_ = new QLabel(this);
  latest_->setObjectName("1022");
  status_ = new QLabel(Text(IDS_UPDATE_CHECKING), this);
  status_->setObjectName("1021");
  changes_ = new QPlainTextEdit(this);
  changes_->setObjectName("1019");
  changes_->setReadOnly(true);
  auto* form = new QFormLayout;
  form->addRow(Text(IDS_UPDATE_CURRENT_LABEL), current_);
  form->addRow(Text(IDS_UPDATE_LATEST_LABEL), latest_);
  form->addRow(status_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName("1");
  ok_->setText(Text(IDS_UPDATE_DOWNLOAD_BUTTON));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(changes_, 1);
  layout->addWidget(buttons);
  resize(440, 320);

  versioncheck::CVersionCheckRun::Request req;
  req.kind = versioncheck::CVersionCheckRun::kDialogCheck;
  req.downloadCount = options_.downloadCount;
  req.host = options_.host;
  req.port = options_.port;
  req.deadlineSec = options_.deadlineSec;
  run_ = std::make_unique<versioncheck::CVersionCheckRun>();
  // The queued call can outlive the dialog, so it holds a QPointer, which turns null when the
  // dialog is destroyed. The test runs on the dialog's thread, where no deletion can slip in
  // between test and use.
  QPointer<CUpdateZelvoDialog> self(this);
  // ShowResult runs from the event loop, after the constructor, so this assignment cannot
  // overwrite the false it stores in checking_.
  checking_ = run_->Start(req, [self](versioncheck::CVersionCheckRun::Result r) {
    // On the check's thread: only queue a copy for the dialog's thread.
    QMetaObject::invokeMethod(qApp, [self, r] {
      if (!self.isNull()) self->ShowResult(r);
    }, Qt::QueuedConnection);
  }) == 1;
  // When the check did not start, nothing is delivered and checkFinished is not emitted, so the
  // failure is shown here.
  if (!checking_) status_->setText(Text(IDS_UPDATE_FAILED));
}

CUpdateZelvoDialog::~CUpdateZelvoDialog() {
  if (run_) run_->Abort();
}

void CUpdateZelvoDialog::done(int result) {
  // Closing ends the check at once, whatever the server does.
  if (run_) run_->Abort();
  checking_ = false;
  if (result == QDialog::Accepted && options_.addDownload) options_.addDownload(link_);
  QDialog::done(result);
}

void CUpdateZelvoDialog::ShowResult(const versioncheck::CVersionCheckRun::Result& r) {
  checking_ = false;
  const versioncheck::DialogCheckResult& d = r.dialog;
  status_->setText(Text(d.status));
  latest_->setText(QString::fromStdString(d.latest));
  link_ = d.link;
  // After a failed check the change list stays as it was, while latest_ and link_ have taken the
  // result's empty strings.
  if (d.status == versioncheck::kIdsAnswerRead) {
    QString changes = QString::fromStdString(d.changes);
    // The change list was given CR LF line ends by LfToCrLf; the pairs are folded back to LF for
    // the plain text widget.
    changes.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    changes_->setPlainText(d.sameVersion ? Text(IDS_UPDATE_LATEST) : changes);
  }
  emit checkFinished();
}

QString CUpdateZelvoDialog::CurrentVersion() const { return current_->text(); }
QString CUpdateZelvoDialog::LatestVersion() const { return latest_->text(); }
QString CUpdateZelvoDialog::Status() const { return status_->text(); }
QString CUpdateZelvoDialog::Changes() const { return changes_->toPlainText(); }

}  // namespace zvui
