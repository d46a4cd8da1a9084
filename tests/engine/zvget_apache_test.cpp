// zvget killed (-9) and interrupted (Ctrl-C) in the middle of a download from
// apache2, then run again: the saved progress never shrinks, the last run asks
// for ranges (the server's log shows them) and the file ends byte-identical.
#include <gtest/gtest.h>
#include <signal.h>

#include "downloadlist/DownloadListStore.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/RealServers.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ZvgetFixture.h"

namespace zvtest {
namespace {


class ZvgetApacheTest : public ZvgetFixture {};

TEST_F(ZvgetApacheTest, KilledAndInterruptedRunsResume) {
  std::string why;
  auto apache = ApacheServer::Start(why);
  ZV_REQUIRE_SERVER(apache, why);
  const std::string body = RandomBytes(8 * 1024 * 1024, 127);
  apache->WriteFile("big.bin", body);
  // 256 KiB/s per connection, four connections.
  const std::string url = apache->Url("/slow/big.bin");
  uint32_t saved = 0;
  for (int sig : {SIGKILL, SIGINT}) {
    SCOPED_TRACE(sig);
    const pid_t pid = StartProgram({kZvget, "-n", "4", "-d", Out(), url});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    kill(pid, sig);
    const int code = WaitProgram(pid);
    if (sig == SIGINT) {
      EXPECT_EQ(130, code);
    }
    const DownloadRecord r = RecordOf(url);
    ASSERT_NE(kStatusCompleted, r.Status);
    EXPECT_GE(r.TotalBytesReceived, saved);
    saved = r.TotalBytesReceived;
  }
  ASSERT_GT(saved, 0u);
  const size_t logBefore = apache->Log().size();
  const ProgramResult r = RunProgram({kZvget, "-n", "4", "-d", Out(), url});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(body, ReadFileText(Out() + "/big.bin"));
  // The last run continued: it asked for ranges only, none from the start of
  // the file beyond the first connection's look at the size.
  const std::string log = apache->Log().substr(logBefore);
  EXPECT_EQ(std::string::npos, log.find("\" 200 ")) << log;
  size_t fromStart = 0;
  for (size_t p = log.find("\"bytes=0-"); p != std::string::npos; p = log.find("\"bytes=0-", p + 1)) ++fromStart;
  EXPECT_LE(fromStart, 1u) << log;
}

}  // namespace
}  // namespace zvtest
