// The update dialog against a fake update server on loopback (offscreen):
// the answer's fields reach the dialog on its own thread, OK adds the
// download address, an error page is a failed check, and a stalled server
// closed by the user neither holds the dialog nor writes into it afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>

#include "foundation/StringTable.h"
#include "foundation/ThreadLib.h"
#include "tests/support/FakeServer.h"
#include "tests/support/ScopedConfigHome.h"
#include "translations/StringIds.h"
#include "ui/update/UpdateDialog.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "update_dialog_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  static const uint32_t registered = ThreadLib::Initialize();
  (void)registered;
  return app;
}

bool WaitFor(const std::function<bool()>& pred, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

QString Text(uint32_t id) { return QString::fromStdString(ZvString(id)); }

zvui::CUpdateZelvoDialog::Options OptionsFor(const zvtest::FakeTcpServer& server, std::vector<std::string>* added) {
  zvui::CUpdateZelvoDialog::Options o;
  o.host = "127.0.0.1";
  o.port = server.Port();
  o.addDownload = [added](const std::string& url) { added->push_back(url); };
  return o;
}

TEST(UpdateDialog, AnswersShownAndOkAddsTheDownload) {
  App();
  zvtest::ScopedConfigHome home;
  const struct {
    const char* answer;
    const char* status;  // expected status text id
    uint32_t statusId;
    const char* latest;
    const char* changes;  // nullptr: string 267
    const char* link;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n<ZVVERSION>4.9.0.1300</ZVVERSION><zvversionlink>http://dl.example/z.tar</zvversionlink>"
       "<zvversionchangelog>One\nTwo</zvversionchangelog>",
       "read", IDS_DONE, "4.9.0.1300", "One\nTwo", "http://dl.example/z.tar"},
      {"HTTP/1.1 200 OK\r\n\r\n<ZvVersion>4.7.3.1085</ZVVERSION>", "read", IDS_DONE, "4.7.3.1085", nullptr, ""},
      {"HTTP/1.1 502 Bad Gateway\r\n\r\n<html>proxy error</html>", "failed", IDS_UPDATE_FAILED, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    zvtest::FakeTcpServer server([&](zvtest::FakeConn& conn) {
      conn.ReadUntil("\n\n");
      conn.Send(c.answer);
      conn.Close();
    });
    std::vector<std::string> added;
    zvui::CUpdateZelvoDialog dialog(OptionsFor(server, &added));
    EXPECT_EQ(dialog.CurrentVersion(), "4.7.3.1085");
    ASSERT_TRUE(WaitFor([&] { return !dialog.Checking(); }));
    EXPECT_EQ(dialog.Status(), Text(c.statusId));
    EXPECT_EQ(dialog.LatestVersion(), c.latest);
    EXPECT_EQ(dialog.Changes(), c.changes ? QString(c.changes) : Text(IDS_UPDATE_LATEST));
    dialog.accept();
    EXPECT_EQ(added, std::vector<std::string>{c.link});
  }
}

TEST(UpdateDialog, StalledServerClosedByTheUser) {
  App();
  zvtest::ScopedConfigHome home;
  std::atomic<bool> requested{false};
  zvtest::FakeTcpServer server([&](zvtest::FakeConn& conn) {
    conn.ReadUntil("\n\n");
    requested = true;
    conn.Send("HTTP/1.1 200 OK\r\n");
    conn.WaitPeerClose();
  });
  std::vector<std::string> added;
  auto dialog = std::make_unique<zvui::CUpdateZelvoDialog>(OptionsFor(server, &added));
  ASSERT_TRUE(WaitFor([&] { return requested.load(); }));
  EXPECT_TRUE(dialog->Checking());
  EXPECT_EQ(dialog->Status(), Text(IDS_UPDATE_CHECKING));
  dialog->reject();  // the user closes it: the check ends at once
  EXPECT_FALSE(dialog->Checking());
  dialog.reset();
  // Nothing late reaches the closed dialog (a write into it would crash here).
  WaitFor([] { return false; }, 300);
  EXPECT_TRUE(added.empty());
  ASSERT_TRUE(server.WaitHandled(1));
}

}  // namespace
