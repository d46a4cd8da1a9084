// zvget as a user runs it: downloads into the shared list, resumes after Ctrl-C
// and after kill -9, refuses to run beside ZelvoDM, fails cleanly on a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "downloadlist/DownloadListStore.h"
#include "platform/InstanceLock.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ZvgetFixture.h"

namespace zvtest {
namespace {


class ZvgetTest : public ZvgetFixture {};

TEST_F(ZvgetTest, DownloadsListsAndSaysWhenAlreadyDone) {
  const std::string body = RandomBytes(1024 * 1024 + 5, 81);
  RangeServer server(body, {});
  ProgramResult r = RunProgram({kZvget, "-n", "4", "-d", Out(), server.Url("/one.bin")});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("done: " + Out() + "/one.bin"));
  EXPECT_EQ(body, ReadFileText(Out() + "/one.bin"));

  r = RunProgram({kZvget, "--list"});
  ASSERT_EQ(0, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("completed"));
  EXPECT_NE(std::string::npos, r.out.find(server.Url("/one.bin")));

  r = RunProgram({kZvget, "-d", Out(), server.Url("/one.bin")});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("already downloaded"));
}

TEST_F(ZvgetTest, NameGivenByTheUserWinsOverTheServersName) {
  const std::string body = RandomBytes(40000, 85);
  RangeServerOptions o;
  o.extraHeaders = "Content-Disposition: attachment; filename=\"theirs.bin\"\r\n";
  RangeServer server(body, o);
  const ProgramResult r = RunProgram({kZvget, "-d", Out(), "-o", "mine.bin", server.Url("/get")});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(body, ReadFileText(Out() + "/mine.bin"));
  EXPECT_FALSE(FileExists(Out() + "/theirs.bin"));
}

TEST_F(ZvgetTest, FailureGivesItsReasonAndANonZeroExit) {
  RangeServerOptions o;
  o.status = "404 Not Found";
  RangeServer server("", o);
  const ProgramResult r = RunProgram({kZvget, "-d", Out(), server.Url("/missing.bin")});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("failed: " + server.Url("/missing.bin") + ": not found"));
}

// A file larger than any disk here (4 EiB, announced with ranges): refused
// for want of space before a byte of it is written.
TEST_F(ZvgetTest, FileLargerThanTheDiskFailsBeforeItsFirstByte) {
  FakeTcpServer server([](FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 4611686018427387904\r\n\r\n");
    c.Send(std::string(65536, 'x'));
    c.Close();
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/huge.iso";
  const ProgramResult r = RunProgram({kZvget, "-n", "4", "-d", Out(), url});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("failed: " + url + ": not enough disk space")) << r.out << r.err;
  EXPECT_FALSE(FileExists(Out() + "/huge.iso"));
  EXPECT_FALSE(FileExists(Out() + "/huge.iso.zv#"));
}

TEST_F(ZvgetTest, BadCommandLinesAreRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{kZvget}, {kZvget, "-n", "0", "http://x/"}, {kZvget, "-n", "many", "http://x/"},
        {kZvget, "-o", "a", "http://x/1", "http://x/2"}, {kZvget, "--frobnicate", "http://x/"},
        {kZvget, "-t", "0", "mms://x/a"}, {kZvget, "-t", "-5", "mms://x/a"}, {kZvget, "-t", "100000", "mms://x/a"},
        {kZvget, "mms://x/a", "-t"}, {kZvget, "-j", "0", "http://x/"}, {kZvget, "-j", "1000", "http://x/"},
        {kZvget, "-j", "two", "http://x/"}}) {
    const ProgramResult r = RunProgram(args);
    EXPECT_EQ(2, r.exitCode) << args.size();
    EXPECT_NE(std::string::npos, r.err.find("usage: zvget"));
  }
}

// -j sets how many downloads run at once for this run: with five downloads of
// one connection each, -j 2 and a server that holds its answers back, exactly
// two connect and no third one comes until they are answered; then all five
// finish.
TEST_F(ZvgetTest, JobsLimitTheDownloadsRunningAtOnce) {
  const std::string body = RandomBytes(100 * 1024, 87);
  RangeServer server(body, {});
  server.Close();
  std::vector<std::string> args = {kZvget, "-n", "1", "-j", "2", "-d", Out()};
  for (int i = 0; i < 5; ++i) args.push_back(server.Url("/f" + std::to_string(i) + ".bin"));
  const pid_t pid = StartProgram(args);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitUntil([&] { return server.Connections() >= 2; }, 30000));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(2, server.Connections());
  server.Open();
  EXPECT_EQ(0, WaitProgram(pid));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(body, ReadFileText(Out() + "/f" + std::to_string(i) + ".bin")) << i;
}

TEST_F(ZvgetTest, RefusesToRunWhileTheProgramHoldsTheInstanceLock) {
  platform::InstanceLock lock;
  ASSERT_EQ(platform::InstanceLock::kFirst, lock.Acquire());
  const ProgramResult r = RunProgram({kZvget, "-d", Out(), "http://127.0.0.1:9/x.bin"});
  EXPECT_EQ(3, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("ZelvoDM"));
  lock.Release();
}

TEST_F(ZvgetTest, InterruptKeepsProgressAndTheNextRunResumes) {
  const std::string body = RandomBytes(6 * 1024 * 1024, 83);
  RangeServerOptions o;
  o.bytesPerSecond = 512 * 1024;
  RangeServer server(body, o);
  const std::string url = server.Url("/int.bin");
  const pid_t pid = StartProgram({kZvget, "-n", "4", "-d", Out(), url});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return server.BytesServed() > 1024 * 1024; }));
  kill(pid, SIGINT);
  EXPECT_EQ(130, WaitProgram(pid));
  const DownloadRecord stopped = RecordOf(url);
  EXPECT_EQ(kStatusStopped, stopped.Status);
  EXPECT_GT(stopped.TotalBytesReceived, 0u);
  const uint64_t before = server.BytesServed();
  const ProgramResult r = RunProgram({kZvget, "-n", "4", "-d", Out(), url});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(body, ReadFileText(Out() + "/int.bin"));
  EXPECT_LT(server.BytesServed() - before, body.size() - stopped.TotalBytesReceived + 512 * 1024);
  EXPECT_EQ(body.size(), RecordOf(url).TotalBytesReceived);
}

// kill -9 at random moments: each run continues from the last saved map, and
// the file ends byte-identical.
TEST_F(ZvgetTest, KillNineAtRandomMomentsNeverLosesSavedProgress) {
  const std::string body = RandomBytes(16 * 1024 * 1024, 89);
  RangeServerOptions o;
  o.bytesPerSecond = 256 * 1024;
  RangeServer server(body, o);
  const std::string url = server.Url("/kill.bin");
  std::mt19937 rng(7);
  uint32_t saved = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const uint64_t before = server.BytesServed();
    const pid_t pid = StartProgram({kZvget, "-n", "4", "-d", Out(), url});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500 + rng() % 2000));
    kill(pid, SIGKILL);
    WaitProgram(pid);
    const DownloadRecord r = RecordOf(url);
    ASSERT_NE(kStatusCompleted, r.Status);
    // Never less than before: a resumed run fetches only what is missing.
    EXPECT_GE(r.TotalBytesReceived, saved);
    if (round > 0) {
      EXPECT_LT(server.BytesServed() - before, body.size() - saved);
    }
    saved = r.TotalBytesReceived;
  }
  EXPECT_GT(saved, 0u);
  const uint64_t before = server.BytesServed();
  const ProgramResult r = RunProgram({kZvget, "-n", "4", "-d", Out(), url});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(body, ReadFileText(Out() + "/kill.bin"));
  EXPECT_LT(server.BytesServed() - before, body.size() - saved + 1024 * 1024);
}

// Runs zvget with a largest-file limit, so that writes past it fail (EFBIG).
int RunWithFileLimit(const std::vector<std::string>& args, rlim_t limit, std::string& out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    signal(SIGXFSZ, SIG_IGN);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ZvgetTest, FullDiskFailsTheDownloadAndKeepsThePartialFile) {
  const std::string body = RandomBytes(3 * 1024 * 1024, 97);
  RangeServerOptions chunked;
  chunked.chunked = true;
  RangeServer server(body, chunked);
  std::string out;
  EXPECT_EQ(1, RunWithFileLimit({kZvget, "-d", Out(), server.Url("/big.bin")}, 1024 * 1024, out));
  EXPECT_NE(std::string::npos, out.find("could not be written")) << out;
  EXPECT_FALSE(FileExists(Out() + "/big.bin"));
  EXPECT_TRUE(FileExists(Out() + "/big.bin.zv#"));
  EXPECT_EQ(kStatusFailed, RecordOf(server.Url("/big.bin")).Status);

  RangeServer ranged(body, {});
  out.clear();
  EXPECT_EQ(1, RunWithFileLimit({kZvget, "-d", Out(), ranged.Url("/sized.bin")}, 1024 * 1024, out));
  EXPECT_NE(std::string::npos, out.find("could not be written")) << out;
  EXPECT_FALSE(FileExists(Out() + "/sized.bin"));
}

// A download list that cannot take the new record (its file may not grow)
// makes zvget say so and fail, though the download itself worked; the list
// keeps what it held.
TEST_F(ZvgetTest, ListThatCannotBeSavedFailsTheRun) {
  {
    CDownloadListStore store;
    DownloadListOptions o;
    ASSERT_EQ(store.Open(false, o), 1);
    for (int i = 0; i < 4; ++i) {
      DownloadRecord r;
      r.URLorg = r.URL = "http://h.test/old" + std::to_string(i);
      r.Status = kStatusStopped;
      uint32_t id = 0;
      ASSERT_EQ(store.Add(r, id), 0);
    }
    ASSERT_EQ(store.Close(), 1);
  }
  // The list file now ends where the category file does: no room to grow.
  const std::string folder = CDownloadListStore::DefaultFolder();
  const rlim_t limit = static_cast<rlim_t>(ReadFileText(folder + "ZVCats.zdb").size());
  ASSERT_EQ(ReadFileText(folder + "ZVURLs.zdb").size(), limit);
  RangeServer server(RandomBytes(4096, 5), {});
  std::string out;
  EXPECT_EQ(1, RunWithFileLimit({kZvget, "-d", Out(), server.Url("/small.bin")}, limit, out));
  EXPECT_NE(std::string::npos, out.find("done: ")) << out;
  EXPECT_NE(std::string::npos, out.find("the download list could not be saved")) << out;
  CDownloadListStore store;
  DownloadListOptions o;
  ASSERT_EQ(store.Open(false, o), 1);
  EXPECT_EQ(store.Count(), 4u);
  store.Close();
}

}  // namespace
}  // namespace zvtest
