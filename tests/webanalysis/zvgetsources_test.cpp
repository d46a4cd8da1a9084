// zvget --batch and --harvest as a user runs them: listing with --dry-run,
// downloading otherwise, and refusing command lines that make no sense.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "foundation/FileHelpers.h"
#include "tests/support/RealServers.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kZvget = std::string(ZV_BUILD_DIR) + "/tools/zvget/zvget";

class ZvgetSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", dir_.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_.Path() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_.Path() + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_.Path() + "/run").c_str(), 1);
    MakeFolder(dir_.Path() + "/run");
    MakeFolder(Out());
  }
  std::string Out() const { return dir_.Path() + "/out"; }
  zvtest::TempDir dir_;
};

}  // namespace

TEST_F(ZvgetSourcesTest, BatchDryRunListsAddressesAndNames) {
  zvtest::ProgramResult r =
      zvtest::RunProgram({kZvget, "--batch", "http://h.test/pics/pic##.jpg", "--from", "98", "--to", "100", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "http://h.test/pics/pic98.jpg\tpic98.jpg\nhttp://h.test/pics/pic99.jpg\tpic99.jpg\n"
            "http://h.test/pics/pic100.jpg\tpic100.jpg\n");
  r = zvtest::RunProgram({kZvget, "--batch", "ftp://h.test/#", "--from", "y", "--to", "ba", "--letters", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ftp://h.test/y\ty\nftp://h.test/z\tz\nftp://h.test/ba\tba\n");
}

TEST_F(ZvgetSourcesTest, HarvestListsThenDownloadsThePageFiles) {
  std::string why;
  auto nginx = zvtest::NginxServer::Start(why);
  ZV_REQUIRE_SERVER(nginx, why);
  nginx->WriteFile("files/one.zip", "first archive");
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

  r = zvtest::RunProgram({kZvget, "--harvest", nginx->Url("/missing/page.html")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot be fetched"), std::string::npos);
}

TEST_F(ZvgetSourcesTest, BadCommandLinesAreRefused) {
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
