// The new download dialog as a user meets it (offscreen): the address check
// against fake servers, Cancel while a server stays silent, pasted texts,
// the automatic category and what OK accepts and refuses.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <atomic>
#include <memory>

#include "app/NewDownloadRules.h"
#include "tests/support/FakeServer.h"
#include "tests/ui/dialogs/DialogTestKit.h"
#include "translations/StringIds.h"
#include "ui/dialogs/NewDownloadDialog.h"
#include "webanalysis/AddressCheck.h"

namespace {

using zvtest::FakeConn;
using zvtest::FakeTcpServer;

class NewDownloadTest : public zvtest::DialogFixture {
 protected:
  std::unique_ptr<zvui::CNewDownloadDialog> Open(const std::string& url, const std::string& name = "",
                                                 harvest::VideoPeekFn peek = {}) {
    zvui::CNewDownloadDialog::Inputs in;
    in.fields.url = url;
    in.fields.fileName = name;
    zvui::CNewDownloadDialog::Services sv;
    sv.settings = &settings;
    sv.store = &store;
    sv.answerTimeoutSec = 20;
    sv.videoPeek = std::move(peek);
    auto d = std::make_unique<zvui::CNewDownloadDialog>(in, sv);
    d->show();
    return d;
  }
  template <typename W>
  static W* Control(QWidget& d, const char* id) {
    W* w = d.findChild<W*>(id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  // Waits for the check that runs now.
  static int WaitCheck(zvui::CNewDownloadDialog& d) {
    if (!d.Checking()) return -1;
    QSignalSpy spy(&d, &zvui::CNewDownloadDialog::checkFinished);
    if (!spy.wait(20000)) return -2;
    return spy.takeFirst().at(0).toInt();
  }
};

std::string Url(const FakeTcpServer& s, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(s.Port()) + path;
}

struct CheckCase {
  const char* name;
  const char* path;      // the address typed
  const char* typed;     // the file name typed
  int outcome;
  const char* wantPath;  // the address afterwards
  const char* wantName;
  bool connectionsOn;    // connections field enabled, and not forced to 1
};

// One answer per request path; redirects count their hops in the path.
void Answer(FakeConn& c) {
  std::string head = c.ReadUntil("\r\n\r\n");
  size_t sp = head.find(' ');
  std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
  if (path == "/named.bin") {
    c.Send("HTTP/1.1 206 Partial Content\r\nContent-Disposition: attachment; filename=\"server.iso\"\r\n"
           "Content-Range: bytes 0-99/100\r\nContent-Length: 100\r\n\r\n");
  } else if (path == "/plain.bin") {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
  } else if (path.rfind("/hop/", 0) == 0) {
    // /hop/N/LIMIT: redirects until N reaches LIMIT, then a ranged file.
    int n = std::stoi(path.substr(5));
    int limit = std::stoi(path.substr(path.rfind('/') + 1));
    if (n < limit) {
      c.Send("HTTP/1.1 302 Found\r\nLocation: /hop/" + std::to_string(n + 1) + "/" + std::to_string(limit) +
             "\r\nContent-Length: 0\r\n\r\n");
    } else {
      c.Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n\r\n");
    }
  } else if (path == "/watch/page.html") {
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n<p/>\n");
  } else if (path == "/media/v.flv") {
    c.Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/1000\r\nContent-Length: 1000\r\n\r\n");
  } else {
    c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }
  c.ReadToClose(2000);
}

TEST_F(NewDownloadTest, AddressCheckAgainstServers) {
  FakeTcpServer server(Answer);
  const std::string videoBase = Url(server, "");
  harvest::VideoPeekFn peek = [videoBase](const std::string& page, const std::atomic<uint32_t>&, std::string& out) {
    if (page.find("/watch/page.html") == std::string::npos) return -1;
    out = videoBase + "/media/v.flv/Clip One.flv";
    return -7;
  };
  const CheckCase cases[] = {
      {"server names the file", "/named.bin", "typed.bin", addrcheck::kCheckDone, "/named.bin", "server.iso", true},
      {"no ranges: one connection", "/plain.bin", "typed.bin", addrcheck::kCheckDone, "/plain.bin", "typed.bin", false},
      {"ten redirects are followed", "/hop/1/11", "", addrcheck::kCheckDone, "/hop/11/11", "11", true},
      {"twelve redirects fail", "/hop/1/13", "mine.bin", addrcheck::kCheckFailed, "/hop/1/13", "mine.bin", true},
      {"html page goes to the analysis", "/watch/page.html", "", addrcheck::kCheckDone, "/media/v.flv", "Clip One.flv",
       true},
      {"not found fails", "/missing.bin", "", addrcheck::kCheckFailed, "/missing.bin", "missing.bin", true},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Open(Url(server, c.path), c.typed, peek);
    auto* ok = Control<QPushButton>(*d, "1");
    EXPECT_FALSE(ok->isEnabled());  // while the check runs
    ASSERT_EQ(WaitCheck(*d), c.outcome);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(*d, "1018")->text().toStdString(), Url(server, c.wantPath));
    EXPECT_EQ(Control<QLineEdit>(*d, "1019")->text().toStdString(), c.wantName);
    auto* conns = Control<QSpinBox>(*d, "1031");
    EXPECT_EQ(conns->isEnabled(), c.connectionsOn);
    if (!c.connectionsOn) {
      EXPECT_EQ(conns->value(), 1);
    }
    const uint32_t status = c.outcome == addrcheck::kCheckDone ? addrcheck::kIdsCheckDone : addrcheck::kIdsCheckFailed;
    EXPECT_EQ(Control<QLabel>(*d, "1021")->text().toStdString(), zvtest::Text(status));
  }
}

TEST_F(NewDownloadTest, LaterAddressWithRangesEnablesConnectionsAgain) {
  FakeTcpServer server(Answer);
  auto d = Open(Url(server, "/plain.bin"), "a.bin");
  ASSERT_EQ(WaitCheck(*d), addrcheck::kCheckDone);
  auto* conns = Control<QSpinBox>(*d, "1031");
  EXPECT_FALSE(conns->isEnabled());
  Control<QLineEdit>(*d, "1018")->setText(QString::fromStdString(Url(server, "/named.bin")));
  QTest::mouseClick(Control<QPushButton>(*d, "1237"), Qt::LeftButton);
  ASSERT_EQ(WaitCheck(*d), addrcheck::kCheckDone);
  EXPECT_TRUE(conns->isEnabled());
  EXPECT_EQ(Control<QLineEdit>(*d, "1238")->text().toStdString(), "100 Bytes");
}

TEST_F(NewDownloadTest, CancelAgainstASilentServerClosesAtOnce) {
  FakeTcpServer silent([](FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.WaitPeerClose(60000);
  });
  auto d = Open(Url(silent, "/slow.bin"));
  zvui::CNewDownloadDialog::Services sv;
  ASSERT_TRUE(d->Checking());
  // Wait until the request has reached the server.
  for (int i = 0; i < 200 && silent.Connections() == 0; ++i) QTest::qWait(10);
  ASSERT_EQ(silent.Connections(), 1);
  QSignalSpy finished(d.get(), &zvui::CNewDownloadDialog::checkFinished);
  QElapsedTimer t;
  t.start();
  d->reject();
  EXPECT_LT(t.elapsed(), 5000);  // the answer timeout is 20 s: the request was broken off
  EXPECT_FALSE(d->isVisible());
  // The connection was closed by the check, and nothing reaches the dialog afterwards.
  EXPECT_TRUE(silent.WaitHandled(1, 5000));
  QTest::qWait(100);
  EXPECT_EQ(finished.count(), 0);
  d.reset();
  QTest::qWait(50);
}

TEST_F(NewDownloadTest, ClosingWhileCheckingThenDestroyingIsClean) {
  FakeTcpServer silent([](FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.WaitPeerClose(60000);
  });
  // Destroyed with a check running and its results possibly queued.
  for (int i = 0; i < 3; ++i) {
    auto d = Open(Url(silent, "/slow" + std::to_string(i) + ".bin"));
    QTest::qWait(i * 20);
  }
  EXPECT_TRUE(silent.WaitHandled(silent.Connections(), 5000));
  QTest::qWait(50);
}

TEST_F(NewDownloadTest, PastedTextsAndLogins) {
  const std::string closed = "http://127.0.0.1:1";
  struct Case {
    std::string typed;
    std::string url;
    std::string name;
    bool login;
    std::string user, password;
  } cases[] = {
      {closed + "/a/x.zip\r\n" + closed + "/b/y.zip\n", closed + "/a/x.zip", "x.zip", false, "", ""},
      {" " + closed + "/one.zip", " " + closed + "/one.zip", "one.zip", false, "", ""},
      {"http://joe:se%40cret@127.0.0.1:1/f.bin", closed + "/f.bin", "f.bin", true, "joe", "se@cret"},
      {closed + "/q?mail=a@b", closed + "/q?mail=a@b", "q", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto d = Open(c.typed);
    EXPECT_EQ(Control<QLineEdit>(*d, "1018")->text().toStdString(), c.url);
    EXPECT_EQ(Control<QLineEdit>(*d, "1019")->text().toStdString(), c.name);
    EXPECT_EQ(Control<QCheckBox>(*d, "1027")->isChecked(), c.login);
    EXPECT_EQ(Control<QLineEdit>(*d, "1001")->text().toStdString(), c.user);
    EXPECT_EQ(Control<QLineEdit>(*d, "1002")->text().toStdString(), c.password);
    EXPECT_EQ(Control<QLineEdit>(*d, "1002")->echoMode(), QLineEdit::Password);
    WaitCheck(*d);
  }
}

TEST_F(NewDownloadTest, AutomaticCategoryFollowsTheName) {
  const std::string closed = "http://127.0.0.1:1";
  auto d = Open(closed + "/song.mp3");
  WaitCheck(*d);
  auto* cat = Control<QComboBox>(*d, "1028");
  CategoryRecord music;
  ASSERT_EQ(store.GetCategory(3, music), 1);
  EXPECT_EQ(cat->currentData().toUInt(), 3u);
  EXPECT_EQ(Control<QLineEdit>(*d, "1020")->text().toStdString(), music.Dir);
  // An address without an extension selects no category and the download folder.
  auto* url = Control<QLineEdit>(*d, "1018");
  auto* name = Control<QLineEdit>(*d, "1019");
  name->clear();
  url->clear();
  QTest::keyClicks(url, QString::fromStdString(closed + "/readme"));
  EXPECT_EQ(cat->currentData().toUInt(), 0u);
  EXPECT_EQ(Control<QLineEdit>(*d, "1020")->text().toStdString(), settings.GetCompletion().DownloadDir);
  // With the box clear, a new address never changes the category.
  Control<QCheckBox>(*d, "1241")->setChecked(false);
  cat->setCurrentIndex(cat->findData(3u));
  name->clear();
  url->clear();
  QTest::keyClicks(url, QString::fromStdString(closed + "/film.avi"));
  EXPECT_EQ(cat->currentData().toUInt(), 3u);
}

TEST_F(NewDownloadTest, OkRefusesBadInputAndKeepsTheChoices) {
  auto d = Open("http://127.0.0.1:1/file.bin");
  WaitCheck(*d);
  auto* url = Control<QLineEdit>(*d, "1018");
  auto* name = Control<QLineEdit>(*d, "1019");
  // Enter in a field never closes the dialog.
  QTest::keyClick(url, Qt::Key_Return);
  EXPECT_TRUE(d->isVisible());
  url->setText("gopher://127.0.0.1/file.bin");
  d->accept();
  EXPECT_TRUE(d->isVisible());
  url->setText("http://127.0.0.1:1/file.bin");
  name->setText("  ");
  d->accept();
  EXPECT_TRUE(d->isVisible());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], zvtest::Text(app::kIdsBadScheme));
  EXPECT_EQ(messages[1], zvtest::Text(app::kIdsNeedFileName));

  name->setText("saved.bin");
  Control<QRadioButton>(*d, "2020")->setChecked(true);
  Control<QCheckBox>(*d, "1093")->setChecked(false);
  Control<QCheckBox>(*d, "1181")->setChecked(true);
  Control<QSpinBox>(*d, "1176")->setValue(4);
  Control<QComboBox>(*d, "1032")->setCurrentIndex(1);
  d->accept();
  EXPECT_FALSE(d->isVisible());
  const app::AddDownloadFields& f = d->Result();
  EXPECT_EQ(f.url, "http://127.0.0.1:1/file.bin");
  EXPECT_EQ(f.fileName, "saved.bin");
  EXPECT_EQ(f.startMode, 3);
  EXPECT_EQ(f.priority, 1u);
  EXPECT_EQ(f.expectedRecordingMinutes, 4u);
  // The remembered settings reach the store and the registry.
  CSettingsStore reread;
  reread.ApplyDefaults();
  ASSERT_EQ(reread.Load(), 1);
  EXPECT_EQ(reread.GetGeneral().StartSetting, 3u);
  EXPECT_EQ(reread.GetGeneral().OnStartDL, 0u);
}

TEST(FirstAddressOfText, Pieces) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://a/1\nhttp://b/2", "http://a/1"},
      {"x http://a/1 ftp://b/2", "http://a/1"},
      {"http://a/1", "http://a/1"},
      {"see http://a/1", "see http://a/1"},
      {"\tmms://s/live\r\n\r\nhttp://b/2", "mms://s/live"},
  };
  for (auto& c : cases) EXPECT_EQ(app::FirstAddressOfText(c.in), c.out) << c.in;
}

}  // namespace
