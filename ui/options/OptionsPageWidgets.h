// The ten pages of the options dialog, one class each (each in its own .cpp).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <array>
#include <functional>

#include "ui/options/OptionsPage.h"

// The pages hold these only as pointers, so forward declarations are enough here; a .cpp that
// creates or calls one needs Qt's own header.
class QDateEdit;
class QTimeEdit;
class QDateTimeEdit;

namespace zvui {

class CGeneralOptionsDialog : public COptionsPage {
 public:
  explicit CGeneralOptionsDialog(QWidget* parent = nullptr);
  void Load(const OptionsPages& p) override;
  void Store(OptionsPages& p) override;

 private:
  void UpdateEnabled();
  // The braces make each slot null before the constructor body runs.
  std::array<QCheckBox*, 18> checks_{};
  std::array<QRadioButton*, 3> start_{};
};

class CURLCatcherOptionsDialog : public COptionsPage {
 public:
  explicit CURLCatcherOptionsDialog(QWidget* parent = nullptr);
  void Load(const OptionsPages& p) override;
  void Store(OptionsPages& p) override;
  // The extension the user typed into the add dialog (tests call it directly).
  void AddExtension(const QString& typed);

 private:
  void UpdateEnabled();
  void FillExtensions();
  // Held by value, so it is an object of its own: a change to it reaches an OptionsPages only when
  // code copies it there.
  CatcherPage page_;
  // These pointers have no initialisers and hold no usable value until the constructor assigns
  // them, so nothing may read them earlier.
  QCheckBox *captureChromium_, *captureFirefox_, *front_, *promptChromium_, *promptFirefox_;
  QListWidget *sites_, *extensions_;
  QPushButton *addSite_, *removeSites_, *addExtension_, *removeExtensions_;
};

class CConnectionOptionsDialog : public COptionsPage {
 public:
  explicit CConnectionOptionsDialog(QWidget* parent = nullptr);
  void Load(const OptionsPages& p) override;
  void Store(OptionsPages& p) override;

 private:
  ConnectionPage page_;
  QSpinBox *maxActive_, *connections_, *retries_;
  QCheckBox* forever_;
  QComboBox* agent_;
  QLineEdit* agentText_;
  bool filling_ = false;
};

// Shows the HTTP and FTP proxy settings as two parallel groups plus the passive check box. The
// widgets are its only state: no copy of ProxySettings is kept, so Store writes what the fields
// show.
class CProxyOptionsDialog : public COptionsPage {
 public:
  explicit CProxyOptionsDialog(QWidget* parent = nullptr);
  void Load(const OptionsPages& p) override;
  void Store(OptionsPages& p) override;

 private:
  void UpdateEnabled();
  // The flag picks the group to fill: true for FTP, false for HTTP. It starts from what the fields
  // show now, including input not yet applied.
  void TakeFromDesktop(bool ftp);
  QCheckBox *http_, *httpLogin_, *ftp_, *ftpLogin_, *passive_;
  QLineEdit *httpHost_, *httpUser_, *httpPassword_, *ftpHost_, *ftpUser_, *ftpPassword_;
  QSpinBox *httpPort_, *ftpPort_;
  QComboBox* ftpType_;
  QPushButton *httpFromDesktop_, *ftpFromDesktop_;
};

class CCompletionOptionsDialog : public COptionsPage {
 public:
  // removeCompleted: RemoveCompleted of the list and the list view's refresh.
  CCompletionOptionsDialog(std::function<void()> removeCompleted, QWidget* parent = nullptr);
  void Load(const OptionsPages& p) override;
  void Store(OptionsPages& p) override;

 private:
  void UpdateEnabled();
  // The page keeps its own std::function; calling an empty one throws std::bad_function_call.
  std::function<void()> removeCompleted_;
  QLineEdit *dir_, *virusExe_, *virusParam_;
  QCheckBox *updateDirs_, *notify_, *openOnClick_, *virus_, *exitAfter_, *powerOff_;
  QSpinBox *delay_, *days_;
};

class CCategoryOptionsDialog : public COptionsPage {
 public:
  explicit CCategoryOptionsDialog(QWidget* parent = nullptr);
  void Load(const OptionsPages& p) override;
  void Store(OptionsPages& p) override;

 private:
  void ShowCategory();
  CategoriesPage page_;
  QComboBox* list_;
  QLineEdit *folder_, *extensions_;
  QLabel *folderLabel_, *extLabel_;
  bool filling_ = false;
};

class CSchedulerOptionsDialog : public COptionsPage {
 public:
  explicit CSchedulerOptionsDialog(QWidget* parent = nullptr);
  void Load(const OptionsPages& p) override;
  void Store(OptionsPages& p) override;

 private:
  void UpdateEnabled();
  QCheckBox *start_, *stop_;
  QRadioButton *once_, *daily_, *fromNow_, *atTime_;
  QDateEdit* date_;
  // time_ belongs to once_ and dailyTime_ to daily_. Load gives both the same time, and Store
  // reads the one whose radio button is checked.
  QTimeEdit *time_, *dailyTime_;
  // Both stop choices share these two; Store writes them as the stop duration whichever choice is
  // checked.
  QSpinBox *hours_, *minutes_;
  QLabel* clock_;
};

class CSoundsOptionsDialog : public COptionsPage {
 public:
  explicit CSoundsOptionsDialog(QWidget* parent = nullptr);
  void Load(const OptionsPages& p) override;
  void Store(OptionsPages& p) override;

 private:
  // Works out the row's label and enabled states from its path and check box, so it must run after
  // either changes.
  void ShowRow(int row);
  std::array<QCheckBox*, 4> enabled_{};
  std::array<QLabel*, 4> names_{};
  std::array<QPushButton*, 4> browse_{};
  // The full paths. The labels show just the part after the last slash, so a path cannot be
  // rebuilt from the widgets and Store takes it from here.
  std::array<std::string, 4> paths_{};
};

class CColoursOptionsDialog : public COptionsPage {
 public:
  explicit CColoursOptionsDialog(QWidget* parent = nullptr);
  void Load(const OptionsPages& p) override;
  void Store(OptionsPages& p) override;

 private:
  void ShowColour(int i);
  std::array<QPushButton*, 4> buttons_{};
  std::array<uint32_t, 4> colours_{};
};

class CAccountList;

// The site accounts: every change is saved at once (the account table is not
// part of the page values), so Cancel does not undo it.
class CPasswordsOptionsDialog : public COptionsPage {
 public:
  explicit CPasswordsOptionsDialog(QWidget* parent = nullptr);
  // Ignores the values passed in and refills the list from the account table.
  void Load(const OptionsPages& p) override;
  // Leaves the values as they are, since accounts do not travel through them.
  void Store(OptionsPages& p) override;
  CAccountList* Accounts() const { return accounts_; }

 private:
  CAccountList* accounts_ = nullptr;
};

}  // namespace zvui
