// The tool band in real headless browsers (Chromium and Firefox) through the
// extension and its native host: a loopback page that plays a video puts it on the toolbar
// button, and choosing it in the button's popup hands ZelvoDM (a fake
// receiver) command 13 with the page's title and the video's address.
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/launcher/BrowserSetup.h"
#include "tests/launcher/LauncherFixture.h"
#include "tests/support/RealServers.h"
#include "tests/support/RunProgram.h"

namespace zvtest {
namespace {

namespace fs = std::filesystem;

// The parameter is the browser's name. It picks the executable, goes to the node script as an
// argument and ends the test's name.
class ToolbandBrowser : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolbandBrowser, DetectedVideoGoesToZelvo) {
  const std::string browser = GetParam();
  ScopedXdgDirs xdg;
  const bool ci = OnCi();
  const std::string executable = browser == "firefox" ? "/usr/bin/firefox-esr" : "/usr/bin/chromium";
  // A machine without these programs skips the test, but under CI the same gap is a failure, so an
  // incomplete CI image can't pass unnoticed.
  if (!fs::exists(executable) || FindProgram("node").empty() || FindProgram("npm").empty()) {
    if (ci) FAIL() << executable << ", node or npm missing";
    GTEST_SKIP() << executable << ", node or npm missing";
  }
  std::string why;
  const std::string npm = NodeModules(why);
  if (npm.empty()) {
    if (ci) FAIL() << why;
    GTEST_SKIP() << why;
  }
  // The empty types block clears nginx's extension map for the location, so default_type decides
  // the Content-Type. The page needs the charset for the title's non-ASCII letters to be decoded
  // as UTF-8.
  auto nginx = NginxServer::Start(
      why, {.extraLocations = "    location ~ \\.html$ { types { } default_type \"text/html; charset=utf-8\"; }\n"
                              "    location ~ \\.mp4$ { types { } default_type video/mp4; }\n"});
  ZV_REQUIRE_SERVER(nginx, why);
  // The body is filler that no browser can decode, so play() is rejected and the page swallows
  // that. Detection has to work without successful playback.
  nginx->WriteFile("media/clip.mp4", std::string(65536, 'v'));
  const std::string title = "Loopback clip Ünï";
  // The video starts once the page is there, as a player's script would.
  nginx->WriteFile("watch.html",
                   "<html><head><title>" + title +
                       "</title></head><body><video id=\"v\" muted></video><script>"
                       "addEventListener('load', () => setTimeout(() => {"
                       " const v = document.getElementById('v'); v.src = '/media/clip.mp4'; v.play().catch(() => {});"
                       "}, 300));</script></body></html>");
  const std::string pageUrl = nginx->Url("/watch.html");
  const std::string videoUrl = nginx->Url("/media/clip.mp4");

  const std::string home = xdg.Root() + "/home";
  const std::string profile = xdg.Root() + "/profile";
  const std::string ext = xdg.Root() + "/extension";
  fs::create_directories(profile);
  fs::copy(std::string(ZV_SOURCE_DIR) + "/launcher/extension", ext, fs::copy_options::recursive);
  WriteHostManifests(home, profile, ext);
  WriteHostManifestsOf("com.zelvosoftware.zelvodm.toolband", std::string(ZV_PROGRAM_DIR) + "/zvtoolbandhost", home,
                       profile, ext);

  const std::string marker = xdg.Root() + "/handed-over";
  // The receiver must be listening before the browser starts, since the hand-over happens while
  // the node script runs. The script gets the same marker path.
  FakeZelvoDM zdm(1, marker);
  ASSERT_TRUE(zdm.Listening());

  const char* oldHome = std::getenv("HOME");
  // The value is copied before setenv, which may invalidate the pointer getenv returned.
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  setenv("NODE_PATH", (npm + "/node_modules").c_str(), 1);
  // The child inherits HOME and NODE_PATH from this process. If the browser hangs, timeout ends
  // the run after 150 seconds with a non-zero status, which the exit code check reports.
  const ProgramResult r =
      RunProgram({"/usr/bin/timeout", "150", "node", std::string(ZV_SOURCE_DIR) + "/tests/toolband/browser/toolband.js",
                  browser, pageUrl, ext, profile, marker});
  // Restored before the first assertion on the result: a failing ASSERT leaves the function at
  // once and would pass the temporary HOME on to the next browser's run.
  setenv("HOME", savedHome.c_str(), 1);
  unsetenv("NODE_PATH");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Parsing starts at the last opening brace, so the script may print anything before its result,
  // but the result must be a flat object. Broken JSON gives a discarded value instead of an
  // exception.
  const nlohmann::json result = nlohmann::json::parse(r.out.substr(r.out.rfind('{')), nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << r.out;
  EXPECT_FALSE(result.contains("error")) << result.dump(1);
  EXPECT_EQ(result.value("badge", ""), "1") << r.out;
  EXPECT_EQ(result.value("caption", ""), "1 Video Detected");
  EXPECT_EQ(result.value("item", ""), title);

  const auto recs = zdm.Records();
  ASSERT_EQ(recs.size(), 1u) << r.out << r.err;
  EXPECT_EQ(recs[0].rec.command, app::kCmdVideoDownload);
  EXPECT_EQ(recs[0].rec.option, app::kTitleNarrow);
  EXPECT_EQ(recs[0].rec.firstText, title);
  EXPECT_EQ(recs[0].rec.secondText, videoUrl);
}

INSTANTIATE_TEST_SUITE_P(Browsers, ToolbandBrowser, ::testing::Values("chromium", "firefox"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace zvtest
