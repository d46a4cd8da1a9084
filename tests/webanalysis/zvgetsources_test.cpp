// zvget --batch and --harvest as a user runs them: listing with --dry-run,
// downloading otherwise, and refusing command lines that make no sense.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "app/settings/SettingsStore.h"
#include "foundation/FileHelpers.h"
#include "tests/support/RealServers.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ZvgetFixture.h"
#include "tests/support/TempDir.h"

namespace {


using zvtest::kZvget;

class ZvgetSourcesTest : public zvtest::ZvgetFixture {};

}  // namespace

TEST_F(ZvgetSourcesTest, BatchDryRunListsAddressesAndNames) {
  // "##" sets a minimum width of two digits and not a fixed one: 98 and 99 fill it, and 100 simply
  // grows to three.
  zvtest::ProgramResult r =
      zvtest::RunProgram({kZvget, "--batch", "http://h.test/pics/pic##.jpg", "--from", "98", "--to", "100", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "http://h.test/pics/pic98.jpg\tpic98.jpg\nhttp://h.test/pics/pic99.jpg\tpic99.jpg\n"
            "http://h.test/pics/pic100.jpg\tpic100.jpg\n");
  // Letters count like digits in base 26 with a as zero: y is 24, z is 25, and 26 is written "ba".
  // There is no "aa" after z, just as 9 is not followed by 00.
  r = zvtest::RunProgram({kZvget, "--batch", "ftp://h.test/#", "--from", "y", "--to", "ba", "--letters", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ftp://h.test/y\ty\nftp://h.test/z\tz\nftp://h.test/ba\tba\n");
}

TEST_F(ZvgetSourcesTest, HarvestListsThenDownloadsThePageFiles) {
  std::string why;
  auto nginx = zvtest::NginxServer::Start(why);
  ZV_REQUIRE_SERVER(nginx, why);
  nginx->WriteFile("files/one.zip", "first archive");
  // The percent sign is really part of this file's name on disk. The page links it as
  // "two%2520parts.tar"; nginx decodes that once to "two%20parts.tar" and finds the file. The
  // saved name is decoded once as well, and a second decoding would turn "%20" into a space.
  nginx->WriteFile("files/two%20parts.tar", "second archive");
  nginx->WriteFile("site/pic.png", "png");
  nginx->WriteFile("site/index.html",
                   "<a href=\"/files/one.zip\">1</a><a href=\"../files/two%2520parts.tar\">2</a>"
                   "<img src=\"pic.png\"><a href=\"/files/\">folder</a><a href=\"/files/one.zip\">again</a>");
  const std::string page = nginx->Url("/site/index.html");

  zvtest::ProgramResult r = zvtest::RunProgram({kZvget, "--harvest", page, "--filter", "pictures", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, nginx->Url("/site/pic.png") + "\tpic.png\n");

  r = zvtest::RunProgram({kZvget, "-d", Out(), "--harvest", page, "--filter", "archives"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(zvtest::ReadFileText(Out() + "/one.zip"), "first archive");
  EXPECT_EQ(zvtest::ReadFileText(Out() + "/two%20parts.tar"), "second archive");
  EXPECT_FALSE(FileExists(Out() + "/pic.png"));

  // A page that cannot be fetched ends with 1, so scripts can tell it from a refused command line,
  // which ends with 2.
  r = zvtest::RunProgram({kZvget, "--harvest", nginx->Url("/missing/page.html")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot be fetched"), std::string::npos);
}

TEST_F(ZvgetSourcesTest, BadCommandLinesAreRefused) {
  // These are refused for how the options are combined or for an unknown filter name: a range
  // without its end, two sources at once, or range and dry-run options without a source they apply
  // to.
  const std::vector<std::vector<std::string>> cases = {
      {kZvget, "--batch", "http://h.test/#.jpg", "--from", "1"},
      {kZvget, "--batch", "http://h.test/#.jpg", "--harvest", "http://h.test/", "--from", "1", "--to", "2"},
      {kZvget, "--harvest", "http://h.test/", "--filter", "movies"},
      {kZvget, "--from", "1", "--to", "2", "http://h.test/a"},
      {kZvget, "--dry-run", "http://h.test/a"},
      {kZvget, "--harvest", "http://h.test/", "http://h.test/a"},
  };
  for (const auto& args : cases) {
    zvtest::ProgramResult r = zvtest::RunProgram(args);
    EXPECT_EQ(r.exitCode, 2) << args[1] << " " << r.err;
  }
  // Here the options fit together but the batch values do not: a range running backwards, an
  // address without a scheme, a pattern without "#", or a digit in a letter range. These end with
  // 1, and the message must name the cause.
  struct Bad {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{kZvget, "--batch", "http://h.test/#.jpg", "--from", "5", "--to", "2"}, "smaller"},
      {{kZvget, "--batch", "h.test/#.jpg", "--from", "1", "--to", "2"}, "http://"},
      {{kZvget, "--batch", "http://h.test/a.jpg", "--from", "1", "--to", "2"}, "no '#'"},
      {{kZvget, "--batch", "http://h.test/#", "--from", "1", "--to", "B7", "--letters"}, "letters"},
  };
  for (const auto& b : bad) {
    zvtest::ProgramResult r = zvtest::RunProgram(b.args);
    EXPECT_EQ(r.exitCode, 1) << b.message;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
}

// A hostile page: the harvest goes through the configured proxy (the proxy's
// log shows the page's request), names never make hidden files, and control
// characters in links are shown escaped, never sent to the terminal raw.
TEST_F(ZvgetSourcesTest, HarvestUsesTheProxyAndShowsHostileLinksHarmlessly) {
  std::string why;
  auto nginx = zvtest::NginxServer::Start(why);
  ZV_REQUIRE_SERVER(nginx, why);
  auto proxy = zvtest::HttpProxyServer::Start(why);
  ZV_REQUIRE_SERVER(proxy, why);
  nginx->WriteFile("site/page.html",
                   "<a href=\"/files/.bash_profile\">1</a><a href=\"/files/a\x1b[2Jb.zip\">2</a>"
                   "<a href=\"/files/tab\tname.zip\">3</a>");
  {
    // zvget is a separate process and learns of the proxy only through the saved settings, so Save
    // has to succeed before it is started. GetProxy hands out a value to change, which takes
    // effect through SetProxy.
    CSettingsStore settings;
    settings.ApplyDefaults();
    ProxySettings p = settings.GetProxy();
    p.HttpEnabled = 1;
    p.HttpProxy = "127.0.0.1";
    p.HttpPort = proxy->Port();
    settings.SetProxy(p);
    ASSERT_EQ(1, settings.Save());
  }
  const std::string page = nginx->Url("/site/page.html");
  const zvtest::ProgramResult r = zvtest::RunProgram({kZvget, "--harvest", page, "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(std::string::npos, proxy->Log().find("/site/page.html")) << proxy->Log();
  EXPECT_EQ(std::string::npos, r.out.find('\x1b')) << r.out;
  // The search text begins with a tab so that it matches the name column only; the address in
  // front of it rightly keeps ".bash_profile". The leading dot of the name becomes "_".
  EXPECT_EQ(std::string::npos, r.out.find("\t.bash_profile")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\t_bash_profile\n")) << r.out;
  // One tab per line only: the one between address and name.
  size_t lines = 0, tabs = 0;
  for (char c : r.out) {
    lines += c == '\n';
    tabs += c == '\t';
  }
  // All three links must still be listed. A raw tab from the third link would make four tabs on
  // three lines, and a raw line break would add a line.
  EXPECT_EQ(3u, lines) << r.out;
  EXPECT_EQ(lines, tabs) << r.out;

  // An escape sequence in an address is printed escaped; the name loses it.
  const zvtest::ProgramResult b =
      zvtest::RunProgram({kZvget, "--batch", "http://h.test/\x1b[2J#.bin", "--from", "1", "--to", "1", "--dry-run"});
  ASSERT_EQ(b.exitCode, 0) << b.err;
  // The address shows the escape byte as the four visible characters \x1b, while the name drops it
  // and keeps the harmless rest, "[2J1.bin".
  EXPECT_EQ("http://h.test/\\x1b[2J1.bin\t[2J1.bin\n", b.out);
}
