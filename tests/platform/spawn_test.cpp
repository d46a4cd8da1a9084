/*
 * Launches a helper program through the process calls and compares the words it received with the
 * ones passed in. The helper is steered through environment variables: where to dump its records,
 * what exit code to return and how long to sleep. They must be set before a launch, and the
 * fixture clears them around each test. Table tests cover the two string functions that split a
 * command line and place a path in it, and the last test feeds such a result into a real launch.
 */
#include "platform/Spawn.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform;

const std::string kArgDump = std::string(ZV_TEST_BIN_DIR) + "/argdump_child";

class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zvspawn.XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer and dir_ can be
    // taken only afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    out_ = dir_ + "/dump";
    ::setenv("ZV_ARGDUMP_OUT", out_.c_str(), 1);
    ::unsetenv("ZV_ARGDUMP_EXIT");
    ::unsetenv("ZV_ARGDUMP_SLEEP");
  }
  void TearDown() override {
    ::unsetenv("ZV_ARGDUMP_OUT");
    ::unsetenv("ZV_ARGDUMP_EXIT");
    ::unsetenv("ZV_ARGDUMP_SLEEP");
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The records the helper wrote; waits (generously) for a detached helper.
  std::vector<std::string> Dump(bool await = false) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (await && !fs::exists(out_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If the file never appeared, the stream yields nothing and the result is an empty vector.
    std::ifstream in(out_, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> records;
    size_t start = 0;
    // Every record ends in a NUL, so "a\0\0b\0" gives "a", "" and "b". This keeps empty words and
    // line breaks intact; a tail without its NUL is dropped.
    for (size_t i = 0; i < data.size(); ++i)
      if (data[i] == '\0') {
        records.push_back(data.substr(start, i - start));
        start = i + 1;
      }
    return records;
  }

  std::string dir_;
  std::string out_;
};

TEST_F(SpawnTest, ArgumentsArriveUntouched) {
  // Everything a shell would act on: blanks, ";", "$(...)", back quotes, globs,
  // quotes, redirections, a leading dash and an empty word.
  const std::string trap = dir_ + "/x";
  const std::vector<std::string> args = {
      "a b;$(touch " + trap + ")", "`touch " + trap + "`", "*", "'q' \"dq\"", "> " + trap, "-n", "", "$HOME",
      "line\nbreak"};
  int code = -1;
  ASSERT_EQ(RunProcess(kArgDump, args, 60000, &code), 1);
  EXPECT_EQ(code, 0);
  // The helper reports its SIGPIPE disposition first, ahead of the arguments.
  std::vector<std::string> expected = {"SIGPIPE=default"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(Dump(), expected);
  EXPECT_FALSE(fs::exists(trap));
}

TEST_F(SpawnTest, ChildDoesNotInheritIgnoredSigpipe) {
  // An ignored signal stays ignored across exec, unlike a handler, so the launch itself has to
  // restore the default.
  struct sigaction old, ign = {};
  ign.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ign, &old), 0);
  int code = -1;
  int r = RunProcess(kArgDump, {}, 60000, &code);
  // Restored before the assertions, since a failing ASSERT returns at once and would leave SIGPIPE
  // ignored for later tests.
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_EQ(r, 1);
  ASSERT_FALSE(Dump().empty());
  EXPECT_EQ(Dump()[0], "SIGPIPE=default");
}

TEST_F(SpawnTest, ExitCodeAndMissingProgram) {
  ::setenv("ZV_ARGDUMP_EXIT", "7", 1);
  int code = -1;
  ASSERT_EQ(RunProcess(kArgDump, {}, 60000, &code), 1);
  EXPECT_EQ(code, 7);

  pid_t pid = 0;
  int err = 0;
  // A program that cannot be executed makes the start itself return 0 with the errno in err, not a
  // child with an odd exit code.
  EXPECT_EQ(SpawnProcess(dir_ + "/no-such-program", {}, &pid, &err), 0);
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(SpawnProcess("zv-no-such-program-in-path", {}, &pid, &err), 0);
  EXPECT_EQ(StartProcess("", {}), 0);
}

TEST_F(SpawnTest, WaitTimesOutAndRunKillsOnTimeout) {
  ::setenv("ZV_ARGDUMP_SLEEP", "120", 1);
  pid_t pid = 0;
  ASSERT_EQ(SpawnProcess(kArgDump, {}, &pid), 1);
  int code = -1;
  // A timeout does not reap the child, so the pid stays valid for the kill below.
  EXPECT_EQ(WaitProcess(pid, 100, &code), 0);  // still running, still ours
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitProcess(pid, 60000, &code), 1);
  // Death by signal is reported as 128 plus its number, here 128 + 15 = 143.
  EXPECT_EQ(code, 128 + SIGTERM);

  EXPECT_EQ(RunProcess(kArgDump, {}, 100, &code), 0);  // killed and reaped
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(SpawnTest, OpenWithDesktopPassesTheTargetAsOneWord) {
  // A stand-in xdg-open found first in PATH.
  fs::create_directory(dir_ + "/bin");
  // PATH will hold this folder alone, so a real xdg-open cannot be picked up.
  fs::create_symlink(kArgDump, dir_ + "/bin/xdg-open");
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  ::setenv("PATH", (dir_ + "/bin").c_str(), 1);

  const std::string target = dir_ + "/my file;$(touch " + dir_ + "/x).zip";
  int started = OpenWithDesktop(target);
  std::vector<std::string> got = started ? Dump(true) : std::vector<std::string>{};
  // Without this, the second waiting Dump would find the first launch's file and return its
  // records at once.
  fs::remove(out_);
  int started_dash = OpenWithDesktop("-weird name");
  std::vector<std::string> got_dash = started_dash ? Dump(true) : std::vector<std::string>{};
  ::setenv("PATH", saved.c_str(), 1);

  // Checked only now that PATH is back, so a failure cannot leak the changed PATH.
  ASSERT_EQ(started, 1);
  EXPECT_EQ(got, (std::vector<std::string>{"SIGPIPE=default", target}));
  EXPECT_FALSE(fs::exists(dir_ + "/x"));
  ASSERT_EQ(started_dash, 1);
  // The "./" prefix keeps a name with a leading dash from being read as an option.
  EXPECT_EQ(got_dash, (std::vector<std::string>{"SIGPIPE=default", "./-weird name"}));
  EXPECT_EQ(OpenWithDesktop(""), 0);
}

TEST(SplitCommandWordsTest, SplitsLikeAShellWithoutExpanding) {
  // Adjacent quoted and bare pieces join into one word. Inside double quotes a backslash vanishes
  // before a quote, dollar or backslash but stays before n; inside single quotes it always stays.
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"-r  --quiet\t-x", {"-r", "--quiet", "-x"}},
      {"'a b' \"c d\"", {"a b", "c d"}},
      {"pre'a b'post", {"prea bpost"}},
      {"'' \"\"", {"", ""}},
      {"$HOME `id` $(id) * ~ ;|&", {"$HOME", "`id`", "$(id)", "*", "~", ";|&"}},
      {"'$HOME \\n'", {"$HOME \\n"}},
      {"\"a \\\"q\\\" \\$x \\\\ \\n\"", {"a \"q\" $x \\ \\n"}},
      {"a\\ b c\\'d", {"a b", "c'd"}},
      {"--log=\"/var/log/scan log.txt\"", {"--log=/var/log/scan log.txt"}},
  };
  for (const auto& c : cases) {
    // The old entry shows that the output is replaced, not appended to.
    std::vector<std::string> words = {"stale"};
    EXPECT_EQ(platform::SplitCommandWords(c.text, &words), 1) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
  }
}

TEST(SplitCommandWordsTest, RefusesUnclosedQuotes) {
  // In the third text the last quote is escaped, so the quoting is still open; the word "a"
  // already split off must not remain in the output.
  for (const char* bad : {"'open", "\"open", "a \"b\\\"", "trailing\\"}) {
    std::vector<std::string> words = {"stale"};
    EXPECT_EQ(platform::SplitCommandWords(bad, &words), 0) << bad;
    EXPECT_TRUE(words.empty()) << bad;
  }
}

TEST(VirusScanArgsTest, PlaceholderAnyCaseOrPathAppended) {
  const std::string path = "/home/u/Downloads/a b;$(x)'\".zip";
  // The path goes in whole, so its blanks and quotes create no extra words. It is appended only
  // when no complete placeholder was found, as with "%fil% %file".
  const struct {
    const char* param;
    std::vector<std::string> args;
  } cases[] = {
      {"", {path}},
      {"--remove=no -i", {"--remove=no", "-i", path}},
      {"--scan %file% -v", {"--scan", path, "-v"}},
      {"--scan \"%FILE%\"", {"--scan", path}},
      {"--in=%File% --out=%file%.log", {"--in=" + path, "--out=" + path + ".log"}},
      {"'%file%'", {path}},
      {"%fil% %file", {"%fil%", "%file", path}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    EXPECT_EQ(platform::BuildVirusScanArgs(c.param, path, &args), 1) << c.param;
    EXPECT_EQ(args, c.args) << c.param;
  }
  // A path holding the placeholder itself is not replaced again.
  std::vector<std::string> args;
  // Scanning the inserted text again would turn this into "/d//d/%file%".
  EXPECT_EQ(platform::BuildVirusScanArgs("%file%", "/d/%file%", &args), 1);
  EXPECT_EQ(args, std::vector<std::string>{"/d/%file%"});
  // args still holds a word from the call above, so the empty result proves that failure clears
  // it.
  EXPECT_EQ(platform::BuildVirusScanArgs("\"--scan", path, &args), 0);
  EXPECT_TRUE(args.empty());
}

TEST_F(SpawnTest, VirusScannerGetsThePathAsOneArgument) {
  const std::string path = dir_ + "/my download;$(touch " + dir_ + "/x).zip";
  std::vector<std::string> args;
  ASSERT_EQ(platform::BuildVirusScanArgs("--scan \"%FILE%\" --log='scan log'", path, &args), 1);
  int code = -1;
  ASSERT_EQ(RunProcess(kArgDump, args, 60000, &code), 1);
  EXPECT_EQ(Dump(), (std::vector<std::string>{"SIGPIPE=default", "--scan", path, "--log=scan log"}));
  EXPECT_FALSE(fs::exists(dir_ + "/x"));
}

}  // namespace
