/*
 * Two dialogs that turn found addresses into checked lists. CNewLeechDownloadDlg harvests a page
 * on the runner's threads and gets status and results back as queued calls; items_ keeps the full
 * result, shown_ the part that passes the filter, and accept adds the checked rows as downloads.
 * CMultiURLDialog splits a given text instead, collects the checked addresses in result_ and saves
 * two settings, without adding anything itself.
 */
#include "ui/dialogs/HarvestDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/ZelvoDoc.h"
#include "protocols/ProxySettingsFill.h"
#include "translations/StringIds.h"
#include "ui/dialogs/BatchDialog.h"
#include "ui/dialogs/CategoryPicker.h"
#include "ui/dialogs/DialogKit.h"
#include "webanalysis/BatchRecords.h"

namespace zvui {

namespace {
// The position here is the combo index, which is handed unchanged to FilterItems and
// FilterCategoryNameId, so the order must match theirs.
const uint32_t kFilterTexts[harvest::kFilterCount] = {IDS_FILTER_ALL,      IDS_CATEGORY_PICTURES, IDS_CATEGORY_MUSIC,
                                                      IDS_CATEGORY_VIDEO, IDS_CATEGORY_PROGRAMS, IDS_FILTER_ARCHIVES};

// Column 0 holds the name and the check box, column 1 the address; CMultiURLDialog::accept reads
// the address back by that column number.
QTreeWidget* CheckedList(const QString& id, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(id);
  list->setRootIsDecorated(false);
  list->setHeaderLabels({DlgText(IDS_COL_FILE_NAME), DlgText(IDS_COL_ADDRESS)});
  return list;
}

void AddCheckedRow(QTreeWidget* list, const std::string& name, const std::string& address) {
  auto* item = new QTreeWidgetItem(list, {Qs(name), Qs(address)});
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Checked);
}
}  // namespace

CNewLeechDownloadDlg::CNewLeechDownloadDlg(CZelvoDoc& doc, Inputs in, QWidget* parent)
    : QDialog(parent), doc_(doc), in_(std::move(in)) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(DlgText(IDS_DLG_LEECH_TITLE));
  CSettingsStore& settings = doc_.Settings();
  auto* v = new QVBoxLayout(this);
  v->addWidget(MakeBanner(this, IDS_DLG_LEECH_TITLE, IDS_DLG_LEECH_SUBTITLE));
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName("1179");
  v->addWidget(tabs, 1);

  linksPage_ = new QWidget(tabs);
  linksPage_->setObjectName("203");
  auto* l = new QVBoxLayout(linksPage_);
  auto* row = new QHBoxLayout;
  page_ = new QLineEdit(Qs(in_.pageAddress), linksPage_);
  page_->setObjectName("1018");
  harvest_ = new QPushButton(DlgText(IDS_DLG_HARVEST), linksPage_);
  harvest_->setObjectName("1173");
  // Keeps Harvest from becoming the button that Enter presses; Enter on this page is handled in
  // keyPressEvent.
  harvest_->setAutoDefault(false);
  row->addWidget(new QLabel(DlgText(IDS_DLG_PAGE), linksPage_));
  row->addWidget(page_, 1);
  row->addWidget(harvest_);
  l->addLayout(row);
  status_ = new QLabel(linksPage_);
  status_->setObjectName("1021");
  l->addWidget(status_);
  auto* row2 = new QHBoxLayout;
  pictures_ = new QCheckBox(DlgText(IDS_DLG_TAKE_PICTURES), linksPage_);
  pictures_->setObjectName("1027");
  pictures_->setChecked(true);
  filter_ = new QComboBox(linksPage_);
  filter_->setObjectName("1175");
  for (uint32_t id : kFilterTexts) filter_->addItem(DlgText(id));
  row2->addWidget(pictures_);
  row2->addStretch(1);
  row2->addWidget(new QLabel(DlgText(IDS_DLG_FILTER), linksPage_));
  row2->addWidget(filter_);
  l->addLayout(row2);
  list_ = CheckedList("1168", linksPage_);
  l->addWidget(list_, 1);
  tabs->addTab(linksPage_, DlgText(IDS_LEECH_TAB_LINKS));

  auto* adv = new QWidget(tabs);
  adv->setObjectName("204");
  auto* f = new QFormLayout(adv);
  folder_ = new CFolderEdit("1020", adv);
  folder_->SetText(Qs(settings.GetCompletion().DownloadDir));
  f->addRow(DlgText(IDS_DLG_FOLDER), folder_);
  // The callback keeps the address of the document's settings, so the settings must outlive this
  // dialog.
  category_ = new CCategoryPicker(doc_.Store(), [s = &settings] { return s->GetCompletion().DownloadDir; }, adv);
  f->addRow(DlgText(IDS_DLG_CATEGORY), category_);
  comment_ = new QLineEdit(adv);
  comment_->setObjectName("1023");
  f->addRow(DlgText(IDS_DLG_COMMENT), comment_);
  login_ = new CLoginBox(adv);
  login_->SetSiteSource([this] { return Ss(page_->text()); });
  f->addRow(login_);
  priority_ = new QComboBox(adv);
  priority_->setObjectName("1032");
  FillPriorityCombo(priority_);
  // Index 2 is "Priority 3", the middle of the five.
  priority_->setCurrentIndex(2);
  f->addRow(DlgText(IDS_DLG_PRIORITY), priority_);
  connections_ = new QSpinBox(adv);
  connections_->setObjectName("1031");
  connections_->setRange(1, 10);
  // The spin box clamps the stored value to its range: 16 shows as 10 and 0 as 1.
  connections_->setValue(static_cast<int>(settings.GetConnection().ConcurrentConnections));
  f->addRow(DlgText(IDS_DLG_CONNECTIONS), connections_);
  start_ = new CStartModeBox(adv);
  start_->SetMode(settings.GetGeneral().StartSetting);
  f->addRow(DlgText(IDS_OPT_START_LABEL), start_);
  tabs->addTab(adv, DlgText(IDS_LEECH_TAB_OPTIONS));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Any announced category replaces the folder text, including one typed by hand.
  connect(category_, &CCategoryPicker::chosen, this, [this](uint32_t, const QString& folder) { folder_->SetText(folder); });
  connect(harvest_, &QPushButton::clicked, this, &CNewLeechDownloadDlg::StartHarvest);
  // clicked, unlike toggled, comes only from the user, so setting the box in code starts no
  // harvest.
  connect(pictures_, &QCheckBox::clicked, this, &CNewLeechDownloadDlg::StartHarvest);
  connect(filter_, &QComboBox::currentIndexChanged, this, &CNewLeechDownloadDlg::FilterChanged);

  harvest::HarvestCallbacks callbacks;
  // On the harvest threads, under the runner's lock: queued copies only.
  callbacks.status = [this](uint32_t id) {
    // With the dialog as context the call runs on its thread, and Qt discards it if the dialog is
    // destroyed first.
    QMetaObject::invokeMethod(this, [this, id] { OnStatus(id); }, Qt::QueuedConnection);
  };
  callbacks.ended = [this](const harvest::HarvestResult& r) {
    // The result is copied into the queued call, because the reference need not last beyond the
    // callback.
    QMetaObject::invokeMethod(this, [this, r] { OnEnded(r); }, Qt::QueuedConnection);
  };
  runner_ = std::make_unique<harvest::CHarvestRunner>(std::move(callbacks));

  filter_->setCurrentIndex(harvest::FilterFromLinkType(in_.linkType));
  // Called directly because setCurrentIndex sends no signal when the index is already current, as
  // with filter 0 on a new box. Both the category and the folder depend on this first run.
  FilterChanged();
  RefreshOk();
  if (!in_.pageAddress.empty()) StartHarvest();
}

// done closes the runner when the dialog ends normally; this covers a dialog destroyed without
// having been closed.
CNewLeechDownloadDlg::~CNewLeechDownloadDlg() {
  if (runner_) runner_->Close();
}

// Old rows are dropped before the new harvest starts, so links of the previous page can never be
// added under the new one. Settings such as the proxy are read afresh at each start.
void CNewLeechDownloadDlg::StartHarvest() {
  if (!runner_) return;
  list_->clear();
  items_.clear();
  shown_.clear();
  harvest::HarvestRequest req;
  req.pageAddress = Ss(page_->text().trimmed());
  req.takePictures = pictures_->isChecked();
  req.proxy = protocols::ProxySettingsFromStore(doc_.Settings());
  req.answerTimeoutSec = in_.answerTimeoutSec;
  req.readTimeoutSec = in_.answerTimeoutSec;
  req.videoPeek = in_.videoPeek;
  // Counts the starts whose end has not arrived yet. If a second harvest replaces a running one
  // the count is 2; the cancelled end brings it to 1 and leaves the list alone, and the second end
  // brings it to 0 and fills the list.
  if (runner_->Start(req)) ++running_;
  RefreshOk();
}

void CNewLeechDownloadDlg::OnStatus(uint32_t id) {
  // A stopped harvest clears its status; the one that replaced it speaks for itself.
  if (id != 0) status_->setText(DlgText(id));
}

void CNewLeechDownloadDlg::OnEnded(const harvest::HarvestResult& r) {
  // done resets the count to 0, so an end still in the queue must not push it below that.
  if (running_ > 0) --running_;
  if (r.outcome != harvest::kHarvestCancelled && running_ == 0) {
    if (r.outcome == harvest::kHarvestDone) {
      items_ = r.items;
      if (!r.address.empty()) page_->setText(Qs(r.address));
    }
    // Runs after a failure too: StartHarvest emptied items_, so the list stays empty and OK stays
    // disabled.
    Rebuild();
  }
  RefreshOk();
  emit harvestFinished(r.outcome);
}

// Picks the category that goes with the filter by its displayed name, or with an empty name when
// the filter has none. Select then announces it, which also sets the folder field through the
// connection made in the constructor.
void CNewLeechDownloadDlg::FilterChanged() {
  const int filter = filter_->currentIndex();
  const uint32_t nameId = harvest::FilterCategoryNameId(filter);
  batch::CategoryChoice c = batch::ChooseCategoryByName(doc_.Store().GetCategories(),
                                                        nameId != 0 ? Ss(DlgText(nameId)) : std::string(),
                                                        doc_.Settings().GetCompletion().DownloadDir);
  category_->Select(c.categoryId);
  Rebuild();
}

// Rows are made anew and all checked, so a change of filter forgets what the user had unchecked.
// Row i must remain shown_[i], because accept pairs them by index; sorting the list would break
// that.
void CNewLeechDownloadDlg::Rebuild() {
  list_->clear();
  shown_ = harvest::FilterItems(items_, filter_->currentIndex());
  for (const harvest::LeechItem& it : shown_) AddCheckedRow(list_, it.name, it.address);
  RefreshOk();
}

// Needs no harvest under way and at least one row, whether or not it is checked.
void CNewLeechDownloadDlg::RefreshOk() { ok_->setEnabled(running_ == 0 && list_->topLevelItemCount() > 0); }

void CNewLeechDownloadDlg::accept() {
  // accept can be called without the OK button, so the button's state is tested again here.
  if (!ok_->isEnabled()) return;
  const std::string downloadDir = doc_.Settings().GetCompletion().DownloadDir;
  std::vector<app::AddDownloadFields> rows;
  for (int i = 0; i < list_->topLevelItemCount() && i < static_cast<int>(shown_.size()); ++i) {
    // With nothing checked, rows stays empty and the dialog still closes as accepted.
    if (list_->topLevelItem(i)->checkState(0) != Qt::Checked) continue;
    const harvest::LeechItem& item = shown_[static_cast<size_t>(i)];
    app::AddDownloadFields f;
    f.url = item.address;
    f.fileName = item.name;
    f.folder = Ss(folder_->Text());
    if (f.folder.empty()) f.folder = downloadDir;
    f.comment = Ss(comment_->text());
    // Uses the page address the dialog was opened with, not the edited field, because cookieText
    // came in together with it. Each row's own address is passed along, so the cookie is settled
    // row by row.
    f.cookieText = app::CookieForRow(in_.pageAddress, item.address, in_.cookieText);
    f.login = login_->Login();
    // CLoginBox returns its text even when unchecked, so name and password are taken only if login
    // is on.
    if (f.login) {
      f.userName = login_->UserName();
      f.password = login_->PasswordText();
    }
    f.connections = static_cast<uint32_t>(connections_->value());
    f.priority = static_cast<uint32_t>(priority_->currentIndex());
    f.categoryId = category_->Selected();
    f.startMode = static_cast<int32_t>(start_->Mode());
    rows.push_back(std::move(f));
  }
  // The harvest is shut down before the downloads are added, and done closes the runner once more
  // without a check for this.
  if (runner_) runner_->Close();
  outcome_ = app::AddDownloads(doc_, rows);
  ReportAddOutcome(this, outcome_);
  QDialog::accept();
}

// Accepting and rejecting both end here, so OK, Cancel and Escape all stop the harvest before the
// dialog closes.
void CNewLeechDownloadDlg::done(int r) {
  if (runner_) runner_->Close();
  running_ = 0;
  QDialog::done(r);
}

void CNewLeechDownloadDlg::keyPressEvent(QKeyEvent* e) {
  // Enter on the links page harvests; it never closes the dialog.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && linksPage_->isAncestorOf(focusWidget())) {
    StartHarvest();
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

// ---- the multi-address list

CMultiURLDialog::CMultiURLDialog(CSettingsStore& settings, const std::string& addresses, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(DlgText(IDS_DLG_MULTI_TITLE));
  auto* v = new QVBoxLayout(this);
  list_ = CheckedList("1164", this);
  // Rows appear in the order SplitMultiUrl returns them, all checked.
  for (const harvest::LeechItem& it : harvest::SplitMultiUrl(addresses)) AddCheckedRow(list_, it.name, it.address);
  v->addWidget(list_, 1);
  const GeneralSettings g = settings_.GetGeneral();
  customize_ = new QCheckBox(DlgText(IDS_OPT_CUSTOMIZE_ENTRY), this);
  customize_->setObjectName("1027");
  customize_->setChecked(g.CustomizeEntry != 0);
  v->addWidget(customize_);
  start_ = new CStartModeBox(this);
  start_->SetMode(g.StartSetting);
  v->addWidget(start_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Reads the buttons directly, so it still gives the chosen mode after the dialog has closed, as
// long as the object exists.
uint32_t CMultiURLDialog::StartMode() const { return start_->Mode(); }

void CMultiURLDialog::accept() {
  // Emptied first, so a repeated accept does not list the addresses twice.
  result_.clear();
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) result_.push_back(Ss(item->text(1)));
  }
  // Read again instead of keeping the constructor's copy, so other general settings changed while
  // the dialog was open are not overwritten. Only these two fields are replaced, and a cancelled
  // dialog saves nothing.
  GeneralSettings g = settings_.GetGeneral();
  g.CustomizeEntry = customize_->isChecked() ? 1 : 0;
  g.StartSetting = start_->Mode();
  settings_.SetGeneral(g);
  settings_.Save();
  QDialog::accept();
}

}  // namespace zvui
