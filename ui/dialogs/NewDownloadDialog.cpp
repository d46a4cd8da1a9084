/*
 * Builds the form for one download, fills it from the caller's fields and the stored settings, and
 * gives back the edited fields once OK passes validation. Address checks run beside it:
 * StartCheck() takes a copy of the controls, and the answers come back through OnCheckStatus() and
 * OnCheckEnded(). currentCheck_ holds the key of the check whose answers still count, with zero
 * for none, so messages under another key are dropped. OK and Check stay disabled from a started
 * check until its end is handled. The runner is created last in the constructor, because its
 * answers write into the controls.
 */
#include "ui/dialogs/NewDownloadDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/NewDownloadRules.h"
#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "foundation/DisplayText.h"
#include "foundation/TextOps.h"
#include "foundation/URLString.h"
#include "foundation/UrlLogin.h"
#include "protocols/ProxySettingsFill.h"
#include "translations/StringIds.h"
#include "ui/dialogs/CategoryPicker.h"
#include "ui/dialogs/DialogKit.h"

namespace zvui {

// Works in a fixed order: build the controls, fill them, connect most handlers, then apply the
// category and address rules. Values set while filling therefore do not trigger the category,
// address or icon handlers. The explicit AddressEdited() call near the end makes up for that when
// a new download is entered.
CNewDownloadDialog::CNewDownloadDialog(Inputs in, Services services, QWidget* parent)
    : QDialog(parent), in_(std::move(in)), sv_(std::move(services)) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(DlgText(IDS_DLG_NEWDL_TITLE));
  CSettingsStore& settings = *sv_.settings;
  const GeneralSettings general = settings.GetGeneral();
  const std::string downloadDir = settings.GetCompletion().DownloadDir;

  auto* v = new QVBoxLayout(this);
  v->addWidget(MakeBanner(this, IDS_DLG_NEWDL_TITLE, IDS_DLG_NEWDL_SUBTITLE));
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("1140");
  v->addWidget(tabs_, 1);

  // The settings page.
  auto* page = new QWidget(tabs_);
  page->setObjectName("205");
  auto* form = new QFormLayout(page);
  url_ = new QLineEdit(page);
  url_->setObjectName("1018");
  check_ = new QPushButton(DlgText(IDS_DLG_CHECK), page);
  check_->setObjectName("1237");
  // Push buttons in a QDialog are auto-default, so without this Enter could press Check.
  check_->setAutoDefault(false);
  auto* urlRow = new QHBoxLayout;
  urlRow->addWidget(url_, 1);
  urlRow->addWidget(check_);
  form->addRow(DlgText(IDS_DLG_ADDRESS), urlRow);
  name_ = new QLineEdit(page);
  name_->setObjectName("1019");
  icon_ = new QLabel(page);
  icon_->setObjectName("1094");
  icon_->setFixedSize(16, 16);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(icon_);
  nameRow->addWidget(name_, 1);
  form->addRow(DlgText(IDS_DLG_FILE_NAME), nameRow);
  size_ = new QLineEdit(page);
  size_->setObjectName("1238");
  size_->setReadOnly(true);
  form->addRow(DlgText(IDS_DLG_SIZE), size_);
  folder_ = new CFolderEdit("1020", page);
  form->addRow(DlgText(IDS_DLG_FOLDER), folder_);
  // The picker gets a function instead of a folder, so whenever it asks it reads the DownloadDir
  // that is set at that moment.
  category_ = new CCategoryPicker(*sv_.store, [s = sv_.settings] { return s->GetCompletion().DownloadDir; }, page);
  form->addRow(DlgText(IDS_DLG_CATEGORY), category_);
  status_ = new QLabel(page);
  status_->setObjectName("1021");
  form->addRow(status_);
  login_ = new CLoginBox(page);
  login_->SetSiteSource([this] { return Ss(url_->text()); });
  form->addRow(login_);
  connections_ = new QSpinBox(page);
  connections_->setObjectName("1031");
  connections_->setRange(1, 10);
  form->addRow(DlgText(IDS_DLG_CONNECTIONS), connections_);
  priority_ = new QComboBox(page);
  priority_->setObjectName("1032");
  FillPriorityCombo(priority_);
  form->addRow(DlgText(IDS_DLG_PRIORITY), priority_);
  comment_ = new QLineEdit(page);
  comment_->setObjectName("1023");
  form->addRow(DlgText(IDS_DLG_COMMENT), comment_);
  start_ = new CStartModeBox(page);
  form->addRow(DlgText(IDS_OPT_START_LABEL), start_);
  tabs_->addTab(page, DlgText(IDS_NEWDL_TAB_SETTINGS));

  // The streaming page.
  auto* stream = new QWidget(tabs_);
  stream->setObjectName("206");
  auto* sf = new QFormLayout(stream);
  limit_ = new QCheckBox(DlgText(IDS_DLG_LIMIT_RECORDING), stream);
  limit_->setObjectName("1181");
  minutes_ = new QSpinBox(stream);
  minutes_->setObjectName("1176");
  minutes_->setRange(1, 10);
  minutes_->setValue(10);
  minutes_->setSuffix(QStringLiteral(" ") + DlgText(IDS_DLG_MINUTES));
  minutes_->setEnabled(false);
  sf->addRow(limit_, minutes_);
  // Connected before the fields are filled, so that setChecked(true) further down also enables the
  // minutes.
  connect(limit_, &QCheckBox::toggled, minutes_, &QWidget::setEnabled);
  tabs_->addTab(stream, DlgText(IDS_NEWDL_TAB_STREAMING));

  onStart_ = new QCheckBox(DlgText(IDS_OPT_ON_START_DL), this);
  onStart_->setObjectName("1093");
  autoCat_ = new QCheckBox(DlgText(IDS_OPT_AUTO_CATEGORIZE), this);
  autoCat_->setObjectName("1241");
  v->addWidget(onStart_);
  v->addWidget(autoCat_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName("1");
  // With an access key: Enter in a field never closes the dialog, Alt+O does.
  ok_->setText(DlgText(IDS_DLG_OK));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The fields as the caller and the settings give them.
  const app::AddDownloadFields& f = in_.fields;
  size_->setText(DlgText(addrcheck::kIdsSizeUnknown));
  std::string url = app::FirstAddressOfText(f.url);
  std::string fileName = f.fileName;
  // The given name belonged to the whole text. If only the first address of that text is kept, the
  // name is derived again from that address.
  if (url != f.url) fileName = FileNameFromUrl(url);
  url_->setText(Qs(url));
  name_->setText(Qs(fileName));
  folder_->SetText(Qs(f.folder.empty() ? downloadDir : f.folder));
  login_->Set(f.login, f.userName, f.password);
  // Zero means the caller has no wish and the setting decides. The spin box clamps either number
  // to its range, so 16 shows as 10.
  connections_->setValue(f.connections != 0 ? static_cast<int>(f.connections)
                                            : static_cast<int>(settings.GetConnection().ConcurrentConnections));
  // The combo index is the priority itself, and accept() stores it back the same way. A value
  // above 5, say 9, selects index 5.
  priority_->setCurrentIndex(static_cast<int>(f.priority <= 5 ? f.priority : 5));
  comment_->setText(Qs(f.comment));
  start_->SetMode(general.StartSetting);
  onStart_->setChecked(general.OnStartDL != 0);
  autoCat_->setChecked(general.AutoCategorize != 0);
  // A value outside 1 to 10, zero included, leaves the limit unticked with 10 waiting in the
  // disabled minutes box.
  if (f.expectedRecordingMinutes >= 1 && f.expectedRecordingMinutes <= 10) {
    limit_->setChecked(true);
    minutes_->setValue(static_cast<int>(f.expectedRecordingMinutes));
  }

  connect(category_, &CCategoryPicker::chosen, this,
          [this](uint32_t, const QString& folder) { folder_->SetText(folder); });
  // textEdited reports only the user's typing, so AddressEdited() can rewrite the address with
  // setText() without calling itself again. The name uses textChanged instead, which makes the
  // icon follow names set by code as well.
  connect(url_, &QLineEdit::textEdited, this, &CNewDownloadDialog::AddressEdited);
  connect(name_, &QLineEdit::textChanged, this, &CNewDownloadDialog::RefreshFileIcon);
  connect(check_, &QPushButton::clicked, this, &CNewDownloadDialog::StartCheck);
  // The automatic choice follows the box as soon as it is set.
  connect(autoCat_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) category_->SelectForFileName(Ss(name_->text()));
  });

  if (in_.editExisting) {
    url_->setReadOnly(true);
    category_->Select(in_.presetCategory);
    // Set once more after the category, because a chosen signal raised by Select() would have put
    // the category's folder here.
    folder_->SetText(Qs(f.folder.empty() ? downloadDir : f.folder));
  } else {
    // The category PrepareAddDownload chose shows first; the address rules
    // then decide as they do after every change of the address.
    int at = category_->Box()->findData(f.categoryId);
    // findData() gives -1 for a category that is not in the box; that case and index 0 leave the
    // selection as it is.
    if (at > 0) category_->Box()->setCurrentIndex(at);
    AddressEdited();
  }

  addrcheck::CheckCallbacks callbacks;
  // On the check threads, under the runner's lock: only queued copies leave.
  callbacks.status = [this](uint64_t key, uint32_t id) {
    QMetaObject::invokeMethod(this, [this, key, id] { OnCheckStatus(key, id); }, Qt::QueuedConnection);
  };
  callbacks.ended = [this](uint64_t key, const addrcheck::CheckResult& r) {
    QMetaObject::invokeMethod(this, [this, key, r] { OnCheckEnded(key, r); }, Qt::QueuedConnection);
  };
  checks_ = std::make_unique<addrcheck::CAddressCheckRunner>(std::move(callbacks));
  // Must come after the runner is created, since StartCheck() does nothing without one. A blank
  // address waits for the Check button.
  if (!url_->text().trimmed().isEmpty()) StartCheck();
}

CNewDownloadDialog::~CNewDownloadDialog() {
  // Cuts the callbacks off before the dialog goes; a check still unwinding
  // finds the runner closed.
  if (checks_) checks_->Close();
}

// Brings the other controls in line with a changed address. The name is settled first because the
// category choice and the icon both depend on it.
void CNewDownloadDialog::AddressEdited() {
  std::string url = Ss(url_->text());
  // Only a blank name is filled in; one that was typed or supplied stays.
  if (name_->text().trimmed().isEmpty()) name_->setText(Qs(FileNameFromUrl(TrimWhite(url))));
  UrlLogin login = SplitUrlLogin(url);
  // A login inside the address moves to the login box and the address is shown without it. With an
  // empty user name both stay untouched.
  if (login.found && !login.user.empty()) {
    login_->Set(true, login.user, login.password);
    url_->setText(Qs(login.url));
  }
  if (autoCat_->isChecked()) category_->SelectForFileName(Ss(name_->text()));
  login_->Refresh();
  RefreshFileIcon();
}

void CNewDownloadDialog::RefreshFileIcon() {
  QMimeDatabase db;
  // MatchExtension looks at the name alone, so the file need not exist yet. If the theme lacks the
  // type's own icon, the generic one is used.
  QMimeType type = db.mimeTypeForFile(name_->text(), QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  icon_->setPixmap(icon.pixmap(16, 16));
}

void CNewDownloadDialog::SetBusy(bool busy) {
  check_->setEnabled(!busy);
  ok_->setEnabled(!busy);
}

// Starts a check on what the controls show now; later edits do not reach the request. A new key in
// currentCheck_ makes the answers of an earlier check stale.
void CNewDownloadDialog::StartCheck() {
  if (!checks_) return;
  addrcheck::CheckRequest req;
  req.url = Ss(url_->text().trimmed());
  req.fileName = Ss(name_->text().trimmed());
  if (login_->Login()) {
    req.userName = login_->UserName();
    req.password = login_->PasswordText();
  }
  req.proxy = protocols::ProxySettingsFromStore(*sv_.settings);
  req.answerTimeoutSec = sv_.answerTimeoutSec;
  req.videoPeek = sv_.videoPeek;
  // A later address may allow ranges again.
  connections_->setEnabled(true);
  // Callbacks are queued to this thread, so even a check that ends before Start() returns is
  // handled after its key is stored. A key of 0 means nothing was started, and the buttons are
  // then left alone.
  currentCheck_ = checks_->Start(req);
  if (currentCheck_ != 0) SetBusy(true);
}

void CNewDownloadDialog::OnCheckStatus(uint64_t key, uint32_t stringId) {
  if (key != currentCheck_) return;
  status_->setText(stringId == 0 ? QString() : DlgText(stringId));
}

// Takes over the findings of the current check. Only a completed check changes the address, name,
// size and connections; a failed or stopped one touches just the status line and the buttons.
void CNewDownloadDialog::OnCheckEnded(uint64_t key, const addrcheck::CheckResult& r) {
  if (key != currentCheck_) return;  // a check that was replaced says nothing more
  currentCheck_ = 0;
  if (r.outcome == addrcheck::kCheckDone) {
    // An existing download keeps its address even if the server reports another one.
    if (!r.url.empty() && !in_.editExisting) url_->setText(Qs(r.url));
    if (!r.fileName.empty()) name_->setText(Qs(r.fileName));
    size_->setText(r.size != 0 ? Qs(SizeText(r.size)) : DlgText(addrcheck::kIdsSizeUnknown));
    RefreshFileIcon();
    if (autoCat_->isChecked()) category_->SelectForFileName(Ss(name_->text()));
    // Without range support the file cannot be fetched in parts, so the count is fixed at 1. The
    // box stays locked until the next check starts, and accept() still reads the 1 from it.
    if (!r.rangesSupported) {
      connections_->setValue(1);
      connections_->setEnabled(false);
    } else {
      connections_->setEnabled(true);
    }
  }
  status_->setText(r.outcome == addrcheck::kCheckDone     ? DlgText(addrcheck::kIdsCheckDone)
                   : r.outcome == addrcheck::kCheckFailed ? DlgText(addrcheck::kIdsCheckFailed)
                                                          : QString());
  // Comes before the signal, so a listener finds Checking() false and OK enabled.
  SetBusy(false);
  emit checkFinished(r.outcome);
}

void CNewDownloadDialog::Say(uint32_t id) {
  ShowMessage(this, DlgText(id));
}

void CNewDownloadDialog::accept() {
  // Starts from the caller's fields, so those without a control here pass through unchanged.
  app::AddDownloadFields f = in_.fields;
  f.url = Ss(url_->text().trimmed());
  f.fileName = Ss(name_->text().trimmed());
  // Zero means accepted. Anything else is the string id of the reason, which is shown while the
  // dialog stays open with result_ and the settings untouched.
  if (uint32_t refused = app::ValidateNewDownload(f.url, f.fileName)) {
    Say(refused);
    return;
  }
  f.folder = Ss(folder_->Text());
  f.login = login_->Login();
  // With the login box off, a name or password still standing in it is not passed on.
  f.userName = f.login ? login_->UserName() : std::string();
  f.password = f.login ? login_->PasswordText() : std::string();
  f.connections = static_cast<uint32_t>(connections_->value());
  f.priority = static_cast<uint32_t>(priority_->currentIndex());
  f.comment = Ss(comment_->text());
  f.categoryId = category_->Selected();
  f.startMode = static_cast<int32_t>(start_->Mode());
  f.liveStopOnConnectLost = 1;
  f.expectedRecordingMinutes = limit_->isChecked() ? static_cast<uint32_t>(minutes_->value()) : 0;
  result_ = f;
  // The settings are read afresh and just these three choices replaced, so the other general
  // settings survive. Cancel does not come through here and saves nothing.
  GeneralSettings g = sv_.settings->GetGeneral();
  g.OnStartDL = onStart_->isChecked() ? 1 : 0;
  g.AutoCategorize = autoCat_->isChecked() ? 1 : 0;
  g.StartSetting = start_->Mode();
  sv_.settings->SetGeneral(g);
  sv_.settings->Save();
  // QDialog::accept() calls done(), which closes the runner.
  QDialog::accept();
}

void CNewDownloadDialog::done(int r) {
  // Whatever closes the dialog stops its checks first; they end at once,
  // their connections broken off, and report nothing afterwards.
  if (checks_) checks_->Close();
  // An answer queued before Close() still carries its old key; clearing this makes the handlers
  // drop it.
  currentCheck_ = 0;
  QDialog::done(r);
}

void CNewDownloadDialog::keyPressEvent(QKeyEvent* e) {
  // Enter in a page's field never closes the dialog.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && tabs_->isAncestorOf(focusWidget())) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace zvui
