// The scheduler driving the real download service: at the start time every
// scheduled download is fetched from a loopback server, and at the stop time a
// download still running is stopped with its progress kept; it goes back to the
// schedule, so the next start time resumes it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/DownloadService.h"
#include "foundation/FileHelpers.h"
#include "foundation/ThreadLib.h"
#include "scheduling/Scheduler.h"
#include "scheduling/ServiceStarter.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/scheduling/FakeClock.h"
#include "tests/support/TempDir.h"

namespace {

// Makes a body that is the same on each run, so a downloaded file can be compared byte for byte.
// The pattern repeats every 251 bytes, so a part written at a wrong offset is noticed unless the
// shift is a multiple of 251. The seed keeps the two files of a test apart.
std::string Body(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 7919) % 251);
  return s;
}

// Gives an empty string for a file that cannot be opened. The bodies here are never empty, so a
// missing file fails the comparison.
std::string ReadFile(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// Leaves the date at zero. The same form serves as a time of day for a daily start and as a length
// of time for a stop.
SchedulerTime Hm(uint16_t h, uint16_t m) { return SchedulerTime{0, 0, 0, 0, h, m, 0, 0}; }

// Joins the scheduler to the real download service, with only the clock replaced. Alarms move when
// a test ticks the clock, but the downloads they start run in real time on other threads, so
// results have to be waited for.
class ScheduledRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtc();
    // Points the home and configuration folders into the temporary one before any service starts,
    // so the user's own files do not influence the run.
    setenv("HOME", dir.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str(), 1);
    ASSERT_NE(ThreadLib::Initialize(), 0u);
    DownloadListOptions o;
    o.folder = dir.Path() + "/data";
    o.downloadDir = dir.Path() + "/dl";
    o.durable = false;
    ASSERT_EQ(store.Open(false, o), 1);
    env.store = &store;
    env.settings = &settings;
    downloads = std::make_unique<CDownloadService>(env);
    ASSERT_EQ(downloads->Startup(), 1);
    starter = std::make_unique<CServiceDownloadStarter>(*downloads);
    // Half a minute past ten: the first tick passes 10:01 and the second 10:02, so a start set for
    // 10:02 needs two.
    clock = std::make_unique<FakeClock>(Utc(2026, 3, 10, 10, 0, 30));
    alarms = std::make_unique<CClockAlarmService>(*clock);
    ASSERT_EQ(alarms->Start(), 1);
    // The alarm thread must be asleep on the fake clock before a test ticks it.
    ASSERT_TRUE(clock->AwaitSleeping());
    scheduler = std::make_unique<CScheduler>(*alarms, store, settings, *starter);
  }
  // Takes things down from the user to the used: the scheduler first, so that no alarm reaches the
  // download service while it shuts down, and the store only after the service that writes to it.
  void TearDown() override {
    scheduler->Stop();
    scheduler.reset();
    alarms->Stop();
    downloads->Shutdown();
    downloads.reset();
    store.Close();
    ThreadLib::Shutdown();
  }
  uint32_t AddScheduled(const std::string& url, const std::string& name, uint32_t split) {
    DownloadRecord r;
    r.URLorg = r.URL = url;
    r.Status = kStatusScheduled;
    r.FileName = dir.Path() + "/dl/" + name;
    r.SplitDownloadNum = split;
    uint32_t id = 0;
    EXPECT_EQ(store.Add(r, id), 0);
    return id;
  }
  int32_t Status(uint32_t id) {
    DownloadRecord r;
    store.GetDownload(id, r);
    return r.Status;
  }

  zvtest::TempDir dir;
  CDownloadListStore store;
  CSettingsStore settings;
  EngineEnvironment env;
  std::unique_ptr<CDownloadService> downloads;
  std::unique_ptr<CServiceDownloadStarter> starter;
  std::unique_ptr<FakeClock> clock;
  std::unique_ptr<CClockAlarmService> alarms;
  std::unique_ptr<CScheduler> scheduler;
};

TEST_F(ScheduledRunTest, StartAlarmFetchesEveryScheduledDownload) {
  const std::string a = Body(700000, 'a'), b = Body(123457, 'b');
  zvtest::RangeServer sa(a, {}), sb(b, {});
  // One file is fetched in four parts and the other in one, so the final comparison covers joined
  // parts as well as a plain download.
  const uint32_t ida = AddScheduled(sa.Url("/a.bin"), "a.bin", 4);
  const uint32_t idb = AddScheduled(sb.Url("/b.bin"), "b.bin", 1);
  SchedulerSettings s;
  s.SchedulerStart = 1;
  s.SchedulerStartOnce = 0;  // daily, at the hour and minute
  s.SchedulerStartTime = Hm(10, 2);
  settings.SetScheduler(s);
  ASSERT_EQ(scheduler->Arm(), 1);
  clock->Tick(1);
  EXPECT_EQ(Status(ida), kStatusScheduled);  // nothing before the start time
  clock->Tick(1);
  // The alarm has only started the downloads, so this waits in real time until both records say
  // completed.
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Status(ida) == kStatusCompleted && Status(idb) == kStatusCompleted; }))
      << Status(ida) << " " << Status(idb);
  EXPECT_EQ(ReadFile(dir.Path() + "/dl/a.bin"), a);
  EXPECT_EQ(ReadFile(dir.Path() + "/dl/b.bin"), b);
}

TEST_F(ScheduledRunTest, StopAlarmSendsARunningDownloadBackToTheScheduleWithItsProgress) {
  zvtest::RangeServerOptions slow;
  // Slow enough to be caught in the middle: 5000000 bytes at this rate take 100 seconds, and even
  // two halves side by side would need 50.
  slow.bytesPerSecond = 50000;
  const std::string body = Body(5000000, 'c');
  zvtest::RangeServer server(body, slow);
  const uint32_t id = AddScheduled(server.Url("/c.bin"), "c.bin", 2);
  SchedulerSettings s;
  s.SchedulerStart = 1;
  s.SchedulerStartOnce = 0;
  s.SchedulerStartTime = Hm(10, 1);
  s.SchedulerStop = 1;
  s.SchedulerStopFromNow = 1;
  // Both alarms are one tick apart: the first tick passes the start at 10:01, the second the stop.
  s.SchedulerStopDuration = Hm(0, 2);  // two minutes after arming
  settings.SetScheduler(s);
  ASSERT_EQ(scheduler->Arm(), 1);
  clock->Tick(1);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Status(id) == kStatusDownloading; })) << Status(id);
  // Downloading may be reported before the first byte arrives. Stopping then would leave no
  // progress to check.
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    DownloadRecord r;
    store.GetDownload(id, r);
    return r.TotalBytesReceived > 0;
  }));
  clock->Tick(1);
  // The status alone is not enough: the job must also have left the service, so that nothing
  // changes the record while it is read below.
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    return Status(id) == kStatusScheduled && downloads->StateOf(id) == CDownloadService::kUnknown;
  })) << Status(id);
  DownloadRecord r;
  store.GetDownload(id, r);
  EXPECT_GT(r.TotalBytesReceived, 0u);
  // Less than the whole body proves that the download was cut short and did not simply finish.
  EXPECT_LT(r.TotalBytesReceived, body.size());
  EXPECT_FALSE(r.BlockInfo.empty());  // the progress map for the next start
}

}  // namespace
