/*
 * Lets the user keep one login per site and pick one for a download. The list widget owns the flow
 * of changes: it opens the editor, hands the result to the account rules, rebuilds its rows from
 * the table and selects the affected site again. The chooser wraps that list and copies the
 * selected account out of the table when it is taken. The login question opens the chooser and
 * puts the choice into its own fields, which its caller reads afterwards. Rows are matched to
 * accounts by the site text in column 0, not by row number.
 */
#include "ui/dialogs/AccountDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "translations/StringIds.h"
#include "ui/dialogs/DialogKit.h"

namespace zvui {

// ---- the editor

CAccountDialog::CAccountDialog(bool editMode, const protocols::SiteAccount& values, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(DlgText(editMode ? IDS_ACCOUNT_EDIT_TITLE : IDS_ACCOUNT_ADD_TITLE));
  auto* form = new QFormLayout(this);
  site_ = new QLineEdit(Qs(values.accountName), this);
  site_->setObjectName("1000");
  user_ = new QLineEdit(Qs(values.userName), this);
  user_->setObjectName("1001");
  password_ = new QLineEdit(Qs(values.password), this);
  password_->setObjectName("1002");
  password_->setEchoMode(QLineEdit::Password);
  form->addRow(DlgText(IDS_DLG_ACCOUNT_SITE), site_);
  form->addRow(DlgText(IDS_DLG_USER), user_);
  form->addRow(DlgText(IDS_DLG_PASSWORD), password_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  for (QLineEdit* e : {site_, user_, password_}) connect(e, &QLineEdit::textChanged, this, &CAccountDialog::Refresh);
  // The initial texts were set before the connections existed, so the state of OK has to be worked
  // out once by hand.
  Refresh();
}

// Runs on each text change. OK needs all three texts; a lone space counts as text here, since
// nothing is trimmed.
void CAccountDialog::Refresh() {
  ok_->setEnabled(!site_->text().isEmpty() && !user_->text().isEmpty() && !password_->text().isEmpty());
}

protocols::SiteAccount CAccountDialog::Values() const {
  protocols::SiteAccount a;
  a.accountName = Ss(site_->text());
  a.userName = Ss(user_->text());
  a.password = Ss(password_->text());
  return a;
}

// The site is checked on a copy, so a refused one stays in the field exactly as typed and the
// dialog stays open. An accepted one is written back, which is why Values() must be read after the
// dialog was accepted to get the normalised site.
void CAccountDialog::accept() {
  // accept() can be reached without a click on OK, so the rule of three filled fields is enforced
  // here too.
  if (!ok_->isEnabled()) return;
  std::string site = Ss(site_->text());
  if (app::NormalizeAccountSite(site) != 0) {
    ShowMessage(this, DlgText(app::kIdsAccountBadSite));
    return;
  }
  site_->setText(Qs(site));
  QDialog::accept();
}

// ---- the list

CAccountList::CAccountList(const QString& listId, const int widths[3], app::AccountStore store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  list_ = new QTreeWidget(this);
  list_->setObjectName(listId);
  list_->setRootIsDecorated(false);
  // SelectedSite() and Remove() look at the first selected item only, so no more than one row may
  // be selected.
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setHeaderLabels({DlgText(IDS_ACCOUNT_COL_SITE), DlgText(IDS_ACCOUNT_COL_USER),
                          DlgText(IDS_ACCOUNT_COL_PASSWORD)});
  // Dragging a header changes only the visual order. The logical columns stay put, so text(0) is
  // still the site.
  list_->header()->setSectionsMovable(true);
  for (int i = 0; i < 3; ++i) list_->setColumnWidth(i, widths[i]);
  v->addWidget(list_, 1);
  auto* row = new QHBoxLayout;
  auto* add = new QPushButton(DlgText(IDS_DLG_ACCOUNT_ADD), this);
  add->setObjectName("1007");
  edit_ = new QPushButton(DlgText(IDS_DLG_ACCOUNT_EDIT), this);
  edit_->setObjectName("1004");
  remove_ = new QPushButton(DlgText(IDS_DLG_ACCOUNT_REMOVE), this);
  remove_->setObjectName("1008");
  for (QPushButton* b : {add, edit_, remove_}) {
    // Buttons in a dialog are auto-default unless told otherwise; without this, Return could open
    // the editor or remove an account instead of pressing the dialog's OK.
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  row->addStretch(1);
  v->addLayout(row);
  connect(add, &QPushButton::clicked, this, &CAccountList::Add);
  connect(edit_, &QPushButton::clicked, this, &CAccountList::Edit);
  connect(remove_, &QPushButton::clicked, this, &CAccountList::Remove);
  // One place turns the selection into button states and passes it on, so the surrounding dialog
  // can enable its own OK in step with Edit and Remove.
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
    const bool on = !list_->selectedItems().isEmpty();
    edit_->setEnabled(on);
    remove_->setEnabled(on);
    emit selectionChanged(on);
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { emit rowActivated(); });
  // This first fill emits selectionChanged(false) before an owner can have connected to it, so an
  // owner must set its own starting state.
  Fill();
}

// Rebuilds all rows from the table and leaves nothing selected. Item pointers taken earlier are
// dead afterwards, and callers that want a selection must set it again.
void CAccountList::Fill() {
  list_->clear();
  protocols::CSiteAccounts& table = store_.Table();
  const uint32_t n = table.AccountCount();
  for (uint32_t i = 0; i < n; ++i) {
    protocols::SiteAccount a;
    // An index the table does not deliver is skipped, so a row's position may differ from its
    // table index.
    if (!table.AccountAt(i, a)) continue;
    // Passing the list as parent both appends the row and gives the list ownership. The password
    // column gets the same constant for every account, so it does not even reveal a length.
    auto* item = new QTreeWidgetItem(list_, {Qs(a.accountName), Qs(a.userName), QString::fromLatin1(app::kHiddenPassword)});
    (void)item;
  }
  // The cleared state is set and announced explicitly instead of relying on the view to signal
  // that its selection went away with the rows.
  edit_->setEnabled(false);
  remove_->setEnabled(false);
  emit selectionChanged(false);
}

std::string CAccountList::SelectedSite() const {
  auto items = list_->selectedItems();
  return items.isEmpty() ? std::string() : Ss(items.first()->text(0));
}

// Compares the whole text, case included, so the normalised site is expected. When no row matches,
// the selection is left alone.
void CAccountList::SelectSite(const std::string& site) {
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    if (Ss(item->text(0)) == site) {
      list_->setCurrentItem(item);
      item->setSelected(true);
      return;
    }
  }
}

// Only a failed save is reported. It is called after the list was refilled, so the message appears
// over the current table contents.
void CAccountList::Report(app::AccountChange change) {
  if (change == app::AccountChange::kSaveFailed) ShowMessage(this, DlgText(IDS_DLG_ACCOUNT_SAVE_FAILED));
}

// Starts from the presets and loops until the account is added or the editor is cancelled. Each
// round builds a new editor from the values of the last one, so a refusal costs the user no
// typing.
void CAccountList::Add() {
  protocols::SiteAccount values = presets_;
  for (;;) {
    CAccountDialog editor(false, values, this);
    if (editor.exec() != QDialog::Accepted) return;
    values = editor.Values();
    app::AccountChange c = app::AddSiteAccount(store_, values);
    if (c == app::AccountChange::kExists) {
      // The site has an account: the editor opens again with what was typed.
      ShowMessage(this, DlgText(app::kIdsAccountExists));
      continue;
    }
    Fill();
    SelectSite(values.accountName);
    Report(c);
    return;
  }
}

// The site selected at the start stays the key through all rounds, even when the user types
// another one. Changing a.example to b.example therefore asks to edit a.example with values that
// name b.example, and the row selected afterwards is b.example.
void CAccountList::Edit() {
  const std::string oldSite = SelectedSite();
  protocols::SiteAccount values;
  if (!oldSite.empty()) store_.Table().FindAccount(oldSite, values);
  for (;;) {
    CAccountDialog editor(true, values, this);
    if (editor.exec() != QDialog::Accepted) return;
    values = editor.Values();
    // As a public slot this can run with no row selected. The editor then starts with empty values
    // and the typed site serves as the key.
    app::AccountChange c = app::EditSiteAccount(store_, oldSite.empty() ? values.accountName : oldSite, values);
    if (c == app::AccountChange::kExists) {
      ShowMessage(this, DlgText(app::kIdsAccountExists));
      continue;
    }
    Fill();
    SelectSite(values.accountName);
    Report(c);
    return;
  }
}

void CAccountList::Remove() {
  auto items = list_->selectedItems();
  if (items.isEmpty()) return;
  // The row number and the site must be read before Fill(), which deletes the items they come
  // from.
  const int row = list_->indexOfTopLevelItem(items.first());
  app::AccountChange c = app::RemoveSiteAccount(store_, Ss(items.first()->text(0)));
  Fill();
  list_->setFocus();
  const int count = list_->topLevelItemCount();
  if (count > 0) {
    // The selection moves to the row above the removed one, or stays at the top. Removing index 3
    // of 5 leaves 4 rows and selects min(2, 3) = 2; removing index 0 selects the new index 0. The
    // upper bound keeps the index inside the refilled list.
    QTreeWidgetItem* item = list_->topLevelItem(row > 0 ? std::min(row - 1, count - 1) : 0);
    list_->setCurrentItem(item);
    item->setSelected(true);
  }
  Report(c);
}

// ---- the chooser

CChooseAccountDialog::CChooseAccountDialog(Inputs in, QWidget* parent) : QDialog(parent), in_(std::move(in)) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(DlgText(IDS_DLG_CHOOSER_TITLE));
  auto* v = new QVBoxLayout(this);
  const int widths[3] = {184, 140, 80};
  accounts_ = new CAccountList("1006", widths, in_.store, this);
  protocols::SiteAccount presets;
  presets.accountName = in_.site;
  presets.userName = in_.userName;
  presets.password = in_.password;
  accounts_->SetAddPresets(presets);
  v->addWidget(accounts_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName("1");
  // The list has already sent its first selectionChanged(false) from its constructor, before the
  // connection below exists, so OK is disabled by hand.
  ok_->setEnabled(false);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(accounts_, &CAccountList::selectionChanged, ok_, &QWidget::setEnabled);
  // A double click takes the row and closes at once, but only when the account has a user name; OK
  // has no such condition. The base accept() is called directly because Take() has already run.
  connect(accounts_, &CAccountList::rowActivated, this, [this] {
    if (Take() && !result_.userName.empty()) QDialog::accept();
  });
  // The site's own account, when there is one, is offered first.
  if (!in_.site.empty()) {
    // Normalised on a copy, since the rows hold normalised sites and only an exact match is looked
    // for. A site that cannot be normalised selects nothing. This must follow the connections,
    // because selecting the row is what enables OK.
    std::string site = in_.site;
    if (app::NormalizeAccountSite(site) == 0) {
      QList<QTreeWidgetItem*> found = accounts_->List()->findItems(Qs(site), Qt::MatchExactly, 0);
      if (!found.isEmpty()) found.first()->setSelected(true);
    }
  }
  // The delay lets the chooser start its own event loop and appear before the editor opens on top
  // of it. With the list as context object, the call is dropped if the list is destroyed first.
  if (in_.addFirst) QTimer::singleShot(50, accounts_, &CAccountList::Add);
}

// Looks the account up at the moment of taking. On false the earlier result is unchanged; this
// happens with no selection or when the table no longer has the site.
bool CChooseAccountDialog::Take() {
  const std::string site = accounts_->SelectedSite();
  protocols::SiteAccount a;
  if (site.empty() || !accounts_->Store().Table().FindAccount(site, a)) return false;
  result_.userName = a.userName;
  result_.password = a.password;
  return true;
}

void CChooseAccountDialog::accept() {
  if (!Take()) return;
  QDialog::accept();
}

// ---- the login question

CAuthRequiredDialog::CAuthRequiredDialog(Inputs in, QWidget* parent) : QDialog(parent), in_(std::move(in)) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(DlgText(IDS_DLG_AUTH_TITLE));
  auto* v = new QVBoxLayout(this);
  auto* text = new QLabel(DlgText(IDS_DLG_AUTH_TEXT), this);
  text->setWordWrap(true);
  v->addWidget(text);
  auto* form = new QFormLayout;
  v->addLayout(form);
  auto* site = new QLabel(Qs(in_.site), this);
  site->setObjectName("244");
  // Plain text is forced because a label otherwise guesses the format, and a site or file name
  // that looks like markup would be rendered instead of shown as it is.
  site->setTextFormat(Qt::PlainText);
  auto* file = new QLabel(Qs(in_.fileName), this);
  file->setObjectName("1098");
  file->setTextFormat(Qt::PlainText);
  form->addRow(DlgText(IDS_DLG_ACCOUNT_SITE), site);
  form->addRow(DlgText(IDS_DLG_FILE), file);
  user_ = new QLineEdit(Qs(in_.userName), this);
  user_->setObjectName("1001");
  password_ = new QLineEdit(Qs(in_.password), this);
  password_->setObjectName("1002");
  password_->setEchoMode(QLineEdit::Password);
  form->addRow(DlgText(IDS_DLG_USER), user_);
  form->addRow(DlgText(IDS_DLG_PASSWORD), password_);
  auto* row = new QHBoxLayout;
  auto* choose = new QPushButton(DlgText(IDS_DLG_AUTH_CHOOSE), this);
  choose->setObjectName("245");
  auto* keep = new QPushButton(DlgText(IDS_DLG_AUTH_KEEP), this);
  keep->setObjectName("246");
  for (QPushButton* b : {choose, keep}) {
    // Keeps Return in the text fields for OK rather than for choosing or keeping an account.
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  v->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(choose, &QPushButton::clicked, this, [this] { Choose(false); });
  connect(keep, &QPushButton::clicked, this, [this] { Choose(true); });
}

// Both read the fields as they are now, whether typed or filled in by the chooser.
std::string CAuthRequiredDialog::UserName() const { return Ss(user_->text()); }
std::string CAuthRequiredDialog::Password() const { return Ss(password_->text()); }

// With keep set, the typed login becomes the preset of a new account and the chooser opens the
// editor straight away; otherwise the chooser only offers the saved ones. Cancelling the chooser
// leaves both fields untouched, though accounts added in it stay in the table.
void CAuthRequiredDialog::Choose(bool keep) {
  CChooseAccountDialog::Inputs in;
  in.site = in_.site;
  in.store = in_.store;
  if (keep) {
    in.userName = UserName();
    in.password = Password();
    in.addFirst = true;
  }
  CChooseAccountDialog chooser(in, this);
  if (chooser.exec() != QDialog::Accepted) return;
  user_->setText(Qs(chooser.Result().userName));
  password_->setText(Qs(chooser.Result().password));
}

}  // namespace zvui
