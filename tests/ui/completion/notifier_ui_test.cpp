// The completion popup as a user meets it (offscreen): a download completed
// on a service thread shows its name, size and speed and the popup hides
// after NotificationShowDelay; a click opens the file; two downloads finishing
// together ask the frame for one countdown; the countdown dialog counts down
// and Cancel keeps the computer on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <atomic>
#include <optional>
#include <thread>

#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "foundation/StringTable.h"
#include "translations/StringIds.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempDir.h"
#include "ui/completion/Notifier.h"
#include "ui/completion/ShutdownComputer.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "notifier_ui_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// Runs the event loop until pred holds or ms passed.
bool WaitFor(const std::function<bool()>& pred, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class NotifierUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    DownloadListOptions o;
    o.folder = dir.Path() + "/data";
    o.downloadDir = dir.Path() + "/down";
    o.durable = false;
    ASSERT_EQ(store.Open(false, o), 1);
    CompletionSettings c = settings.GetCompletion();
    c.ShowNotification = 1;
    c.NotificationShowDelay = 1;
    settings.SetCompletion(c);
    CNotifier::Hooks hooks;
    hooks.core.serviceIdle = [] { return true; };
    hooks.core.powerOff = [this] {
      ++powerOffs;
      return 1;
    };
    hooks.open = [this](const std::string& t) {
      opened.push_back(t);
      return 1;
    };
    hooks.useDesktopNotifications = [this] { return desktopNotifications; };
    notifier = std::make_unique<CNotifier>(store, settings, hooks);
  }
  void TearDown() override {
    notifier.reset();
    store.Close();
  }
  uint32_t Add(const std::string& url) {
    DownloadRecord r;
    r.URLorg = r.URL = url;
    r.Status = kStatusQueued;
    uint32_t id = 0;
    EXPECT_EQ(store.Add(r, id), 0);
    return id;
  }
  // Completes on a thread of its own, as the engine's connection threads do.
  void CompleteOnServiceThread(uint32_t id, const std::string& file, uint32_t bytes, uint32_t seconds) {
    std::thread t([&] {
      DownloadProgress p;
      p.bytesReceived = bytes;
      p.elapsed = seconds;
      store.Complete(id, p, file);
    });
    t.join();
  }

  using CNotifier = zvui::CNotifier;
  zvtest::TempDir dir;
  CDownloadListStore store;
  CSettingsStore settings;
  std::unique_ptr<CNotifier> notifier;
  std::atomic<int> powerOffs{0};
  std::vector<std::string> opened;
  bool desktopNotifications = false;  // as in a native Wayland session when set
};

TEST_F(NotifierUiTest, CompletionShowsNameSizeAndSpeedThenHides) {
  const uint32_t id = Add("http://h/movie.mkv");
  const std::string file = dir.Write("down/my films/movie.mkv", "x");
  CompleteOnServiceThread(id, file, 3 * 1024 * 1024, 2);
  ASSERT_TRUE(WaitFor([&] { return notifier->isVisible(); }));
  EXPECT_EQ(notifier->Shown().title, "movie.mkv");
  EXPECT_EQ(notifier->Shown().folder, dir.Path() + "/down/my films");
  EXPECT_EQ(notifier->Shown().size, "3.00 MB");
  EXPECT_EQ(notifier->Shown().speed, "1.50 MB/sec");
  EXPECT_EQ(notifier->Shown().elapsed, "0:00:02");
  // Slides in, stays its second, slides out and hides.
  ASSERT_TRUE(WaitFor([&] { return notifier->PopupState() == CNotifier::kShown; }));
  ASSERT_TRUE(WaitFor([&] { return !notifier->isVisible(); }));
  EXPECT_EQ(notifier->PopupState(), CNotifier::kHidden);
  const QImage shot = notifier->grab().toImage();
  EXPECT_EQ(shot.size(), QSize(CNotifier::kPopupWidth, CNotifier::kPopupHeight));
}

TEST_F(NotifierUiTest, ASecondCompletionReplacesTheTextsAndAClickOpensTheFile) {
  CompletionSettings c = settings.GetCompletion();
  c.NotificationShowDelay = 10;
  c.NotificationOpenOnClick = 1;
  settings.SetCompletion(c);
  const uint32_t a = Add("http://h/a.zip"), b = Add("http://h/b.zip");
  const std::string fileB = dir.Write("down/b.zip", "b");
  CompleteOnServiceThread(a, dir.Path() + "/down/a.zip", 10, 1);
  ASSERT_TRUE(WaitFor([&] { return notifier->isVisible(); }));
  CompleteOnServiceThread(b, fileB, 10, 1);
  ASSERT_TRUE(WaitFor([&] { return notifier->Shown().title == "b.zip"; }));
  EXPECT_TRUE(notifier->isVisible());
  notifier->Clicked();
  EXPECT_FALSE(notifier->isVisible());
  EXPECT_EQ(opened, std::vector<std::string>{fileB});
  // A file that is gone is not opened.
  CompleteOnServiceThread(a, dir.Path() + "/down/a.zip", 10, 1);
  ASSERT_TRUE(WaitFor([&] { return notifier->isVisible(); }));
  notifier->Clicked();
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(NotifierUiTest, TwoCompletionsTogetherAskForOneCountdown) {
  CompletionSettings c = settings.GetCompletion();
  c.ShutdownComputer = 1;
  c.ShowNotification = 0;
  settings.SetCompletion(c);
  QSignalSpy shutdown(notifier.get(), &CNotifier::shutdownComputerRequested);
  QSignalSpy exitSpy(notifier.get(), &CNotifier::exitRequested);
  const uint32_t a = Add("http://h/a"), b = Add("http://h/b");
  std::thread ta([&] { store.Complete(a, DownloadProgress{}, dir.Path() + "/down/a"); });
  std::thread tb([&] { store.Complete(b, DownloadProgress{}, dir.Path() + "/down/b"); });
  ta.join();
  tb.join();
  ASSERT_TRUE(WaitFor([&] { return shutdown.count() >= 1; }));
  // Whatever else is still queued is handled: still one countdown.
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(shutdown.count(), 1);
  EXPECT_EQ(exitSpy.count(), 0);
  EXPECT_EQ(powerOffs.load(), 0);

  // The frame runs the countdown; Cancel keeps the computer on.
  zvui::CShutdownComputer dialog;
  EXPECT_EQ(dialog.OkButton()->text(), "Ok (30)");
  ASSERT_TRUE(WaitFor([&] { return dialog.OkButton()->text() == "Ok (29)"; }, 10000));
  dialog.reject();
  EXPECT_EQ(notifier->FinishPending(dialog.result() == QDialog::Accepted), 0);
  EXPECT_EQ(powerOffs.load(), 0);
  EXPECT_EQ(notifier->Core().Pending(), CNotifierCore::kNoAction);
}

TEST_F(NotifierUiTest, LinkNotificationWaitsForTheShownPopupAndOpensOnlyAnHttpAddress) {
  CompletionSettings c = settings.GetCompletion();
  c.NotificationShowDelay = 1;
  settings.SetCompletion(c);
  const uint32_t a = Add("http://h/a");
  CompleteOnServiceThread(a, dir.Path() + "/down/a", 10, 1);
  ASSERT_TRUE(WaitFor([&] { return notifier->isVisible(); }));
  // From the check's thread while a download popup shows.
  std::thread([&] { notifier->LinkNotification("New version 4.8", "Click here for more information"); }).join();
  ASSERT_TRUE(WaitFor([&] { return notifier->Shown().link; }));
  EXPECT_EQ(notifier->Shown().title, "New version 4.8");
  // The language module names the product's page.
  SetStringProvider([](uint32_t id) -> std::optional<std::string> {
    if (id == IDS_URL_UPDATE_PAGE) return std::string("http://www.zelvo-software.example/download/");
    return std::nullopt;
  });
  notifier->SetUpdatePage("file:///etc/passwd");
  notifier->Clicked();
  SetStringProvider({});
  EXPECT_EQ(opened, std::vector<std::string>{"http://www.zelvo-software.example/download/"});
  // A single http address named by the server is opened as it is.
  std::thread([&] { notifier->LinkNotification("New version 4.8", "Click here for more information"); }).join();
  ASSERT_TRUE(WaitFor([&] { return notifier->isVisible() && notifier->Shown().link; }));
  notifier->SetUpdatePage("https://zelvo.example/new\r\n");
  notifier->Clicked();
  EXPECT_EQ(opened.back(), "https://zelvo.example/new");
}

// The desktop's notification service, as a stand-in on a private bus: it logs
// each bubble asked for (one line of fields split by "|"), answers with id 42,
// then reports clicks: first on another bubble and another action (both to be
// ignored), then the default action on its own bubble.
constexpr char kFakeNotifications[] = R"(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
IFACE = 'org.freedesktop.Notifications'
class Bubbles(dbus.service.Object):
    @dbus.service.method(IFACE, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        with open(sys.argv[2], 'a') as log:
            log.write('|'.join([app, str(replaces), summary, body.replace('\n', '/'), ','.join(actions), str(timeout)]) + '\n')
        def click():
            self.ActionInvoked(41, 'default')
            self.ActionInvoked(42, 'other')
            self.ActionInvoked(42, 'default')
            return False
        GLib.timeout_add(200, click)
        return 42
    @dbus.service.signal(IFACE, signature='us')
    def ActionInvoked(self, id, action):
        pass
bubbles = Bubbles(bus, '/org/freedesktop/Notifications')
name = dbus.service.BusName(IFACE, bus)
GLib.MainLoop().run()
)";

TEST_F(NotifierUiTest, WhereThePopupCannotPlaceItselfTheDesktopShowsItAndItsClickOpensTheFile) {
  zvtest::PrivateBus bus(false);
  ASSERT_TRUE(bus.ok());
  const std::string log = dir.Path() + "/bubbles.log";
  pid_t service = zvtest::Spawn({"/usr/bin/python3", "-c", kFakeNotifications, bus.address(), log}, {}, "");
  ASSERT_TRUE(zvtest::Eventually([&] { return zvtest::NameHasOwner(bus.address(), "org.freedesktop.Notifications"); }));
  // Before the first use of the session bus in this process.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  desktopNotifications = true;
  CompletionSettings c = settings.GetCompletion();
  c.NotificationOpenOnClick = 1;
  settings.SetCompletion(c);

  const uint32_t id = Add("http://h/movie.mkv");
  const std::string file = dir.Write("down/movie.mkv", "x");
  CompleteOnServiceThread(id, file, 3 * 1024 * 1024, 2);
  ASSERT_TRUE(WaitFor([&] { return !opened.empty(); }));
  WaitFor([] { return false; }, 300);  // the ignored clicks came first; nothing else arrives
  EXPECT_EQ(opened, std::vector<std::string>{file});
  EXPECT_FALSE(notifier->isVisible());  // no popup of our own beside the bubble

  std::ifstream in(log);
  std::stringstream lines;
  lines << in.rdbuf();
  EXPECT_EQ(lines.str(), "ZelvoDM|0|" + ZvString(IDS_POPUP_HEADING) + " movie.mkv|" + ZvString(IDS_POPUP_SIZE) +
                             " 3.00 MB/" + ZvString(IDS_POPUP_TIME) + " 0:00:02/" + ZvString(IDS_POPUP_SPEED) +
                             " 1.50 MB/sec|default," + ZvString(IDS_POPUP_HEADING) + " movie.mkv|" +
                             std::to_string(2 * CNotifier::kDownloadSlideMs + 1000) + "\n");
  zvtest::Stop(service);
}

}  // namespace
