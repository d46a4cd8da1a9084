// Pieces the adding dialogs share: texts by id, the banner, the priority
// entries, the folder field with its browse button, the login group and the
// start-mode buttons. Every control carries its numeric id as object name.
#pragma once

#include <QComboBox>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zvui {

QString DlgText(uint32_t id);
// A command's short caption (the tooltip part of its "prompt\ntooltip" text).
QString CommandCaption(uint32_t id);
QString Qs(const std::string& s);
std::string Ss(const QString& s);

// Messages of the dialogs: a warning box, or the sink a test installs.
using MessageSink = std::function<void(const QString& text)>;
void SetMessageSink(MessageSink sink);
void ShowMessage(QWidget* parent, const QString& text);
// Yes/No questions: a box, or the answerer a test installs (true = Yes).
using QuestionSink = std::function<bool(const QString& text)>;
void SetQuestionSink(QuestionSink sink);
bool AskYesNo(QWidget* parent, const QString& text);

// Statics 1125 (subtitle) and 1126 (title, in the face named by string 283,
// 10 points, semi-bold) on a plain banner.
QWidget* MakeBanner(QWidget* parent, uint32_t titleId, uint32_t subtitleId);

// The six priority entries: "Priority 1" .. "Priority 5", then "No priority".
void FillPriorityCombo(QComboBox* box);

// A folder text with a browse button (folder mode).
class CFolderEdit : public QWidget {
  Q_OBJECT
 public:
  CFolderEdit(const QString& objectName, QWidget* parent = nullptr);
  QLineEdit* Edit() const { return edit_; }
  QString Text() const;
  void SetText(const QString& text);

 private:
  QLineEdit* edit_;
};

// Login needed (1027) enabling user name (1001), password (1002) and the
// saved-login picker (1004). The picker runs the account chooser.
class CLoginBox : public QWidget {
  Q_OBJECT
 public:
  explicit CLoginBox(QWidget* parent = nullptr);
  QCheckBox* Needed() const { return needed_; }
  QLineEdit* User() const { return user_; }
  QLineEdit* Password() const { return password_; }
  void Set(bool login, const std::string& user, const std::string& password);
  bool Login() const;
  std::string UserName() const;
  std::string PasswordText() const;
  void Refresh();
  // The site the chooser offers first (the address's).
  void SetSiteSource(std::function<std::string()> site) { site_ = std::move(site); }

 private:
  void Choose();
  QCheckBox* needed_;
  QLineEdit* user_;
  QLineEdit* password_;
  QPushButton* choose_;
  std::function<std::string()> site_;
};

// Start mode buttons 2018, 2019, 2020 (modes 1, 2, 3; anything else selects 2).
class CStartModeBox : public QWidget {
  Q_OBJECT
 public:
  explicit CStartModeBox(QWidget* parent = nullptr);
  void SetMode(uint32_t mode);
  uint32_t Mode() const;

 private:
  QRadioButton* buttons_[3];
};

}  // namespace zvui
