// The site account dialogs and the login question of a running download:
// the account list as a user drives it (editor answered on the fly), the
// faults of editing (no silent replacement, a site with a path, a failed
// save shown), no password in the clear in lists or registry.db, and a fake
// 401 server that receives what was typed into the login dialog.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/AccountRules.h"
#include "app/AddDownload.h"
#include "tests/support/FakeServer.h"
#include "tests/support/ScopedConfigHome.h"
#include "tests/ui/dialogs/DialogTestKit.h"
#include "translations/StringIds.h"
#include "ui/dialogs/AccountDialogs.h"
#include "ui/dialogs/CredentialsPrompt.h"
#include "ui/options/OptionsDialog.h"
#include "ui/options/OptionsPage.h"

namespace {

using zvtest::FakeConn;
using zvtest::FakeTcpServer;

// What one editor gets typed into its fields 1000, 1001 and 1002. With ok false the editor is
// rejected and the three texts are not used.
struct EditorAnswer {
  std::string site, user, password;
  bool ok = true;
};

// Answers the account editors as they open, one answer each, in order.
void AnswerEditors(std::vector<EditorAnswer> answers) {
  // An empty list ends the chain of timers.
  if (answers.empty()) return;
  // The timer fires only inside a running event loop, and the modal editor brings that loop. So
  // the answers have to be queued before the call that opens the editor, as that call does not
  // return until the editor closes.
  QTimer::singleShot(10, [answers]() mutable {
    auto* d = qobject_cast<zvui::CAccountDialog*>(QApplication::activeModalWidget());
    if (d == nullptr || !d->isVisible()) {
      // No answer is used up here: the whole list is tried again 10 ms later.
      AnswerEditors(answers);  // not up yet
      return;
    }
    const EditorAnswer a = answers.front();
    answers.erase(answers.begin());
    if (a.ok) {
      d->findChild<QLineEdit*>("1000")->setText(QString::fromStdString(a.site));
      d->findChild<QLineEdit*>("1001")->setText(QString::fromStdString(a.user));
      d->findChild<QLineEdit*>("1002")->setText(QString::fromStdString(a.password));
      d->accept();
    } else {
      d->reject();
    }
    // Armed only after this editor was accepted or rejected, so the next answer goes to the
    // account editor that is visible at least 10 ms later.
    AnswerEditors(answers);
  });
}

void AnswerEditor(const std::string& site, const std::string& user, const std::string& password) {
  AnswerEditors({{site, user, password, true}});
}

// One string per row from top to bottom, so comparing the result checks the order of the rows as
// well as their texts.
QStringList Rows(QTreeWidget* list) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    auto* it = list->topLevelItem(i);
    out << it->text(0) + "|" + it->text(1) + "|" + it->text(2);
  }
  return out;
}

// The function rewrites its argument in place and returns 0, or the id of the message that tells
// why the site was refused. Paths and queries are dropped, a port such as 2121 stays, and a text
// without a scheme is refused.
TEST(NormalizeAccountSite, Table) {
  struct {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"HTTP://Example.COM", "http://example.com/"},
      {"http://example.com/some/path?x=1", "http://example.com/"},
      {"ftp://files.example:2121", "ftp://files.example:2121/"},
      {"https://secure.example/", "https://secure.example/"},
      {"example.com", nullptr},
      {"http://", nullptr},
      {"mms://stream.example/", nullptr},
  };
  for (auto& c : cases) {
    std::string s = c.in;
    const uint32_t r = app::NormalizeAccountSite(s);
    if (c.out == nullptr) {
      EXPECT_EQ(r, app::kIdsAccountBadSite) << c.in;
    } else {
      EXPECT_EQ(r, 0u) << c.in;
      EXPECT_EQ(s, c.out);
    }
  }
}

// The list works on a table owned by the fixture, so a test can look up in the table what the list
// did, count the saves and make them fail.
class AccountListTest : public zvtest::DialogFixture {
 protected:
  app::AccountStore Store() {
    app::AccountStore s;
    s.table = &table;
    // Captures the fixture and not the flag's value, so clearing saveWorks later also changes the
    // stores already handed to a list.
    s.save = [this] {
      ++saves;
      return saveWorks ? 1 : 0;
    };
    return s;
  }
  protocols::CSiteAccounts table;
  int saves = 0;
  bool saveWorks = true;
};

TEST_F(AccountListTest, AddEditRemoveAsAUserDoes) {
  const int widths[3] = {225, 140, 80};
  zvui::CAccountList list("1055", widths, Store());
  list.show();
  auto* rows = list.List();
  auto* edit = list.findChild<QPushButton*>("1004");
  auto* remove = list.findChild<QPushButton*>("1008");
  // No row is selected yet, so there is nothing to edit.
  EXPECT_FALSE(edit->isEnabled());

  // A site typed in capitals, with a path and without a closing slash.
  AnswerEditor("HTTP://Site.One/members/area", "ann", "pw-one");
  list.Add();
  AnswerEditor("http://site.two", "bob", "pw-two");
  list.Add();
  // Both sites were normalized: the first lost its capitals and its path, the second gained the
  // closing slash. The password column shows asterisks only.
  EXPECT_EQ(Rows(rows), QStringList({"http://site.one/|ann|********", "http://site.two/|bob|********"}));
  EXPECT_EQ(saves, 2);
  protocols::SiteAccount found;
  // The lookup takes a full file address: the case of the host does not matter, and the account
  // covers paths below the site.
  ASSERT_TRUE(table.FindAccountForUrl("http://SITE.ONE/members/area/file.zip", found));
  EXPECT_EQ(found.password, "pw-one");

  // Adding a site that has an account: the message, then the editor again.
  AnswerEditors({{"http://site.one/", "eve", "x", true}, {"", "", "", false}});
  list.Add();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], zvtest::Text(app::kIdsAccountExists));

  // Editing site two onto site one would replace it: refused the same way.
  rows->topLevelItem(1)->setSelected(true);
  EXPECT_TRUE(edit->isEnabled());
  AnswerEditors({{"http://site.one/", "bob", "pw-two", true}, {"", "", "", false}});
  list.Edit();
  EXPECT_EQ(messages.size(), 2u);
  // Still ann: neither the refused add by eve nor the refused edit by bob touched the account.
  ASSERT_TRUE(table.FindAccount("http://site.one/", found));
  EXPECT_EQ(found.userName, "ann");

  // Moving it to a new site leaves the old one without an account.
  rows->topLevelItem(1)->setSelected(true);
  AnswerEditor("http://site.three/", "bob", "pw-3");
  list.Edit();
  EXPECT_FALSE(table.FindAccount("http://site.two/", found));
  ASSERT_TRUE(table.FindAccount("http://site.three/", found));
  EXPECT_EQ(found.password, "pw-3");

  // A save that fails is shown.
  saveWorks = false;
  // Leaves row 0, site.one, as the only selected row, so that Remove() takes just this one.
  rows->clearSelection();
  rows->topLevelItem(0)->setSelected(true);
  list.Remove();
  EXPECT_EQ(messages.back(), zvtest::Text(IDS_DLG_ACCOUNT_SAVE_FAILED));
  // The row goes although the save failed; the message is what tells the user.
  EXPECT_EQ(Rows(rows), QStringList({"http://site.three/|bob|********"}));
  // The selection moved to the remaining row, which is why the next Remove() needs no new
  // selection.
  EXPECT_TRUE(rows->topLevelItem(0)->isSelected());
  list.Remove();
  EXPECT_EQ(rows->topLevelItemCount(), 0);
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(remove->isEnabled());
}

TEST_F(AccountListTest, ChooserAddsFirstAndTakesTheChosenLogin) {
  zvui::CChooseAccountDialog::Inputs in;
  in.site = "http://files.example/dir/x.bin";
  in.userName = "typed";
  in.password = "typed-pw";
  in.addFirst = true;
  in.store = Store();
  zvui::CChooseAccountDialog chooser(in);
  // The editor opens by itself with the presets; OK keeps them as an account.
  QTimer::singleShot(0, [] {
    // The outer timer fires once the chooser's event loop runs; the further 200 ms give the editor
    // time to open.
    QTimer::singleShot(200, [] {
      auto* d = qobject_cast<zvui::CAccountDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->findChild<QLineEdit*>("1001")->text(), "typed");
      d->accept();
    });
  });
  // Counted from before exec(), so it falls about 600 ms after the editor was accepted, when the
  // new account should be listed. It must stay the later of the two timers.
  QTimer::singleShot(800, &chooser, [&chooser] {
    auto* list = chooser.findChild<QTreeWidget*>("1006");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    list->topLevelItem(0)->setSelected(true);
    chooser.accept();
  });
  ASSERT_EQ(chooser.exec(), QDialog::Accepted);
  EXPECT_EQ(chooser.Result().userName, "typed");
  EXPECT_EQ(chooser.Result().password, "typed-pw");
  protocols::SiteAccount found;
  // The preset was the address of a file; the account is kept under its site.
  EXPECT_TRUE(table.FindAccount("http://files.example/", found));
}

// A file that does not exist gives an empty string, so the caller can ask for side files that may
// not be there.
std::string FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST_F(AccountListTest, NoPasswordInTheClearInRegistryDb) {
  // This table is shared by the whole process, so accounts left by another test would spoil the
  // row count below.
  protocols::CSiteAccounts::Instance().RemoveAllAccounts();
  const int widths[3] = {225, 140, 80};
  // A default AccountStore makes the list use the program's own table and its real save, which
  // this test needs to get a registry.db on disk.
  zvui::CAccountList list("1055", widths, app::AccountStore{});
  AnswerEditor("http://vault.example/", "keeper", "Plain-Pass-4711");
  list.Add();
  ASSERT_EQ(list.List()->topLevelItemCount(), 1);
  for (const QString& row : Rows(list.List())) EXPECT_FALSE(row.contains("Plain-Pass-4711"));
  std::string all;
  // SQLite may hold fresh data in the -wal file and older pages in the -journal file, so the
  // database file alone would not prove the absence.
  for (const char* suffix : {"", "-wal", "-journal"}) all += FileBytes(home.config() + "/zelvo/registry.db" + suffix);
  // Without this check the search below would also pass when no file was read.
  EXPECT_GT(all.size(), 0u);
  EXPECT_EQ(all.find("Plain-Pass-4711"), std::string::npos);
  // It is there, enciphered: a fresh load finds it.
  protocols::CSiteAccounts reloaded;
  // Emptied in memory first, so that the account found below can only come from what
  // LoadAccounts() read back.
  protocols::CSiteAccounts::Instance().RemoveAllAccounts();
  ASSERT_EQ(protocols::CSiteAccounts::Instance().LoadAccounts(), 1);
  protocols::SiteAccount found;
  ASSERT_TRUE(protocols::CSiteAccounts::Instance().FindAccount("http://vault.example/", found));
  EXPECT_EQ(found.password, "Plain-Pass-4711");
  protocols::CSiteAccounts::Instance().RemoveAllAccounts();
}

// ---- the login question of a running download

class CredentialsTest : public zvtest::DocFixture {
 protected:
  uint32_t AddNow(const std::string& url) {
    app::AddDownloadInput in;
    in.url = url;
    in.skipDialog = true;
    in.startMode = app::kStartModeNow;
    return app::AddDownload(*doc, in).id;
  }
  // Returns the final status, or -1 when the time is up. Only the 20 ms waits are counted, so time
  // spent in a dialog opened meanwhile comes on top.
  int32_t WaitEnd(uint32_t id, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 20) {
      DownloadRecord r;
      doc->Store().GetDownload(id, r);
      // Both must hold: the service no longer knows the job, and the record carries one of the
      // three end states.
      if (doc->DownloadService().StateOf(id) == CDownloadService::kUnknown &&
          (r.Status == kStatusCompleted || r.Status == kStatusFailed || r.Status == kStatusStopped)) {
        return r.Status;
      }
      // qWait runs the event loop of this thread, where the login dialog opens and is answered. A
      // plain sleep would hold it up.
      QTest::qWait(20);
    }
    return -1;
  }
};

// 401 until the request carries joe:pw as Basic credentials.
void AuthAnswer(FakeConn& c) {
  const std::string head = c.ReadUntil("\r\n\r\n");
  if (head.find("Authorization: Basic am9lOnB3") == std::string::npos) {
    c.Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
}

TEST_F(CredentialsTest, TheServerGetsTheLoginTypedInTheDialog) {
  FakeTcpServer server(AuthAnswer);
  zvui::CCredentialsPrompt prompt(app::AccountStore{}, nullptr);
  doc->SetAskCredentials(prompt.AskFunction());
  QObject::connect(&prompt, &zvui::CCredentialsPrompt::dialogShown, [](zvui::CAuthRequiredDialog* d) {
    EXPECT_EQ(d->findChild<QLabel*>("1098")->text(), "locked.bin");
    d->findChild<QLineEdit*>("1001")->setText("joe");
    d->findChild<QLineEdit*>("1002")->setText("pw");
    d->accept();
  });
  const uint32_t id = AddNow("http://127.0.0.1:" + std::to_string(server.Port()) + "/locked.bin");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(WaitEnd(id), kStatusCompleted);
  bool sawLogin = false;
  // The first request carries no login, so every connection is searched, not just the first.
  for (int i = 0; i < server.Connections(); ++i) sawLogin |= server.Transcript(i).find("Basic am9lOnB3") != std::string::npos;
  EXPECT_TRUE(sawLogin);
  // The prompt is a local and dies before the document, which TearDown() destroys, so its function
  // is taken out first.
  doc->SetAskCredentials({});
}

TEST_F(CredentialsTest, ClosingTheDialogFailsTheDownloadAndStoppingClosesTheDialog) {
  FakeTcpServer server(AuthAnswer);
  zvui::CCredentialsPrompt prompt(app::AccountStore{}, nullptr);
  doc->SetAskCredentials(prompt.AskFunction());
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  {
    auto c = QObject::connect(&prompt, &zvui::CCredentialsPrompt::dialogShown,
                              [](zvui::CAuthRequiredDialog* d) { d->reject(); });
    const uint32_t id = AddNow(base + "/a.bin");
    EXPECT_EQ(WaitEnd(id), kStatusFailed);
    // Otherwise this handler would also reject the dialog of the second download, which has to
    // stay up until the stop.
    QObject::disconnect(c);
  }
  {
    // Stopped while its question is up: the dialog goes away by itself and
    // the download ends stopped, not failed.
    uint32_t id = 0;
    bool shown = false;
    auto c = QObject::connect(&prompt, &zvui::CCredentialsPrompt::dialogShown, [&](zvui::CAuthRequiredDialog*) {
      shown = true;
      // The delay lets the signal handler return, so the stop meets a dialog that is already up.
      QTimer::singleShot(100, [&] { doc->DownloadService().StopDownloadingJob(id); });
    });
    id = AddNow(base + "/b.bin");
    EXPECT_EQ(WaitEnd(id), kStatusStopped);
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QObject::disconnect(c);
  }
  doc->SetAskCredentials({});
}

}  // namespace

namespace {

// The options' passwords page is the same list over the program's own table.
TEST_F(AccountListTest, OptionsPasswordsPageListsAndAddsAccounts) {
  auto& accounts = protocols::CSiteAccounts::Instance();
  accounts.RemoveAllAccounts();
  accounts.AddAccount({"http://first.example/", "one", "secret-1"});
  zvui::COptionsDialog::Options o;
  o.services.settings = &settings;
  o.services.store = &store;
  zvui::COptionsDialog d(o);
  d.show();
  zvui::COptionsPage* page = d.Page(kPagePasswords);
  ASSERT_NE(page, nullptr);
  auto* list = page->findChild<QTreeWidget*>("1055");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Rows(list), QStringList({"http://first.example/|one|********"}));
  AnswerEditor("ftp://Second.Example/pub", "two", "secret-2");
  // The click returns only after the queued answer has closed the editor, so the rows can be
  // compared right away.
  page->findChild<QPushButton*>("1007")->click();
  // The new row stands above the older one: the rows do not follow the order of adding.
  EXPECT_EQ(Rows(list), QStringList({"ftp://second.example/|two|********", "http://first.example/|one|********"}));
  // Saved at once: Cancel of the options does not undo it.
  d.reject();
  // Clears the memory only, so the load that follows shows what had reached the disk before the
  // options were cancelled.
  accounts.RemoveAllAccounts();
  ASSERT_EQ(accounts.LoadAccounts(), 1);
  protocols::SiteAccount found;
  EXPECT_TRUE(accounts.FindAccount("ftp://second.example/", found));
  // Leaves the shared table empty for the tests that run after this one.
  accounts.RemoveAllAccounts();
}

}  // namespace
