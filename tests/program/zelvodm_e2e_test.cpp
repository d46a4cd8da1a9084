// The real ZelvoDM program in a real X server (Xvfb on a free display), with
// downloads from nginx on loopback. Each test has its own home, settings and
// run-time folder.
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
    // /slow/X is X at 256 KiB/s, so a download is still running when the test acts.
    o.extraLocations = "location /slow/ { limit_rate 262144; rewrite ^/slow/(.*)$ /$1 break; }";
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
