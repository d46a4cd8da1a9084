/*
 * Checks the version check from the stored settings through the network to the result each caller
 * gets. Most tests use a fake server on a free loopback port, or hand an answer text straight to
 * the functions that turn it into a result; the last one runs a child program in a private network
 * to reach the fixed host name and port. The installation id links these parts: it is kept in the
 * settings and sent in each built request, so tests that touch it start with a configuration
 * folder of their own.
 */
#include "versioncheck/VersionFetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
#include "platform/Diag.h"
#include "tests/support/FakeServer.h"
#include "tests/support/RealServers.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedConfigHome.h"
#include "tests/support/TempDir.h"

using namespace versioncheck;
using ::testing::HasSubstr;

namespace {

const char kAnswerNewer[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n"
    "<ZVVERSION>4.8.0.1200-Beta</ZVVERSION>\n<ZvVersionLink>http://dl.example/ZelvoDM-4.8.tar</ZvVersionLink>\n"
    "<zvversionchangelog>Faster\nSmaller</zvversionchangelog><zvversionttl>http://zelvo.example/new</zvversionttl>";
const char kAnswerSame[] = "HTTP/1.1 200 OK\r\n\r\n<zvversion>4.7.3.1085</zvversion><zvversionchangelog>x</zvversionchangelog>";

// Collects the child's name=value lines. Each name keeps a list, because the child runs the check
// twice and prints the same names again. Only the first "=" splits, so "request=GET /a?g=1" gives
// the name "request" and the value "GET /a?g=1".
std::map<std::string, std::vector<std::string>> Parse(const std::string& out) {
  std::map<std::string, std::vector<std::string>> m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)].push_back(line.substr(eq + 1));
  }
  return m;
}

}  // namespace

TEST(InstallationId, MadeOnceKeptAndRepaired) {
  zvtest::ScopedConfigHome home;
  const std::string first = InstallationId();
  EXPECT_TRUE(IsInstallationId(first)) << first;
  EXPECT_EQ(InstallationId(), first);
  {
    // The block closes the settings key again before the id is asked for the next time.
    auto key = OpenSettingsKey(false);
    ASSERT_TRUE(key);
    std::string stored;
    ReadText(*key, "g", stored, "");
    EXPECT_EQ(stored, first);
    // A value that would change the request line is not sent: a new id replaces it.
    WriteText(*key, "g", "x HTTP/1.1\nHost: evil");
  }
  const std::string repaired = InstallationId();
  EXPECT_TRUE(IsInstallationId(repaired));
  EXPECT_NE(repaired, first);
  // The brace replaces the first digit and another is added, giving 37 characters: the form in
  // braces is not accepted.
  EXPECT_FALSE(IsInstallationId("{" + first.substr(1) + "}"));
}

TEST(StartupCheck, FollowsAutoCheckUpdate) {
  zvtest::ScopedConfigHome home;
  // Nothing is stored yet, so the answer comes from the default.
  EXPECT_TRUE(StartupCheckWanted());
  {
    auto key = OpenSettingsKey(false);
    ASSERT_TRUE(key);
    // 7 would remain if nothing were written to it, and 9 is the fallback for a missing value, so
    // a 1 can only come from the settings.
    uint32_t stored = 7;
    ReadNumber(*key, "AutoCheckUpdate", stored, 9);
    EXPECT_EQ(stored, 1u);  // the default was written back
    WriteNumber(*key, "AutoCheckUpdate", 0);
  }
  EXPECT_FALSE(StartupCheckWanted());
}

TEST(VersionFetch, AnswerGatheredUntilTheServerCloses) {
  zvtest::ScopedConfigHome home;
  zvtest::FakeTcpServer server([](zvtest::FakeConn& c) {
    c.ReadUntil("\n\n");
    // The cut falls right after "Content-Type:", inside the header, so a fetch that took one
    // receive for the whole answer could lose the rest.
    c.Send(std::string(kAnswerNewer).substr(0, 30));
    c.Send(std::string(kAnswerNewer).substr(30));
    c.Close();
  });
  std::string answer;
  const std::string request = BuildCheckRequest(3, "127.0.0.1");
  ASSERT_EQ(FetchAnswer(request, answer, "127.0.0.1", server.Port()), kFetchOk);
  EXPECT_EQ(answer, kAnswerNewer);
  ASSERT_TRUE(server.WaitHandled(1));
  // The server must have received exactly the bytes that were built.
  EXPECT_EQ(server.Transcript(0), request);
  // The id is asked for again here and must be the one BuildCheckRequest used, which holds only
  // because it is stored.
  EXPECT_THAT(request, HasSubstr("?g=" + InstallationId() + "&i=zelvodm_en&v=4.7.3.1085&p=zv&s="));
  EXPECT_THAT(request, HasSubstr("&t=3 HTTP/1.1\nHost: 127.0.0.1\n"));
}

TEST(VersionFetch, SilenceEndsTheAnswerAndAClosedPortFails) {
  zvtest::ScopedConfigHome home;
  zvtest::FakeTcpServer server([](zvtest::FakeConn& c) {
    c.ReadUntil("\n\n");
    c.Send(kAnswerSame);
    c.WaitPeerClose();
  });
  std::string answer;
  // The last argument limits the wait for more data to one second. The server keeps the connection
  // open, so silence has to end the answer, and this counts as success with the text received so
  // far.
  ASSERT_EQ(FetchAnswer("GET / HTTP/1.1\n\n", answer, "127.0.0.1", server.Port(), 1), kFetchOk);
  EXPECT_EQ(answer, kAnswerSame);

  // Nobody listens on this port, so the connection is refused at once and no time limit is needed.
  const uint16_t closed = zvtest::FreeLoopbackPort();
  EXPECT_EQ(FetchAnswer("GET / HTTP/1.1\n\n", answer, "127.0.0.1", closed), kFetchConnectFailed);
  StartupCheckResult startup;
  EXPECT_EQ(RunStartupCheck(0, "New", startup, "127.0.0.1", closed), 0);
  EXPECT_EQ(startup.notify, 0);
  std::vector<std::string> lines;
  // Set only after the startup check, so that just the dialog check's message is collected. The
  // sink refers to a local vector and is therefore removed again right after the call.
  platform::SetDiagSink([&](std::string_view l) { lines.emplace_back(l); });
  DialogCheckResult dialog = RunDialogCheck(0, "127.0.0.1", closed);
  platform::SetDiagSink({});
  EXPECT_EQ(dialog.status, kIdsCheckFailed);
  EXPECT_TRUE(dialog.latest.empty());
  EXPECT_EQ(lines, (std::vector<std::string>{"Initial Connect Failed\r\n"}));
}

TEST(VersionAnswers, CallersReadCapitalTagsAndEqualVersions) {
  StartupCheckResult s = StartupResultFromAnswer(kAnswerNewer, "New version");
  EXPECT_EQ(s.notify, 1);
  // The caller's title, one blank and the version as the server wrote it, with its capital letter
  // kept.
  EXPECT_EQ(s.title, "New version 4.8.0.1200-Beta");
  EXPECT_EQ(s.updatePage, "http://zelvo.example/new");
  DialogCheckResult d = DialogResultFromAnswer(kAnswerNewer);
  EXPECT_EQ(d.status, kIdsAnswerRead);
  EXPECT_EQ(d.latest, "4.8.0.1200-Beta");
  EXPECT_EQ(d.link, "http://dl.example/ZelvoDM-4.8.tar");
  EXPECT_EQ(d.sameVersion, 0);
  EXPECT_EQ(d.changes, "Faster\r\nSmaller");

  // The first answer carries a change text that must not be shown for an equal version. The other
  // two have no HTTP header at all, so the elements are found without one.
  for (const char* same : {kAnswerSame, "<zvversion>4.7.3.1085</zvversion>", "<ZVVERSION>4.7.3.1085</zvversion>"}) {
    EXPECT_EQ(StartupResultFromAnswer(same, "T").notify, 0) << same;
    DialogCheckResult eq = DialogResultFromAnswer(same);
    EXPECT_EQ(eq.sameVersion, 1) << same;
    EXPECT_TRUE(eq.changes.empty());
  }
  // No version at all (an error page, a portal's page): no news and a failed
  // check, even when other elements are there.
  for (const char* noVersion :
       {"HTTP/1.1 500 Oops\r\n\r\n", "<html>Log in to the hotel network</html>",
        "<zvversion></zvversion><zvversionttl>http://portal.example/</zvversionttl><zvversionlink>x</zvversionlink>"}) {
    // The third text has an address and a link beside its empty version. Both must be dropped, or
    // a page from some other server could be opened or offered as a download.
    StartupCheckResult none = StartupResultFromAnswer(noVersion, "T");
    EXPECT_EQ(none.notify, 0) << noVersion;
    EXPECT_TRUE(none.updatePage.empty()) << noVersion;
    DialogCheckResult failed = DialogResultFromAnswer(noVersion);
    EXPECT_EQ(failed.status, kIdsCheckFailed) << noVersion;
    EXPECT_TRUE(failed.link.empty()) << noVersion;
  }
}

TEST(VersionAnswers, ClickOpensOnlyOneHttpAddress) {
  const std::string product = "https://www.zelvosoftware.example/";
  const struct {
    const char* page;
    const char* opened;  // nullptr: the product's page
  } cases[] = {
      {"http://zelvo.example/new", "http://zelvo.example/new"},
      {"HTTPS://zelvo.example/new?x=1", "HTTPS://zelvo.example/new?x=1"},
      {"  https://zelvo.example/new\r\n", "https://zelvo.example/new"},
      {"", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"/usr/bin/xterm", nullptr},
      {"--help", nullptr},
      {"http://", nullptr},
      {"http:///etc/passwd", nullptr},
      {"http://a.example/\r\nfile:///etc/passwd", nullptr},
      {"http://a.example/ b", nullptr},
      {"ftp://a.example/", nullptr},
  };
  for (const auto& c : cases) {
    // Blanks and line ends around the address are cut first. What is left must start with http or
    // https in any letter case, name a host and contain no blank or line break; otherwise the
    // product's page is opened.
    EXPECT_EQ(UpdatePageToOpen(c.page, product), c.opened ? c.opened : product) << c.page;
  }
}

// The real host name and port 80, reached inside a private network namespace
// whose /etc/hosts points the update server at a local fake.
TEST(VersionFetch, FixedHostOnPort80InPrivateNamespace) {
  // The child inherits this configuration folder, which is why the id it sends can be compared
  // with the one read here at the end.
  zvtest::ScopedConfigHome home;
  zvtest::TempDir dir;
  const std::string hosts = dir.Write("hosts", std::string("127.0.0.1 localhost\n127.0.0.1 ") + kUpdateHost + "\n");
  const std::string child = std::string(ZV_TEST_BIN_DIR) + "/versioncheck_net_child";
  auto run = [&](const char* answer, const char* mode) {
    const std::string answerFile = dir.Write(std::string("answer-") + mode, answer);
    // A new network namespace starts with its loopback down, so it is brought up first. The mount
    // over /etc/hosts is seen only inside the private mount namespace. The paths are passed as $1
    // to $4, with "sh" as $0, so they need no quoting in the script.
    return zvtest::RunProgram({"/usr/bin/unshare", "--net", "--mount", "/bin/sh", "-c",
                               "ip link set lo up && mount --bind \"$1\" /etc/hosts && exec \"$2\" \"$3\" \"$4\"",
                               "sh", hosts, child, answerFile, mode});
  };
  zvtest::ProgramResult dialog = run(kAnswerNewer, "dialog");
  // The child prints this line once it is listening. Without it the surroundings failed and not
  // the check, so the test is skipped, except on CI, where a silent skip would hide that it never
  // runs.
  if (dialog.out.find("child-ran=1") == std::string::npos) {
    const std::string why = "no private network namespace here: " + dialog.err;
    if (zvtest::OnCi()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  ASSERT_EQ(dialog.exitCode, 0) << dialog.err;
  auto m = Parse(dialog.out);
  // One entry for each of the child's two rounds.
  EXPECT_EQ(m["status"], (std::vector<std::string>{"218", "218"}));
  EXPECT_EQ(m["latest"][0], "4.8.0.1200-Beta");
  EXPECT_EQ(m["link"][0], "http://dl.example/ZelvoDM-4.8.tar");
  // The child prints CR as "~" and LF as "|", so "~|" is the CR LF made for the dialog.
  EXPECT_EQ(m["changes"][0], "Faster~|Smaller");
  ASSERT_EQ(m["request"].size(), 2u);
  const std::string& req = m["request"][0];
  // There is no "~" before any "|": the request's lines end in a bare line feed.
  EXPECT_THAT(req, HasSubstr(std::string("|Host: ") + kUpdateHost + "|Accept: */*|Range: bytes= 0-|"));
  // The identifier was made by the first check and sent again by the second.
  size_t g = req.find("?g=");
  ASSERT_NE(g, std::string::npos);
  // "?g=" is 3 characters long and an id 36.
  const std::string id = req.substr(g + 3, 36);
  EXPECT_TRUE(IsInstallationId(id));
  EXPECT_THAT(m["request"][1], HasSubstr("?g=" + id + "&"));
  EXPECT_EQ(InstallationId(), id);

  zvtest::ProgramResult startup = run(kAnswerSame, "startup");
  ASSERT_EQ(startup.exitCode, 0) << startup.err;
  auto s = Parse(startup.out);
  // The check ran both times and found nothing new, which is not the same as a failed check, where
  // ran would be 0.
  EXPECT_EQ(s["ran"], (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(s["notify"], (std::vector<std::string>{"0", "0"}));
}
