// The site account dialogs over the account table (protocols/SiteAccounts.h):
// the editor (CAccountDialog), the list with add/edit/remove shared by the
// options' passwords page and the chooser (CAccountList), the chooser
// (CChooseAccountDialog) and the login question a download asks
// (CAuthRequiredDialog). Every change is saved at once; no list ever shows a
// password, and the dialogs keep none: a chosen password is read from the
// table when it is taken.
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>

#include "app/AccountRules.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace zvui {

// The editor: site (1000), user name (1001), password (1002); add or edit mode.
class CAccountDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kDialogId = 135;
  CAccountDialog(bool editMode, const protocols::SiteAccount& values, QWidget* parent = nullptr);
  // The three texts after OK; the site normalised.
  protocols::SiteAccount Values() const;

 public:
  void accept() override;

 private:
  void Refresh();
  QLineEdit* site_;
  QLineEdit* user_;
  QLineEdit* password_;
  QPushButton* ok_;
};

// A report list of accounts (site, user name, "********") with add (1007),
// edit (1004) and remove (1008).
class CAccountList : public QWidget {
  Q_OBJECT
 public:
  CAccountList(const QString& listId, const int widths[3], app::AccountStore store, QWidget* parent = nullptr);
  QTreeWidget* List() const { return list_; }
  void Fill();
  // The selected row's site ("" when none).
  std::string SelectedSite() const;
  // What the editor offers on add.
  void SetAddPresets(const protocols::SiteAccount& presets) { presets_ = presets; }
  const app::AccountStore& Store() const { return store_; }

 public slots:
  void Add();
  void Edit();
  void Remove();

 signals:
  void selectionChanged(bool selected);
  void rowActivated();

 private:
  void SelectSite(const std::string& site);
  void Report(app::AccountChange change);
  app::AccountStore store_;
  protocols::SiteAccount presets_;
  QTreeWidget* list_;
  QPushButton* edit_;
  QPushButton* remove_;
};

class CChooseAccountDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kDialogId = 136;
  struct Inputs {
    std::string site;
    std::string userName;
    std::string password;
    bool addFirst = false;
    app::AccountStore store;
  };
  explicit CChooseAccountDialog(Inputs in, QWidget* parent = nullptr);
  struct Choice {
    std::string userName;
    std::string password;
  };
  const Choice& Result() const { return result_; }
  CAccountList* Accounts() const { return accounts_; }

 public:
  void accept() override;

 private:
  bool Take();
  Inputs in_;
  Choice result_;
  CAccountList* accounts_;
  QPushButton* ok_;
};

// The login question of a download: user name (1001), password (1002), the
// site (244) and file (1098) shown, a saved login chosen (245) or the typed
// one kept as an account (246).
class CAuthRequiredDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kDialogId = 245;
  struct Inputs {
    std::string site;
    std::string fileName;
    std::string userName;
    std::string password;
    app::AccountStore store;
  };
  explicit CAuthRequiredDialog(Inputs in, QWidget* parent = nullptr);
  std::string UserName() const;
  std::string Password() const;

 private:
  void Choose(bool keep);
  Inputs in_;
  QLineEdit* user_;
  QLineEdit* password_;
};

}  // namespace zvui
