/*
 * Supplies the texts, message boxes and small composite widgets that the adding dialogs are built
 * from. Messages and questions pass through two process-wide sinks, and while one is set its box
 * is not shown. CLoginBox and CStartModeBox keep their state in their controls alone, so the
 * getters read whatever the user sees at that moment.
 */
#include "ui/dialogs/DialogKit.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/StringTable.h"
#include "translations/StringIds.h"
#include "ui/dialogs/AccountDialogs.h"

namespace zvui {

namespace {
// Empty means the real boxes are used, and passing an empty function to a setter brings them back.
// Access is not locked, so set and use them on one thread.
MessageSink g_messages;
QuestionSink g_questions;
}  // namespace

void SetMessageSink(MessageSink sink) { g_messages = std::move(sink); }
void SetQuestionSink(QuestionSink sink) { g_questions = std::move(sink); }

void ShowMessage(QWidget* parent, const QString& text) {
  if (g_messages) {
    g_messages(text);
    return;
  }
  QMessageBox::warning(parent, parent != nullptr ? parent->window()->windowTitle() : QString(), text);
}

// Only Yes gives true; No, Cancel and closing the box all count as a refusal.
bool AskYesNo(QWidget* parent, const QString& text) {
  if (g_questions) return g_questions(text);
  return QMessageBox::question(parent, parent != nullptr ? parent->window()->windowTitle() : QString(), text,
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) == QMessageBox::Yes;
}

QString DlgText(uint32_t id) { return QString::fromStdString(ZvString(id)); }

// Cuts after the first line break: "Add a category\nAdd" gives "Add". A text without a break is
// returned whole.
QString CommandCaption(uint32_t id) {
  QString t = DlgText(id);
  int nl = t.indexOf('\n');
  return nl >= 0 ? t.mid(nl + 1) : t;
}

QString Qs(const std::string& s) { return QString::fromStdString(s); }
std::string Ss(const QString& s) { return s.toStdString(); }

// The parent owns the banner, but the caller still has to put it into a layout.
QWidget* MakeBanner(QWidget* parent, uint32_t titleId, uint32_t subtitleId) {
  auto* banner = new QWidget(parent);
  banner->setObjectName("banner");
  auto* v = new QVBoxLayout(banner);
  auto* title = new QLabel(DlgText(titleId), banner);
  title->setObjectName("1126");
  QFont f(DlgText(IDS_TITLE_FONT_FACE));
  f.setPointSize(10);
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  title->setAttribute(Qt::WA_TranslucentBackground);
  auto* sub = new QLabel(DlgText(subtitleId), banner);
  sub->setObjectName("1125");
  sub->setWordWrap(true);
  sub->setAttribute(Qt::WA_TranslucentBackground);
  v->addWidget(title);
  v->addWidget(sub);
  return banner;
}

// Index 0 is "Priority 1", index 4 is "Priority 5" and index 5 is no priority. Callers store the
// index itself, so the order of the entries is part of the saved value. Clearing first makes a
// second call harmless.
void FillPriorityCombo(QComboBox* box) {
  box->clear();
  for (int i = 1; i <= 5; ++i) box->addItem(DlgText(IDS_PRIORITY) + QStringLiteral(" %1").arg(i));
  box->addItem(DlgText(IDS_PRIORITY_NONE));
}

CFolderEdit::CFolderEdit(const QString& objectName, QWidget* parent) : QWidget(parent) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(objectName);
  auto* browse = new QPushButton(DlgText(IDS_OPT_BROWSE), this);
  browse->setObjectName(objectName + "_browse");
  h->addWidget(edit_, 1);
  h->addWidget(browse);
  connect(browse, &QPushButton::clicked, this, [this] {
    QString dir = QFileDialog::getExistingDirectory(this, QString(), edit_->text());
    // A cancelled folder dialog returns an empty string, and the typed text is then kept.
    if (!dir.isEmpty()) edit_->setText(dir);
  });
}

// Trimmed, so a field holding only blanks reads as empty and the caller's fallback folder applies.
QString CFolderEdit::Text() const { return edit_->text().trimmed(); }
void CFolderEdit::SetText(const QString& text) { edit_->setText(text); }

CLoginBox::CLoginBox(QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  needed_ = new QCheckBox(DlgText(IDS_DLG_LOGIN), this);
  needed_->setObjectName("1027");
  user_ = new QLineEdit(this);
  user_->setObjectName("1001");
  password_ = new QLineEdit(this);
  password_->setObjectName("1002");
  password_->setEchoMode(QLineEdit::Password);
  choose_ = new QPushButton(DlgText(IDS_DLG_CHOOSE_ACCOUNT), this);
  choose_->setObjectName("1004");
  form->addRow(needed_, choose_);
  form->addRow(DlgText(IDS_DLG_USER), user_);
  form->addRow(DlgText(IDS_DLG_PASSWORD), password_);
  connect(needed_, &QCheckBox::toggled, this, &CLoginBox::Refresh);
  connect(choose_, &QPushButton::clicked, this, &CLoginBox::Choose);
  // The check box starts unchecked and has sent no toggled signal yet, so the fields are disabled
  // by hand.
  Refresh();
}

void CLoginBox::Set(bool login, const std::string& user, const std::string& password) {
  needed_->setChecked(login);
  user_->setText(Qs(user));
  password_->setText(Qs(password));
  // toggled is sent only when the check state changes, so the enabled state is brought in line
  // here in either case.
  Refresh();
}

bool CLoginBox::Login() const { return needed_->isChecked(); }
// The typed text comes back even when the login box is unchecked, so callers ask Login first.
std::string CLoginBox::UserName() const { return Ss(user_->text()); }
std::string CLoginBox::PasswordText() const { return Ss(password_->text()); }

// Switching the login off only disables the fields; their text survives and returns when it is
// switched on again.
void CLoginBox::Refresh() {
  const bool on = needed_->isChecked();
  user_->setEnabled(on);
  password_->setEnabled(on);
  choose_->setEnabled(on);
}

void CLoginBox::Choose() {
  CChooseAccountDialog::Inputs in;
  // The source is asked each time the chooser opens, so the site follows the address as it stands
  // then.
  if (site_) in.site = site_();
  CChooseAccountDialog chooser(in, this);
  if (chooser.exec() != QDialog::Accepted) return;
  user_->setText(Qs(chooser.Result().userName));
  password_->setText(Qs(chooser.Result().password));
}

CStartModeBox::CStartModeBox(QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  const uint32_t texts[3] = {IDS_OPT_START_NOW, IDS_OPT_START_STOPPED, IDS_OPT_START_SCHEDULED};
  for (int i = 0; i < 3; ++i) {
    buttons_[i] = new QRadioButton(DlgText(texts[i]), this);
    buttons_[i]->setObjectName(QString::number(2018 + i));
    v->addWidget(buttons_[i]);
  }
}

// Mode 1 selects button 0 and mode 3 button 2; anything else, such as 0 or 7, selects button 1,
// which Mode reads back as 2.
void CStartModeBox::SetMode(uint32_t mode) {
  int i = mode == 1 ? 0 : mode == 3 ? 2 : 1;
  buttons_[i]->setChecked(true);
}

uint32_t CStartModeBox::Mode() const {
  for (int i = 0; i < 3; ++i) {
    if (buttons_[i]->isChecked()) return static_cast<uint32_t>(i + 1);
  }
  // Reached when no button is checked, as before the first SetMode.
  return 2;
}

}  // namespace zvui
