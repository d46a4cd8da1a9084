// The browser host as the browser runs it: messages on standard input, answers
// on standard output, the same decision as ZVLauncher, and the cookies and
// referrer handed on.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "launcher/host/NativeMessage.h"
#include "tests/launcher/LauncherFixture.h"

// Pipes take the browser's place: requests are packed as length-prefixed JSON, the real host
// process is started on them, and its replies and exit code are compared. What it hands on is
// checked at the other end, in the records of a fake ZelvoDM or in the report of the program it
// starts when none listens. Settings and receiver must be in place before RunHost, because the
// child works with the environment and registry it finds. The last test needs no process and calls
// the request parser directly.
extern char** environ;

namespace zvtest {
namespace {

// The length is four bytes in the machine's own byte order and counts bytes, not characters: on a
// little-endian machine {} becomes 02 00 00 00 7b 7d.
std::string Frame(const std::string& json) {
  const uint32_t len = static_cast<uint32_t>(json.size());
  return std::string(reinterpret_cast<const char*>(&len), 4) + json;
}

struct HostRun {
  // Stays -1 when the host could not be started, and is also -1 when a signal ended it.
  int exitCode = -1;
  std::vector<nlohmann::json> replies;
};

// Runs the host with the browser's first argument, feeds it input and reads
// every reply until it ends.
HostRun RunHost(const std::string& caller, const std::string& input) {
  HostRun run;
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. A host that inherited the write
  // end of its own input would never see that input end. The copies made by dup2 on 0 and 1 do not
  // carry the flag and survive.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const std::string program = std::string(ZV_PROGRAM_DIR) + "/zvcapturehost";
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(caller.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The child's ends must be closed here too: while this process held out[1], the read loop below
  // would wait forever after the host had gone.
  close(in[0]);
  close(out[1]);
  if (rc != 0) return run;
  size_t done = 0;
  // A pipe may take fewer bytes than offered, hence the loop. All input is written before any
  // reply is read, so requests and replies must stay small enough for the pipe buffers, or both
  // sides could block.
  while (done < input.size()) {
    const ssize_t w = write(in[1], input.data() + done, input.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  // This is the end of input that lets the host finish; the reply loop ends only once the host
  // closes its output.
  close(in[1]);
  std::string msg;
  while (host::ReadMessage(out[0], msg) == 1) run.replies.push_back(nlohmann::json::parse(msg, nullptr, false));
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  run.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return run;
}

// The caller argument is what tells the browsers apart: a manifest path for Firefox, an extension
// origin for Chromium. It selects the capture switch that applies.
const char kFirefox[] = "/home/u/.mozilla/native-messaging-hosts/com.zelvosoftware.zelvodm.json";
const char kChromium[] = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

nlohmann::json Request(const std::string& url, const std::string& referrer, const std::string& cookies) {
  return {{"url", url}, {"referrer", referrer}, {"cookies", cookies}};
}

using HostTest = LauncherTest;

TEST_F(HostTest, RunningZelvoDMGetsAddressCookiesAndReferrer) {
  FakeZelvoDM zdm;
  ASSERT_TRUE(zdm.Listening());
  // Two frames in one run show that the host goes on after an answer and replies in order. Only
  // the first is taken, so one record is expected.
  const HostRun run = RunHost(kFirefox, Frame(Request("https://h/a.zip", "https://h/page.html", "sid=1; x=2").dump()) +
                                            Frame(Request("https://h/page.html", "", "").dump()));
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.replies.size(), 2u);
  EXPECT_EQ(run.replies[0], nlohmann::json({{"taken", true}}));
  EXPECT_EQ(run.replies[1], nlohmann::json({{"taken", false}})) << "html is not a captured extension";
  const auto recs = zdm.Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].rec.command, app::kCmdNewDownload);
  EXPECT_EQ(recs[0].rec.firstText, "https://h/a.zip");
  EXPECT_EQ(recs[0].rec.secondText, "sid=1; x=2");
  EXPECT_EQ(recs[0].referrer, "https://h/page.html");
}

TEST_F(HostTest, EachBrowserHasItsOwnCaptureSwitch) {
  // The switches are set opposite to each other and later swapped, so reading the wrong one would
  // turn an answer round. The second and fourth runs are taken, which makes the two records at the
  // end.
  SetNumber("CaptureIE", 0);
  FakeZelvoDM zdm;
  ASSERT_TRUE(zdm.Listening());
  const std::string req = Frame(Request("https://h/a.zip", "", "").dump());
  EXPECT_EQ(RunHost(kChromium, req).replies.at(0), nlohmann::json({{"taken", false}}));
  EXPECT_EQ(RunHost(kFirefox, req).replies.at(0), nlohmann::json({{"taken", true}}));
  SetNumber("CaptureFirefox", 0);
  SetNumber("CaptureIE", 1);
  EXPECT_EQ(RunHost(kFirefox, req).replies.at(0), nlohmann::json({{"taken", false}}));
  EXPECT_EQ(RunHost(kChromium, req).replies.at(0), nlohmann::json({{"taken", true}}));
  EXPECT_EQ(zdm.Records().size(), 2u);
}

TEST_F(HostTest, StartsZelvoDMWithAPrivateCookieFile) {
  const HostRun run = RunHost(kChromium, Frame(Request("https://h/a.zip", "https://h/", "sid=secret").dump()));
  ASSERT_EQ(run.replies.size(), 1u);
  EXPECT_EQ(run.replies[0], nlohmann::json({{"taken", true}}));
  const std::string started = Started();
  // The search stops after /cookie: because the file's name is not fixed; the cookie text itself
  // is looked for in the report further down.
  EXPECT_NE(started.find("arg /newdownload:\narg /URL:https://h/a.zip\narg /cookie:"), std::string::npos) << started;
  EXPECT_NE(started.find("arg /referrer:https://h/\n"), std::string::npos) << started;
  EXPECT_NE(started.find("cookie sid=secret\n"), std::string::npos) << started;
  EXPECT_NE(started.find("cookiemode 600\n"), std::string::npos) << started;
  // ZelvoDM read the file and deleted it: nothing of the cookie stays behind.
  const std::string runtime = xdg_.Root() + "/run/zelvo";
  for (const auto& e : std::filesystem::directory_iterator(runtime)) {
    // With start position 0, rfind can only match at the beginning, so npos means the name does
    // not start with cookie-.
    EXPECT_EQ(e.path().filename().string().rfind("cookie-", 0), std::string::npos) << e.path();
  }
}

TEST_F(HostTest, BadRequestsAreAnsweredAndLeaveTheDownloadToTheBrowser) {
  FakeZelvoDM zdm;
  ASSERT_TRUE(zdm.Listening());
  struct Case {
    std::string json;
    const char* error;
  } cases[] = {
      {"[1,2", "the request is not a JSON object"},
      {R"({"referrer":"x"})", "the request has no url"},
      {R"({"url":5})", "url is not a text"},
      {R"({"url":""})", "the address is empty"},
      {R"({"url":"http://h/a.zip","cookies":"a=1\r\nX-Evil: 1"})", "cookies holds a line break or a zero character"},
      {R"({"url":"http://h/a.zip\u0000/b.zip"})", "url holds a line break or a zero character"},
  };
  std::string input;
  for (const Case& c : cases) input += Frame(c.json);
  const HostRun run = RunHost(kFirefox, input);
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.replies.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(run.replies[i], nlohmann::json({{"taken", false}, {"error", cases[i].error}})) << cases[i].json;
  }
  EXPECT_TRUE(zdm.Records().empty());

  // A length beyond the limit cannot be skipped in step: answered, then the end.
  const uint32_t huge = host::kMaxRequest + 1;
  // Only two bytes follow a length one above the limit, so it is the announced length that has to
  // be refused, not the data.
  const HostRun big = RunHost(kFirefox, std::string(reinterpret_cast<const char*>(&huge), 4) + "{}");
  EXPECT_EQ(big.exitCode, 1);
  ASSERT_EQ(big.replies.size(), 1u);
  EXPECT_EQ(big.replies[0]["taken"], false);
}

TEST(CaptureRequest, CookiesThatDoNotFitAreDroppedWhole) {
  std::string cookies;
  // Each piece is 95 to 97 bytes long: c0= with 90 letters and the separator makes 95, c124= makes
  // 97. Cutting at a whole cookie therefore loses fewer than 100 bytes, which is the lower bound
  // checked below.
  for (int i = 0; cookies.size() < 12000; ++i) cookies += "c" + std::to_string(i) + "=" + std::string(90, 'v') + "; ";
  host::CaptureRequest req;
  std::string error;
  ASSERT_EQ(host::ParseCaptureRequest(nlohmann::json({{"url", "http://h/a.zip"}, {"cookies", cookies}}).dump(), req, error), 1);
  EXPECT_LE(req.cookies.size(), app::kHandOffTextMax);
  EXPECT_GT(req.cookies.size(), app::kHandOffTextMax - 100);
  EXPECT_EQ(cookies.rfind(req.cookies, 0), 0u) << "a prefix of whole cookies";
  // Ending in a value's letter shows that the separator after the last kept cookie is gone as
  // well.
  EXPECT_EQ(req.cookies.back(), 'v');
}

}  // namespace
}  // namespace zvtest
