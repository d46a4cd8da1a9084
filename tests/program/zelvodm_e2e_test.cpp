// The real ZelvoDM program in a real X server (Xvfb on a free display), with
// downloads from nginx on loopback: a second start hands its address to the
// running instance (directly or through the new download dialog), closing hides or exits as the settings say, a terminating
// signal keeps a running download's progress, and a damaged list starts in
// recovery mode. Each test has its own home, settings and run-time folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/XSession.h"
#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
#include "tests/support/RealServers.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using zvtest::XSession;

namespace {

const char kTitle[] = "Zelvo Download Manager";

std::string Program() { return std::string(ZV_BUILD_DIR) + "/bin/ZelvoDM"; }

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where a finished download of the given name landed below home, or "".
std::string FindFile(const std::string& home, const std::string& name) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(home, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file() && it->path().filename() == name) return it->path().string();
  }
  return {};
}

class ZelvoDMProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<zvtest::TempDir>();
    const std::string h = home_->Path();
    fs::create_directories(h + "/config");
    fs::create_directories(h + "/data");
    fs::create_directories(h + "/run");
    fs::permissions(h + "/run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (h + "/run").c_str(), 1);
    setenv("ZELVO_DEBUG", "1", 1);
    unsetenv("QT_QPA_PLATFORM");
    socket_ = h + "/run/zelvo/Zelvo Download Manager.sock";
    x_ = std::make_unique<XSession>();
    if (!x_->Ok()) GTEST_SKIP() << "no X server (Xvfb) to run the window in";
    // No update check (it would leave the machine) and no autostart entry.
    Set("AutoCheckUpdate", 0);
    Set("LaunchOnStartup", 0);
    Set("ExitPrompt", 0);
    std::string why;
    nginx_ = zvtest::NginxServer::Start(why, SlowOptions());
    ZV_REQUIRE_SERVER(nginx_, why);
  }

  void TearDown() override {
    for (pid_t& p : running_) zvtest::StopChild(p);
    x_.reset();
  }

  static zvtest::NginxServer::Options SlowOptions() {
    zvtest::NginxServer::Options o;
    // /slow/X is X at 64 KiB/s per connection, so a download is still running when the test acts.
    o.extraLocations = "location /slow/ { limit_rate 65536; rewrite ^/slow/(.*)$ /$1 break; }";
    return o;
  }

  void Set(const char* name, uint32_t value) {
    auto key = OpenSettingsKey(true);
    ASSERT_TRUE(key);
    WriteNumber(*key, name, value);
  }

  // Starts the first instance and waits until it listens for hand-offs and shows its window.
  pid_t StartFirst(std::vector<std::string> args = {}, bool expectWindow = true) {
    std::vector<std::string> argv{Program()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = zvtest::StartProgram(argv);
    running_.push_back(pid);
    EXPECT_TRUE(XSession::WaitFor([&] { return fs::exists(socket_); })) << "hand-off socket never appeared";
    if (expectWindow) {
      EXPECT_TRUE(XSession::WaitFor([&] {
        Window w = x_->FindWindow(kTitle);
        return w != 0 && x_->Viewable(w);
      })) << "window never shown";
    }
    return pid;
  }

  // A later start: hands over and ends with failure, as the first instance runs.
  int SecondStart(const std::vector<std::string>& args) {
    std::vector<std::string> argv{Program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return zvtest::RunProgram(argv).exitCode;
  }

  static bool Exited(pid_t pid, int* status, int ms) {
    return XSession::WaitFor([&] { return waitpid(pid, status, WNOHANG) == pid; }, ms);
  }

  void Forget(pid_t pid) {
    for (pid_t& p : running_) {
      if (p == pid) p = -1;
    }
  }

  std::unique_ptr<zvtest::TempDir> home_;
  std::unique_ptr<XSession> x_;
  std::unique_ptr<zvtest::NginxServer> nginx_;
  std::string socket_;
  std::vector<pid_t> running_;
};

// A second start hands its address over; the running instance adds it and
// finishes it byte for byte. Two quick second starts both land.
TEST_F(ZelvoDMProgram, SecondStartsHandTheirAddressesOver) {
  const std::string a = RandomBytes(3 << 20, 1), b = RandomBytes(200 << 10, 2);
  nginx_->WriteFile("a.bin", a);
  nginx_->WriteFile("b.bin", b);
  pid_t first = StartFirst();
  EXPECT_EQ(SecondStart({"/URL:" + nginx_->Url("/a.bin")}), 1);
  EXPECT_EQ(SecondStart({"/URL:" + nginx_->Url("/b.bin")}), 1);
  std::string pathA, pathB;
  ASSERT_TRUE(XSession::WaitFor([&] {
    pathA = FindFile(home_->Path(), "a.bin");
    pathB = FindFile(home_->Path(), "b.bin");
    return !pathA.empty() && !pathB.empty() && ReadAll(pathA).size() == a.size() && ReadAll(pathB).size() == b.size();
  }, 60000)) << "downloads did not finish";
  EXPECT_TRUE(ReadAll(pathA) == a);
  EXPECT_TRUE(ReadAll(pathB) == b);
  kill(first, SIGTERM);
  int status = 0;
  ASSERT_TRUE(Exited(first, &status, 20000));
  Forget(first);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  // The list keeps them in the order they were handed over.
  auto list = zvtest::RunProgram({std::string(ZV_BUILD_DIR) + "/tools/zvget/zvget", "--list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  size_t posA = list.out.find("a.bin"), posB = list.out.find("b.bin");
  ASSERT_NE(posA, std::string::npos) << list.out;
  ASSERT_NE(posB, std::string::npos) << list.out;
  EXPECT_LT(posA, posB) << list.out;
}

// The options and new-download requests reach the running instance.
TEST_F(ZelvoDMProgram, OptionsAndNewDownloadRequestsReachTheRunningInstance) {
  const std::string c = RandomBytes(64 << 10, 3);
  nginx_->WriteFile("c.bin", c);
  pid_t first = StartFirst();
  (void)first;
  EXPECT_EQ(SecondStart({"/showoptions:"}), 1);
  EXPECT_EQ(SecondStart({"/newdownload:", "/URL:" + nginx_->Url("/c.bin")}), 1);
  std::string path;
  ASSERT_TRUE(XSession::WaitFor([&] {
    path = FindFile(home_->Path(), "c.bin");
    return !path.empty() && ReadAll(path).size() == c.size();
  }, 60000));
  EXPECT_TRUE(ReadAll(path) == c);
}

// With OnStartDL 0 a handed-over address opens the new download dialog; the
// user's OK (Alt+O, typed into the real X server) adds the download, which
// finishes byte for byte.
TEST_F(ZelvoDMProgram, NewDownloadDialogAddsWhatTheUserConfirms) {
  const std::string xdotool = "/usr/bin/xdotool";
  if (!fs::exists(xdotool)) GTEST_SKIP() << "xdotool missing";
  const std::string h = RandomBytes(300 << 10, 7);
  nginx_->WriteFile("h.bin", h);
  Set("OnStartDL", 0);
  StartFirst();
  EXPECT_EQ(SecondStart({"/URL:" + nginx_->Url("/h.bin")}), 1);
  Window dialog = 0;
  ASSERT_TRUE(XSession::WaitFor([&] {
    dialog = x_->FindViewableWindowWith("New download");
    return dialog != 0;
  }, 20000)) << "the new download dialog did not come up";
  // Nothing is added while the dialog waits for the user.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(FindFile(home_->Path(), "h.bin").empty());
  ASSERT_EQ(zvtest::RunProgram({xdotool, "windowfocus", "--sync", std::to_string(dialog)}).exitCode, 0);
  ASSERT_EQ(zvtest::RunProgram({xdotool, "key", "alt+o"}).exitCode, 0);
  EXPECT_TRUE(XSession::WaitFor([&] { return x_->FindViewableWindowWith("New download") == 0; }, 10000))
      << "the dialog stayed open";
  std::string path;
  ASSERT_TRUE(XSession::WaitFor([&] {
    path = FindFile(home_->Path(), "h.bin");
    return !path.empty() && ReadAll(path).size() == h.size();
  }, 60000)) << "the confirmed download did not finish";
  EXPECT_TRUE(ReadAll(path) == h);
}

// With XButtonBehaviour 1 and a notification area, closing only hides the
// window while the download goes on.
TEST_F(ZelvoDMProgram, CloseOnlyHidesWhileATrayLeadsBack) {
  ASSERT_TRUE(x_->StartTray()) << "notification area did not come up";
  // Large enough to have its temporary file named while it runs.
  const std::string d = RandomBytes(2 << 20, 4);
  nginx_->WriteFile("d.bin", d);
  Set("XButtonBehaviour", 1);
  pid_t first = StartFirst();
  EXPECT_EQ(SecondStart({"/URL:" + nginx_->Url("/slow/d.bin")}), 1);
  ASSERT_TRUE(XSession::WaitFor([&] { return !FindFile(home_->Path(), "d.bin.zv#").empty(); }, 20000));
  Window w = x_->FindWindow(kTitle);
  ASSERT_NE(w, 0u);
  x_->SendClose(w);
  ASSERT_TRUE(XSession::WaitFor([&] { return !x_->Viewable(w); }, 10000)) << "window still shown";
  int status = 0;
  EXPECT_FALSE(Exited(first, &status, 500)) << "closing ended the program";
  std::string path;
  ASSERT_TRUE(XSession::WaitFor([&] {
    path = FindFile(home_->Path(), "d.bin");
    return !path.empty() && ReadAll(path).size() == d.size();
  }, 60000)) << "the download did not go on";
  EXPECT_TRUE(ReadAll(path) == d);

  // A later start brings it forward again.
  EXPECT_EQ(SecondStart({}), 1);
  EXPECT_TRUE(XSession::WaitFor([&] { return x_->Viewable(w); }, 10000)) << "not brought forward";
}

// Without a notification area a hidden window could not come back: closing
// exits, and the socket goes with the window.
TEST_F(ZelvoDMProgram, CloseWithoutATrayExits) {
  Set("XButtonBehaviour", 1);
  pid_t first = StartFirst();
  Window w = x_->FindWindow(kTitle);
  ASSERT_NE(w, 0u);
  x_->SendClose(w);
  int status = 0;
  ASSERT_TRUE(Exited(first, &status, 20000)) << "close did not exit";
  Forget(first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists(socket_));
}

// SIGTERM while a ranged download runs: the program exits normally, the
// partial file and its progress stay, and the next start resumes and finishes it.
TEST_F(ZelvoDMProgram, TerminationKeepsProgressAndTheNextStartResumes) {
  const std::string e = RandomBytes(3 << 20, 5);
  nginx_->WriteFile("e.bin", e);
  Set("AutoResume", 1);
  pid_t first = StartFirst();
  EXPECT_EQ(SecondStart({"/URL:" + nginx_->Url("/slow/e.bin")}), 1);
  std::string part;
  ASSERT_TRUE(XSession::WaitFor([&] {
    part = FindFile(home_->Path(), "e.bin.zv#");
    return !part.empty() && fs::file_size(part) > 0;
  }, 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(first, SIGTERM);
  int status = 0;
  ASSERT_TRUE(Exited(first, &status, 20000)) << "SIGTERM did not end the program";
  Forget(first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists(socket_));
  ASSERT_TRUE(fs::exists(part)) << "partial file lost";

  StartFirst();
  std::string path;
  ASSERT_TRUE(XSession::WaitFor([&] {
    path = FindFile(home_->Path(), "e.bin");
    return !path.empty() && ReadAll(path).size() == e.size();
  }, 60000)) << "the next start did not finish the download";
  EXPECT_TRUE(ReadAll(path) == e);
}

// A status window opened on a running download follows it in its title and,
// with CloseDownloadStatusOnCompletion set, closes itself when it completes.
TEST_F(ZelvoDMProgram, StatusWindowClosesWhenItsDownloadCompletes) {
  const std::string g = RandomBytes(1 << 20, 6);
  nginx_->WriteFile("g.bin", g);
  Set("ShowDownloadStatus", 1);
  Set("CloseDownloadStatusOnCompletion", 1);
  StartFirst();
  EXPECT_EQ(SecondStart({"/URL:" + nginx_->Url("/slow/g.bin")}), 1);
  Window status = 0;
  ASSERT_TRUE(XSession::WaitFor([&] {
    status = x_->FindViewableWindowWith("% of g.bin");
    return status != 0;
  }, 20000)) << "no status window came up";
  const std::string title = x_->Name(status);
  EXPECT_NE(title.find("% of g.bin"), std::string::npos) << title;
  std::string path;
  ASSERT_TRUE(XSession::WaitFor([&] {
    path = FindFile(home_->Path(), "g.bin");
    return !path.empty() && ReadAll(path).size() == g.size();
  }, 60000)) << "the download did not finish";
  EXPECT_TRUE(ReadAll(path) == g);
  EXPECT_TRUE(XSession::WaitFor([&] { return x_->FindViewableWindowWith("g.bin") == 0; }, 10000))
      << "the status window stayed open";
  // The main window is still there.
  EXPECT_NE(x_->FindWindow(kTitle), 0u);
}

// A damaged download list: the program still comes up, in recovery mode, and
// keeps the damaged file beside the new list.
TEST_F(ZelvoDMProgram, DamagedListStartsInRecoveryMode) {
  const std::string folder = home_->Path() + "/data/Zelvo Software/ZelvoDM";
  fs::create_directories(folder);
  {
    std::ofstream out(folder + "/ZVURLs.zdb", std::ios::binary);
    out << std::string(4096, '\x5a');
  }
  pid_t first = StartFirst();
  EXPECT_TRUE(XSession::WaitFor([&] { return x_->FindWindow(kTitle) != 0; }));
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("ZVURLs", 0) == 0) ++files;
  }
  EXPECT_GE(files, 2u) << "the damaged list was not kept beside the new one";
  kill(first, SIGTERM);
  int status = 0;
  ASSERT_TRUE(Exited(first, &status, 20000));
  Forget(first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
