// Real browsers, headless, with the capture extension and the real host: a
// click on a .zip link of a loopback nginx page reaches the running ZelvoDM
// (a fake receiver) with its address, cookie and referrer, and the browser
// keeps nothing; with capture off the browser downloads the file itself.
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

// A node script drives a real browser against a loopback nginx, and each row of the case table
// becomes one run of that test. The row decides which capture value is written, which outcome the
// script is told to expect and which half of the final checks applies. Page, extension copy,
// settings and fake receiver must be ready before the script starts. The marker path goes both to
// the receiver and to the script, so the two have to agree on it.
struct BrowserCase {
  const char* name;
  const char* browser;      // chromium | firefox
  const char* captureValue; // CaptureIE or CaptureFirefox
  bool capture;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// BrowserCase; without it a failure would print the bytes of the struct.
void PrintTo(const BrowserCase& c, std::ostream* os) { *os << c.name; }

class BrowserTest : public LauncherTest, public ::testing::WithParamInterface<BrowserCase> {};

TEST_P(BrowserTest, ClickOnZipLink) {
  const BrowserCase& c = GetParam();
  const bool ci = OnCi();
  const std::string executable = std::string(c.browser) == "firefox" ? "/usr/bin/firefox-esr" : "/usr/bin/chromium";
  if (!fs::exists(executable) || FindProgram("node").empty() || FindProgram("npm").empty()) {
    // FAIL returns from the test body, so on CI a missing tool is an error and the skip below is
    // reached only elsewhere.
    if (ci) FAIL() << executable << ", node or npm missing";
    GTEST_SKIP() << executable << ", node or npm missing";
  }
  std::string why;
  const std::string npm = NodeModules(why);
  if (npm.empty()) {
    if (ci) FAIL() << why;
    GTEST_SKIP() << why;
  }
  // The empty types block clears the suffix mapping, so default_type decides for the page. The
  // cookie is set by .html answers only: the zip request can carry it only because the browser
  // stored it from the page.
  auto nginx = NginxServer::Start(why, {.extraLocations =
                                            "    location ~ \\.html$ { types { } default_type text/html;"
                                            " add_header Set-Cookie \"sid=s3cr3t; Path=/\"; }\n"});
  ZV_REQUIRE_SERVER(nginx, why);
  const std::string zip(4096, 'z');
  nginx->WriteFile("files/pack.zip", zip);
  nginx->WriteFile("page.html", "<html><body><a id=\"download\" href=\"/files/pack.zip\">pack</a></body></html>");
  const std::string pageUrl = nginx->Url("/page.html");
  const std::string zipUrl = nginx->Url("/files/pack.zip");

  // The browser's world: a home of its own (Firefox reads the host's manifest
  // there), a profile, a download folder and the extension's folder.
  const std::string home = xdg_.Root() + "/home";
  const std::string profile = xdg_.Root() + "/profile";
  const std::string downloads = xdg_.Root() + "/downloads";
  const std::string ext = xdg_.Root() + "/extension";
  fs::create_directories(downloads);
  fs::create_directories(profile);
  fs::copy(std::string(ZV_SOURCE_DIR) + "/launcher/extension", ext, fs::copy_options::recursive);
  WriteHostManifests(home, profile, ext);

  SetNumber(c.captureValue, c.capture ? 1 : 0);
  const std::string marker = xdg_.Root() + "/handed-over";
  // The first argument is the reply to a record: 1 accepts, 0 would refuse and leave the download
  // to the browser.
  FakeZelvoDM zdm(1, marker);
  ASSERT_TRUE(zdm.Listening());

  const char* oldHome = std::getenv("HOME");
  // Copied at once, since the setenv below may invalidate the pointer that getenv returned.
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  setenv("NODE_PATH", (npm + "/node_modules").c_str(), 1);
  const ProgramResult r = RunProgram({"/usr/bin/timeout", "150", "node",
                                      std::string(ZV_SOURCE_DIR) + "/tests/launcher/browser/capture.js", c.browser,
                                      pageUrl, ext, profile, downloads, c.capture ? "taken" : "kept", marker,
                                      "pack.zip"});
  // The environment belongs to the whole process, so it is put back before the first assertion
  // that can leave the test.
  setenv("HOME", savedHome.c_str(), 1);
  unsetenv("NODE_PATH");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Output before the last opening brace is dropped: x {"files":[]} parses as {"files":[]}. This
  // needs a flat result object, as a nested one would move the cut. A parse error yields a
  // discarded value instead of an exception, and contains then answers false.
  const nlohmann::json result = nlohmann::json::parse(r.out.substr(r.out.rfind('{')), nullptr, false);
  ASSERT_TRUE(result.contains("files")) << r.out;

  const auto recs = zdm.Records();
  if (c.capture) {
    ASSERT_EQ(recs.size(), 1u) << r.out << r.err;
    EXPECT_EQ(recs[0].rec.command, app::kCmdNewDownload);
    EXPECT_EQ(recs[0].rec.firstText, zipUrl);
    // Only the name and value arrive; the Path attribute of the Set-Cookie header is not part of a
    // cookie sent on.
    EXPECT_EQ(recs[0].rec.secondText, "sid=s3cr3t");
    EXPECT_EQ(recs[0].referrer, pageUrl);
    EXPECT_EQ(result["files"], nlohmann::json::array()) << "the browser keeps no download";
  } else {
    EXPECT_TRUE(recs.empty());
    EXPECT_EQ(result["files"], nlohmann::json::array({"pack.zip"}));
    EXPECT_EQ(ReadAll(downloads + "/pack.zip"), zip);
  }
}

const BrowserCase kBrowsers[] = {
    {"ChromiumCaptures", "chromium", "CaptureIE", true},
    {"ChromiumCaptureOff", "chromium", "CaptureIE", false},
    {"FirefoxCaptures", "firefox", "CaptureFirefox", true},
    {"FirefoxCaptureOff", "firefox", "CaptureFirefox", false},
};

INSTANTIATE_TEST_SUITE_P(Launcher, BrowserTest, ::testing::ValuesIn(kBrowsers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zvtest
