/*
 * Turns an address pattern with a number or letter range into a list of downloads and adds the
 * ticked ones. Every change in the pattern, range or naming fields ends in Regenerate(), which
 * reads all of these fields afresh and rebuilds the preview and both lists. On OK, accept() pairs
 * the rows of the address list with the stored preview by index, adds the shared options and
 * passes them on in one call. The two lists and the preview must therefore be rebuilt together and
 * keep the same order.
 */
#include "ui/dialogs/BatchDialog.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/ZelvoDoc.h"
#include "translations/StringIds.h"
#include "ui/dialogs/CategoryPicker.h"
#include "ui/dialogs/DialogKit.h"

namespace zvui {

namespace {

// The arrows beside a from/to field: they step the field's value.
class CStepper : public QAbstractSpinBox {
 public:
  // Holds no value of its own: it is narrowed to little more than its arrows, and each step goes
  // to the callback that owns the neighbouring text field.
  CStepper(std::function<void(int)> step, QWidget* parent) : QAbstractSpinBox(parent), step_(std::move(step)) {
    setFixedWidth(18);
  }
  void stepBy(int steps) override { step_(steps); }

 protected:
  // Both arrows stay enabled since the stepper knows no limits; Step() applies them.
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

 private:
  std::function<void(int)> step_;
};

// Keeps what a field of the kind may hold: digits, or lower-case letters.
QString Sanitized(const QString& text, batch::SeriesKind kind) {
  // For letters, "A1b" becomes "ab"; for numbers it becomes "1". Only the ASCII ranges pass, so
  // digits and letters of other scripts are dropped.
  QString out;
  for (QChar c : text) {
    if (kind == batch::SeriesKind::Numbers) {
      if (c >= '0' && c <= '9') out += c;
    } else {
      QChar l = c.toLower();
      if (l >= 'a' && l <= 'z') out += l;
    }
  }
  // The length limit is applied after filtering, so dropped characters do not use up room.
  return out.left(static_cast<int>(batch::kMaxValueChars));
}

// A text that does not parse counts as 0, so callers get a number even while a field is half
// typed.
uint32_t ValueOf(const QLineEdit* e, batch::SeriesKind kind) {
  auto v = batch::ParseSeriesValue(kind, e->text().toStdString());
  return v ? *v : 0;
}

}  // namespace

// Silent when nothing failed; otherwise the count replaces the %u placeholder of the translated
// text.
void ReportAddOutcome(QWidget* parent, const app::AddManyOutcome& outcome) {
  if (outcome.failed == 0) return;
  QString text = DlgText(IDS_DLG_ROWS_FAILED);
  text.replace(QStringLiteral("%u"), QString::number(outcome.failed));
  ShowMessage(parent, text);
}

CNewBatchDialog::CNewBatchDialog(CZelvoDoc& doc, QWidget* parent) : QDialog(parent), doc_(doc) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(DlgText(IDS_DLG_BATCH_TITLE));
  CSettingsStore& settings = doc_.Settings();
  auto* v = new QVBoxLayout(this);
  v->addWidget(MakeBanner(this, IDS_DLG_BATCH_TITLE, IDS_DLG_BATCH_SUBTITLE));
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("1140");
  v->addWidget(tabs_);

  // Address pattern.
  auto* p1 = new QWidget(tabs_);
  p1->setObjectName("182");
  auto* f1 = new QFormLayout(p1);
  pattern_ = new QLineEdit(p1);
  pattern_->setObjectName("1018");
  f1->addRow(DlgText(IDS_DLG_BATCH_PATTERN), pattern_);
  numbers_ = new QRadioButton(DlgText(IDS_DLG_NUMBERS), p1);
  numbers_->setObjectName("1144");
  // Radio buttons exclude each other within one parent, so this pair and the one on the file name
  // page work independently.
  numbers_->setChecked(true);
  letters_ = new QRadioButton(DlgText(IDS_DLG_LETTERS), p1);
  letters_->setObjectName("1145");
  auto* kindRow = new QHBoxLayout;
  kindRow->addWidget(numbers_);
  kindRow->addWidget(letters_);
  f1->addRow(kindRow);
  from_ = new QLineEdit("1", p1);
  from_->setObjectName("1146");
  to_ = new QLineEdit("1", p1);
  to_->setObjectName("1148");
  auto* fromStep = new CStepper([this](int s) { StepFrom(s); }, p1);
  fromStep->setObjectName("1147");
  auto* toStep = new CStepper([this](int s) { StepTo(s); }, p1);
  toStep->setObjectName("1149");
  auto* rangeRow = new QHBoxLayout;
  rangeRow->addWidget(new QLabel(DlgText(IDS_DLG_FROM), p1));
  rangeRow->addWidget(from_);
  rangeRow->addWidget(fromStep);
  rangeRow->addWidget(new QLabel(DlgText(IDS_DLG_TO), p1));
  rangeRow->addWidget(to_);
  rangeRow->addWidget(toStep);
  f1->addRow(rangeRow);
  comment_ = new QLineEdit(p1);
  comment_->setObjectName("1023");
  f1->addRow(DlgText(IDS_DLG_COMMENT), comment_);
  // The picker gets a function rather than a folder, so it sees the download directory as it is
  // when it asks. The settings object must outlive the picker.
  category_ = new CCategoryPicker(doc_.Store(), [s = &settings] { return s->GetCompletion().DownloadDir; }, p1);
  f1->addRow(DlgText(IDS_DLG_CATEGORY), category_);
  tabs_->addTab(p1, DlgText(IDS_BATCH_TAB_ADDRESSES));

  // File names.
  auto* p2 = new QWidget(tabs_);
  p2->setObjectName("183");
  auto* f2 = new QFormLayout(p2);
  namePattern_ = new QLineEdit(p2);
  namePattern_->setObjectName("1019");
  f2->addRow(DlgText(IDS_DLG_NAME_PATTERN), namePattern_);
  nameNumbers_ = new QRadioButton(DlgText(IDS_DLG_NUMBERS), p2);
  nameNumbers_->setObjectName("1198");
  nameNumbers_->setChecked(true);
  nameLetters_ = new QRadioButton(DlgText(IDS_DLG_LETTERS), p2);
  nameLetters_->setObjectName("1199");
  auto* nameKindRow = new QHBoxLayout;
  nameKindRow->addWidget(nameNumbers_);
  nameKindRow->addWidget(nameLetters_);
  f2->addRow(nameKindRow);
  firstName_ = new QLineEdit("1", p2);
  firstName_->setObjectName("1162");
  lastName_ = new QLineEdit(p2);
  lastName_->setObjectName("1163");
  lastName_->setReadOnly(true);
  f2->addRow(DlgText(IDS_DLG_FIRST_NAME), firstName_);
  f2->addRow(DlgText(IDS_DLG_LAST_NAME), lastName_);
  tabs_->addTab(p2, DlgText(IDS_BATCH_TAB_NAMES));

  // Options.
  auto* p3 = new QWidget(tabs_);
  p3->setObjectName("184");
  auto* f3 = new QFormLayout(p3);
  folder_ = new CFolderEdit("1020", p3);
  folder_->SetText(Qs(settings.GetCompletion().DownloadDir));
  f3->addRow(DlgText(IDS_DLG_FOLDER), folder_);
  login_ = new CLoginBox(p3);
  // The login box reads the pattern when it needs a site, so it follows later edits without a
  // connection.
  login_->SetSiteSource([this] { return Ss(pattern_->text()); });
  f3->addRow(login_);
  connections_ = new QSpinBox(p3);
  connections_->setObjectName("1031");
  connections_->setRange(1, 10);
  // The spin box clamps to its range: a stored value of 16 shows as 10, and 0 shows as 1.
  connections_->setValue(static_cast<int>(settings.GetConnection().ConcurrentConnections));
  f3->addRow(DlgText(IDS_DLG_CONNECTIONS), connections_);
  priority_ = new QComboBox(p3);
  priority_->setObjectName("1032");
  FillPriorityCombo(priority_);
  // accept() stores the combo index itself as the priority, so the order of the entries carries
  // meaning.
  priority_->setCurrentIndex(2);
  f3->addRow(DlgText(IDS_DLG_PRIORITY), priority_);
  start_ = new CStartModeBox(p3);
  start_->SetMode(settings.GetGeneral().StartSetting);
  f3->addRow(DlgText(IDS_OPT_START_LABEL), start_);
  tabs_->addTab(p3, DlgText(IDS_BATCH_TAB_OPTIONS));

  // The preview.
  auto* lists = new QHBoxLayout;
  addresses_ = new QTreeWidget(this);
  addresses_->setObjectName("1158");
  addresses_->setRootIsDecorated(false);
  addresses_->setHeaderLabels({DlgText(IDS_BATCH_COL_ADDRESS)});
  names_ = new QTreeWidget(this);
  names_->setObjectName("1159");
  names_->setRootIsDecorated(false);
  names_->setHeaderLabels({DlgText(IDS_BATCH_COL_FILE_NAME), DlgText(IDS_BATCH_COL_NEW_NAME)});
  lists->addWidget(addresses_, 2);
  lists->addWidget(names_, 1);
  v->addLayout(lists, 1);
  cut_ = new QLabel(this);
  cut_->setObjectName("previewCut");
  cut_->setWordWrap(true);
  cut_->hide();
  v->addWidget(cut_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Choosing a category replaces the folder, including one the user typed.
  connect(category_, &CCategoryPicker::chosen, this, [this](uint32_t, const QString& folder) { folder_->SetText(folder); });
  connect(pattern_, &QLineEdit::textChanged, this, &CNewBatchDialog::Regenerate);
  // Watching one of the two buttons is enough, as it toggles whenever the choice changes in either
  // direction.
  connect(numbers_, &QRadioButton::toggled, this, &CNewBatchDialog::KindChanged);
  // These two listen to textEdited, which setText() does not emit. FieldEdited() can thus rewrite
  // either field without calling itself.
  connect(from_, &QLineEdit::textEdited, this, [this] { FieldEdited(from_, true); });
  connect(to_, &QLineEdit::textEdited, this, [this] { FieldEdited(to_, false); });
  connect(namePattern_, &QLineEdit::textChanged, this, &CNewBatchDialog::Regenerate);
  connect(nameNumbers_, &QRadioButton::toggled, this, [this] {
    // The old value belongs to the other alphabet, so the field restarts at the first value of the
    // new kind.
    firstName_->setText(NameKind() == batch::SeriesKind::Numbers ? "1" : "a");
    Regenerate();
  });
  connect(firstName_, &QLineEdit::textEdited, this, [this] {
    // Read before setText(), which moves the caret to the end. Typing x between the digits of 12
    // gives "1x2" with the caret at 2; the cleaned "12" gets it back at 1.
    int pos = firstName_->cursorPosition();
    QString clean = Sanitized(firstName_->text(), NameKind());
    if (clean != firstName_->text()) {
      firstName_->setText(clean);
      firstName_->setCursorPosition(std::max(0, std::min(pos - 1, static_cast<int>(clean.size()))));
    }
    Regenerate();
  });
  // Fills the preview once, now that every field it reads exists.
  Regenerate();
}

batch::SeriesKind CNewBatchDialog::Kind() const {
  return letters_->isChecked() ? batch::SeriesKind::Letters : batch::SeriesKind::Numbers;
}

batch::SeriesKind CNewBatchDialog::NameKind() const {
  return nameLetters_->isChecked() ? batch::SeriesKind::Letters : batch::SeriesKind::Numbers;
}

// Both ends restart together, giving a range of one. Setting the texts triggers no edit handler,
// so the preview is rebuilt here, once and after both are changed.
void CNewBatchDialog::KindChanged() {
  const QString start = Kind() == batch::SeriesKind::Numbers ? "1" : "a";
  from_->setText(start);
  to_->setText(start);
  Regenerate();
}

// Cleans the edited field, lets the range rules adjust the other end, then rebuilds the preview.
// isFrom tells which end was edited and so which one may be moved.
void CNewBatchDialog::FieldEdited(QLineEdit* field, bool isFrom) {
  int pos = field->cursorPosition();
  QString clean = Sanitized(field->text(), Kind());
  if (clean != field->text()) {
    field->setText(clean);
    // The caret steps back over the character that was taken out.
    field->setCursorPosition(std::max(0, std::min(pos - 1, static_cast<int>(clean.size()))));
  }
  // An emptied field is usually about to be retyped, so the other end is not moved to match it.
  if (!clean.isEmpty()) {
    uint32_t from = ValueOf(from_, Kind()), to = ValueOf(to_, Kind());
    if (isFrom) {
      batch::AfterFromEdited(from, to);
      // The other field is rewritten only when its value really changed; otherwise its text stays
      // as typed.
      if (to != ValueOf(to_, Kind())) to_->setText(Qs(batch::SeriesText(Kind(), to)));
    } else {
      batch::AfterToEdited(from, to);
      if (from != ValueOf(from_, Kind())) from_->setText(Qs(batch::SeriesText(Kind(), from)));
    }
  }
  Regenerate();
}

void CNewBatchDialog::StepFrom(int steps) { Step(from_, true, steps); }
void CNewBatchDialog::StepTo(int steps) { Step(to_, false, steps); }

// Arrow steps take the same path as typing, so both ends are kept consistent by the same rules.
void CNewBatchDialog::Step(QLineEdit* field, bool isFrom, int steps) {
  // The sum is signed and wider than the value: 0 with a step of -1 gives -1 and is raised to 0,
  // where unsigned arithmetic would wrap to a huge number.
  int64_t value = static_cast<int64_t>(ValueOf(field, Kind())) + steps;
  if (value < 0) value = 0;
  std::string text = batch::SeriesText(Kind(), static_cast<uint32_t>(value));
  // A value too long for the field is refused as a whole; cutting it would produce a different
  // value.
  if (text.size() > batch::kMaxValueChars) return;
  field->setText(Qs(text));
  // Setting the text does not count as an edit, so the follow-up is called directly.
  FieldEdited(field, isFrom);
}

// Can be called at any time after construction and as often as needed, since it keeps nothing from
// the last run but the pattern.
void CNewBatchDialog::Regenerate() {
  const std::string pattern = Ss(pattern_->text());
  // Only a changed address pattern resets the name pattern to its file name part. Changes
  // elsewhere keep what the user typed there.
  if (pattern != lastPattern_) {
    lastPattern_ = pattern;
    // The name pattern field also triggers this method; blocking its signals prevents a nested run
    // in the middle of this one.
    namePattern_->blockSignals(true);
    namePattern_->setText(Qs(batch::FileNamePart(pattern)));
    namePattern_->blockSignals(false);
  }
  batch::BatchSettings s;
  s.pattern = pattern;
  s.kind = Kind();
  s.from = ValueOf(from_, Kind());
  s.to = ValueOf(to_, Kind());
  s.name_pattern = Ss(namePattern_->text());
  s.name_kind = NameKind();
  s.first_name = ValueOf(firstName_, NameKind());
  // Kept as a member because accept() builds the downloads from these rows, not from the texts in
  // the lists.
  preview_ = batch::GeneratePreview(s);
  lastName_->setText(Qs(batch::SeriesText(NameKind(), preview_.last_name)));
  addresses_->clear();
  names_->clear();
  QList<QTreeWidgetItem*> rows, nameRows;
  rows.reserve(static_cast<int>(preview_.rows.size()));
  for (const batch::BatchRow& r : preview_.rows) {
    auto* item = new QTreeWidgetItem({Qs(r.address)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Each rebuild ticks every row again, so rows the user unticked return to the selection after
    // any later change.
    item->setCheckState(0, Qt::Checked);
    rows.append(item);
    nameRows.append(new QTreeWidgetItem({Qs(r.file_name), Qs(r.new_name)}));
  }
  // The rows are collected first and inserted in one go, which spares the views an update per row.
  // The lists own the items from here on.
  addresses_->addTopLevelItems(rows);
  names_->addTopLevelItems(nameRows);
  if (preview_.truncated) {
    QString text = DlgText(IDS_DLG_PREVIEW_CUT);
    // The number shown is how many rows the shortened preview holds, not how many the full range
    // would give.
    text.replace(QStringLiteral("%u"), QString::number(preview_.rows.size()));
    cut_->setText(text);
    cut_->show();
  } else {
    cut_->hide();
  }
}

// Checks the scheme of the pattern itself, which stands for all generated addresses. On refusal
// nothing is added and the dialog stays open.
void CNewBatchDialog::accept() {
  if (!app::HasDownloadScheme(Ss(pattern_->text()))) {
    ShowMessage(this, DlgText(app::kIdsBadScheme));
    return;
  }
  CSettingsStore& settings = doc_.Settings();
  const std::string downloadDir = settings.GetCompletion().DownloadDir;
  std::vector<app::AddDownloadFields> rows;
  // The index serves both the list and the preview, so the loop stops at the shorter of the two.
  for (int i = 0; i < addresses_->topLevelItemCount() && i < static_cast<int>(preview_.rows.size()); ++i) {
    if (addresses_->topLevelItem(i)->checkState(0) != Qt::Checked) continue;
    const batch::BatchRow& r = preview_.rows[static_cast<size_t>(i)];
    app::AddDownloadFields f;
    f.url = r.address;
    // The new name wins when there is one; otherwise the name from the address is used.
    f.fileName = r.new_name.empty() ? r.file_name : r.new_name;
    f.folder = Ss(folder_->Text());
    // An emptied folder field means the download directory from the settings.
    if (f.folder.empty()) f.folder = downloadDir;
    f.comment = Ss(comment_->text());
    f.categoryId = category_->Selected();
    f.connections = static_cast<uint32_t>(connections_->value());
    f.priority = static_cast<uint32_t>(priority_->currentIndex());
    f.login = login_->Login();
    // Without the login tick, the user name and password stay empty even if something was typed
    // there.
    if (f.login) {
      f.userName = login_->UserName();
      f.password = login_->PasswordText();
    }
    f.startMode = static_cast<int32_t>(start_->Mode());
    rows.push_back(std::move(f));
  }
  // All rows go in one call. The dialog closes even when some of them failed: the count is
  // reported first, and the outcome is kept in the member.
  outcome_ = app::AddDownloads(doc_, rows);
  ReportAddOutcome(this, outcome_);
  QDialog::accept();
}

}  // namespace zvui
