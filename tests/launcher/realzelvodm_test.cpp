// ZVLauncher with the real ZelvoDM in a private X server: nothing running, the
// launcher starts ZelvoDM from the installation folder and its first request
// is the new download; then, ZelvoDM running, the launcher hands over to it.
// ZelvoDM's diagnostics (ZELVO_DEBUG=1) show every request its main frame takes.
// And the whole way from a browser: headless Chromium with the capture
// extension hands a download behind a log-in to ZelvoDM, which fetches it
// with the browser's cookie and referrer.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/launcher/BrowserSetup.h"
#include "tests/launcher/LauncherFixture.h"
#include "tests/launcher/XServer.h"
#include "tests/support/RealServers.h"
#include "tests/support/RunProgram.h"

namespace zvtest {
namespace {

namespace fs = std::filesystem;

// Children of ours named ZelvoDM (orphans come to us as the subreaper).
std::vector<pid_t> OurZelvoDMs() {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(ZelvoDM)") == std::string::npos) continue;
    char state;
    int ppid = 0;
    if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid()) {
      out.push_back(std::stoi(name));
    }
  }
  return out;
}

class RealZelvoDMTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    if (!fs::exists(std::string(ZV_PROGRAM_DIR) + "/ZelvoDM")) GTEST_SKIP() << "ZelvoDM is not built";
    for (const char* dir : {"/home", "/data"}) fs::create_directories(xdg_.Root() + dir);
    setenv("HOME", (xdg_.Root() + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (xdg_.Root() + "/data").c_str(), 1);
    setenv("ZELVO_DEBUG", "1", 1);
    SetText("Install_Dir", std::string(ZV_PROGRAM_DIR) + "/");
    // No update check (it would leave the machine), no autostart entry, no questions.
    SetNumber("AutoCheckUpdate", 0);
    SetNumber("LaunchOnStartup", 0);
    SetNumber("ExitPrompt", 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void TearDown() override {
    for (pid_t pid : OurZelvoDMs()) {
      kill(pid, SIGTERM);
      int st;
      if (!Eventually([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 20000)) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
      }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    unsetenv("ZELVO_DEBUG");
    unsetenv("DISPLAY");
  }

  // Runs the launcher with its standard error (and so that of a ZelvoDM it
  // starts) going to the log file.
  int RunWithLog(const std::vector<std::string>& args) {
    fflush(stderr);
    const int saved = dup(2);
    const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    dup2(fd, 2);
    close(fd);
    // Not RunProgram: it reads the launcher's output to its end, which a started
    // ZelvoDM holds open for its whole life.
    std::vector<std::string> argv = {std::string(ZV_PROGRAM_DIR) + "/ZVLauncher"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int code = WaitProgram(StartProgram(argv));
    dup2(saved, 2);
    close(saved);
    return code;
  }

  size_t Count(const std::string& line) const {
    const std::string text = ReadAll(log_);
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

  std::string log_ = xdg_.Root() + "/zelvodm.log";
};

TEST_F(RealZelvoDMTest, StartedThenHandedOver) {
  XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.Display().c_str(), 1);
  const std::string socket = xdg_.Root() + "/run/zelvo/Zelvo Download Manager.sock";

  // Nothing runs: the launcher starts ZelvoDM, whose own first request is the download.
  EXPECT_EQ(RunWithLog({"/MOZ:", "/URL:http://h/first.zip"}), 0);
  ASSERT_TRUE(Eventually([&] { return Count("CMainFrame::OnRequest-4") == 1; }, 60000)) << ReadAll(log_);
  ASSERT_EQ(OurZelvoDMs().size(), 1u);
  ASSERT_TRUE(Eventually([&] { return fs::exists(socket); }, 30000));

  // It runs: the next address and a switch are handed to it, nothing else starts.
  EXPECT_EQ(RunWithLog({"/MOZ:", "/URL:http://h/second.zip"}), 0);
  EXPECT_EQ(RunWithLog({"/MOZ:", "/turnoffcatchff:"}), 0);
  EXPECT_TRUE(Eventually([&] { return Count("CMainFrame::OnRequest-4") == 2; }, 30000)) << ReadAll(log_);
  EXPECT_TRUE(Eventually([&] { return Count("CMainFrame::OnRequest-12") == 1; }, 30000)) << ReadAll(log_);
  EXPECT_EQ(OurZelvoDMs().size(), 1u);
}

TEST_F(RealZelvoDMTest, ChromiumHandsADownloadBehindALogInThatZelvoDMFinishes) {
  const bool ci = OnCi();
  if (!fs::exists("/usr/bin/chromium") || FindProgram("node").empty() || FindProgram("npm").empty()) {
    if (ci) FAIL() << "chromium, node or npm missing";
    GTEST_SKIP() << "chromium, node or npm missing";
  }
  std::string why;
  const std::string npm = NodeModules(why);
  if (npm.empty()) {
    if (ci) FAIL() << why;
    GTEST_SKIP() << why;
  }
  // The page hands out the session cookie; the file is refused to a request
  // without it or without the page as its referrer.
  auto nginx = NginxServer::Start(
      why, {.extraLocations = "    location ~ \\.html$ { types { } default_type text/html;"
                              " add_header Set-Cookie \"sid=s3cr3t; Path=/\"; }\n"
                              "    location /files/ { if ($cookie_sid != \"s3cr3t\") { return 403; }"
                              " if ($http_referer !~ \"^http://127\\.0\\.0\\.1:[0-9]+/page\\.html$\") { return 403; } }\n"});
  ZV_REQUIRE_SERVER(nginx, why);
  std::string body(3 * 1024 * 1024 + 11, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
  nginx->WriteFile("files/pack.zip", body);
  nginx->WriteFile("page.html", "<html><body><a id=\"download\" href=\"/files/pack.zip\">pack</a></body></html>");

  const std::string profile = xdg_.Root() + "/profile";
  const std::string browserDownloads = xdg_.Root() + "/browser-downloads";
  const std::string zdmDownloads = xdg_.Root() + "/zelvodm-downloads";
  const std::string ext = xdg_.Root() + "/extension";
  for (const std::string& d : {profile, browserDownloads, zdmDownloads}) fs::create_directories(d);
  fs::copy(std::string(ZV_SOURCE_DIR) + "/launcher/extension", ext, fs::copy_options::recursive);
  WriteHostManifests(xdg_.Root() + "/home", profile, ext);
  // Chromium's downloads go to ZelvoDM, which starts them at once, without
  // a dialog, into a folder of the test's.
  SetNumber("CaptureIE", 1);
  SetNumber("StartSetting", 1);
  SetNumber("OnStartDL", 1);
  SetNumber("ShowDownloadStatus", 0);
  SetNumber("AutoCategorize", 0);
  SetText("DownloadDir", zdmDownloads);

  XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.Display().c_str(), 1);
  setenv("NODE_PATH", (npm + "/node_modules").c_str(), 1);
  // The finished file in ZelvoDM's folder is the sign the script waits for.
  const std::string finished = zdmDownloads + "/pack.zip";
  const ProgramResult r = RunProgram({"/usr/bin/timeout", "150", "node",
                                      std::string(ZV_SOURCE_DIR) + "/tests/launcher/browser/capture.js", "chromium",
                                      nginx->Url("/page.html"), ext, profile, browserDownloads, "taken", finished,
                                      "pack.zip"});
  unsetenv("NODE_PATH");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const nlohmann::json result = nlohmann::json::parse(r.out.substr(r.out.rfind('{')), nullptr, false);
  EXPECT_EQ(result["files"], nlohmann::json::array()) << "the browser keeps no download: " << r.out;
  ASSERT_TRUE(Eventually([&] { return fs::exists(finished); }, 60000)) << ReadAll(log_) << nginx->AccessLog();
  EXPECT_EQ(ReadAll(finished), body);
  EXPECT_EQ(OurZelvoDMs().size(), 1u);
  // Every request for the file carried the cookie and the referrer.
  const std::string log = nginx->AccessLog();
  EXPECT_NE(log.find("GET /files/pack.zip"), std::string::npos) << log;
  EXPECT_EQ(log.find(" 403 "), std::string::npos) << log;
}

}  // namespace
}  // namespace zvtest
