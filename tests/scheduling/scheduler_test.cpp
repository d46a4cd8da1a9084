// The scheduler on a test clock: which alarms the settings give, what the
// start and stop alarms hand to the download service, and Disarm waiting for
// a callback under way.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>

#include "foundation/ThreadLib.h"
#include "scheduling/Scheduler.h"
#include "tests/scheduling/FakeClock.h"
#include "tests/support/TempDir.h"

namespace {

// Stands in for the download service and records what the scheduler hands over. Alarm callbacks
// enter it on another thread, while the test waits on the condition variable for a number of
// calls. Closing the gate with SetOpen(false) keeps a start callback inside StartScheduled, which
// is how a test gets a callback that is still under way.
class RecordingStarter : public IDownloadStarter {
 public:
  int StartScheduled(std::vector<ScheduledDownload> downloads) override {
    // The call is recorded and announced before the gate is tested, so AwaitStarts succeeds while
    // the callback is still held. The wait gives the mutex up, which keeps the other methods
    // usable meanwhile.
    std::unique_lock<std::mutex> l(m_);
    starts_.push_back(std::move(downloads));
    cv_.notify_all();
    cv_.wait(l, [&] { return open_; });  // a test may hold the callback here
    return 1;
  }
  int StopAll() override {
    std::lock_guard<std::mutex> l(m_);
    ++stops_;
    cv_.notify_all();
    return 1;
  }
  // Compares the total since construction, so a start that came before this call still counts.
  // False means that 30 seconds passed without enough of them.
  bool AwaitStarts(size_t n) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return starts_.size() >= n; });
  }
  bool AwaitStops(int n) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return stops_ >= n; });
  }
  void SetOpen(bool open) {
    std::lock_guard<std::mutex> l(m_);
    open_ = open;
    cv_.notify_all();
  }
  // Returns a copy, so the test can look through it without the lock while callbacks go on.
  std::vector<std::vector<ScheduledDownload>> Starts() {
    std::lock_guard<std::mutex> l(m_);
    return starts_;
  }
  int Stops() {
    std::lock_guard<std::mutex> l(m_);
    return stops_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::vector<ScheduledDownload>> starts_;
  int stops_ = 0;
  // Open at first, so that only a test that asks for it holds a callback.
  bool open_ = true;
};

SchedulerTime Hm(uint16_t h, uint16_t m) { return SchedulerTime{0, 0, 0, 0, h, m, 0, 0}; }

// Sets up the list and the settings but no clock. Each test chooses its own time with StartAt,
// which must come before any use of the service or the scheduler.
class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtc();
    ASSERT_NE(ThreadLib::Initialize(), 0u);
    DownloadListOptions o;
    o.folder = dir.Path() + "/data";
    o.downloadDir = dir.Path() + "/dl";
    o.durable = false;
    ASSERT_EQ(store.Open(false, o), 1);
  }
  void TearDown() override {
    // Opens the gate first, because stopping the scheduler would otherwise wait for a callback
    // that nobody releases. The null checks serve a test that ended before StartAt.
    starter.SetOpen(true);
    if (scheduler) scheduler->Stop();
    scheduler.reset();
    if (service) service->Stop();
    service.reset();
    store.Close();
    ThreadLib::Shutdown();
  }
  // Builds from the clock upwards, as each object refers to the one before. Waiting for the alarm
  // thread to sleep makes the first Tick count.
  void StartAt(time_t now) {
    clock = std::make_unique<FakeClock>(now);
    service = std::make_unique<CClockAlarmService>(*clock);
    ASSERT_EQ(service->Start(), 1);
    ASSERT_TRUE(clock->AwaitSleeping());
    scheduler = std::make_unique<CScheduler>(*service, store, settings, starter);
  }
  // The user name, password and split number are fixed, and the daily start test looks for exactly
  // these in the parameters handed over.
  uint32_t AddDownload(const std::string& url, int32_t status, uint32_t priority) {
    DownloadRecord r;
    r.URLorg = r.URL = url;
    r.Status = status;
    r.Priority = priority;
    r.FileName = dir.Path() + "/dl/" + url.substr(url.rfind('/') + 1);
    r.UserName = "user";
    r.Passwd = "secret";
    r.SplitDownloadNum = 4;
    uint32_t id = 0;
    EXPECT_EQ(store.Add(r, id), 0);
    return id;
  }
  // Lists the minutes left until each alarm, in the service's order.
  std::vector<uint32_t> PendingMinutes() {
    std::vector<uint32_t> out;
    for (const auto& p : service->Pending()) out.push_back(p.second);
    return out;
  }

  zvtest::TempDir dir;
  CDownloadListStore store;
  CSettingsStore settings;
  RecordingStarter starter;
  std::unique_ptr<FakeClock> clock;
  std::unique_ptr<CClockAlarmService> service;
  std::unique_ptr<CScheduler> scheduler;
};

// A single start at 9:00 is already over at 10:00:30. This is no error: Arm still returns 1, and a
// failure is reported only when an alarm cannot be registered.
TEST_F(SchedulerTest, OnceStartInThePastArmsNothingAndSucceeds) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  SchedulerSettings s;
  s.SchedulerStart = 1;
  s.SchedulerStartOnce = 1;
  s.SchedulerStartTime = SchedulerTime{2026, 3, 2, 10, 9, 0, 0, 0};
  settings.SetScheduler(s);
  EXPECT_EQ(scheduler->Arm(), 1);
  EXPECT_TRUE(service->Pending().empty());
  EXPECT_FALSE(scheduler->NextTimes().startArmed);
}

TEST_F(SchedulerTest, StopFromNowFiresOnceAfterTheDuration) {
  StartAt(Utc(2026, 3, 10, 10, 0, 0));
  SchedulerSettings s;
  s.SchedulerStop = 1;
  s.SchedulerStopFromNow = 1;
  // One hour and thirty minutes make an alarm 90 minutes ahead, from 10:00 to 11:30. It must not
  // fire at 89 ticks, only at the next one.
  s.SchedulerStopDuration = Hm(1, 30);
  settings.SetScheduler(s);
  ASSERT_EQ(scheduler->Arm(), 1);
  EXPECT_EQ(PendingMinutes(), (std::vector<uint32_t>{90}));
  SchedulerTimes t = scheduler->NextTimes();
  EXPECT_TRUE(t.stopArmed);
  EXPECT_EQ(t.stop.ToTime(), Utc(2026, 3, 10, 11, 30, 0));
  clock->Tick(89);
  EXPECT_EQ(starter.Stops(), 0);
  clock->Tick();
  ASSERT_TRUE(starter.AwaitStops(1));
  EXPECT_TRUE(service->Pending().empty());  // a once alarm
  // A whole day later there is still one stop, so the alarm has not turned into a daily one.
  clock->Tick(1440);
  EXPECT_EQ(starter.Stops(), 1);
}

TEST_F(SchedulerTest, DailyStartHandsOverEveryScheduledDownloadWithRetrySettings) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  const uint32_t a = AddDownload("http://h.test/a.zip", kStatusScheduled, 2);
  const uint32_t b = AddDownload("http://h.test/b.zip", kStatusScheduled, 5);
  // Not scheduled, so it must be missing from the list, which is why two entries are expected and
  // not three.
  AddDownload("http://h.test/c.zip", kStatusManual, 1);
  ConnectionSettings c = settings.GetConnection();
  // The retry values belong to the connection settings and not to the download, so the scheduler
  // has to add them to what it copies from the record.
  c.RetryCount = 7;
  c.RetryForever = 1;
  settings.SetConnection(c);
  SchedulerSettings s;
  s.SchedulerStart = 1;
  s.SchedulerStartOnce = 0;
  s.SchedulerStartTime = Hm(10, 2);
  settings.SetScheduler(s);
  ASSERT_EQ(scheduler->Arm(), 1);
  EXPECT_EQ(PendingMinutes(), (std::vector<uint32_t>{2}));

  clock->Tick(2);
  ASSERT_TRUE(starter.AwaitStarts(1));
  const auto list = starter.Starts()[0];
  ASSERT_EQ(list.size(), 2u);
  // Sorted by id, since the order of the list is not part of what is tested.
  std::map<uint32_t, ScheduledDownload> byId;
  for (const auto& d : list) byId[d.id] = d;
  ASSERT_TRUE(byId.count(a) && byId.count(b));
  EXPECT_EQ(byId[a].priority, 2u);
  EXPECT_EQ(byId[b].priority, 5u);
  const DownloadDetails& p = byId[a].params;
  EXPECT_EQ(p.url, "http://h.test/a.zip");
  EXPECT_EQ(p.fileName, dir.Path() + "/dl/a.zip");
  EXPECT_EQ(p.userName, "user");
  EXPECT_EQ(p.password, "secret");
  EXPECT_EQ(p.splitNumber, 4);
  EXPECT_EQ(p.retryCount, 7u);
  EXPECT_EQ(p.retryForever, 1u);

  // Still armed, for the same time tomorrow.
  EXPECT_EQ(PendingMinutes(), (std::vector<uint32_t>{1440}));
  // The daily alarm has been set again by the time the start is handed over: 24 hours of 60
  // minutes, from 10:02 today to 10:02 tomorrow.
  SchedulerTimes t = scheduler->NextTimes();
  EXPECT_TRUE(t.startArmed);
  EXPECT_EQ(t.start.ToTime(), Utc(2026, 3, 11, 10, 2, 0));
}

TEST_F(SchedulerTest, StartWithNothingScheduledHandsNothingOver) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  AddDownload("http://h.test/c.zip", kStatusManual, 1);
  SchedulerSettings s;
  s.SchedulerStart = 1;
  s.SchedulerStartOnce = 1;
  s.SchedulerStartTime = SchedulerTime{2026, 3, 2, 10, 10, 1, 0, 0};
  settings.SetScheduler(s);
  ASSERT_EQ(scheduler->Arm(), 1);
  // The start is due at 10:01, one tick after 10:00:30.
  clock->Tick();
  // Disarm returns once the fired alarm's callback has ended.
  scheduler->Disarm();
  // The starter is not called at all, rather than called with an empty list.
  EXPECT_TRUE(starter.Starts().empty());
}

TEST_F(SchedulerTest, RearmWithoutTheStopScheduleLeavesNoStopAlarm) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  SchedulerSettings s;
  s.SchedulerStart = 1;
  s.SchedulerStartOnce = 0;
  s.SchedulerStartTime = Hm(22, 0);
  s.SchedulerStop = 1;
  // Without the from-now flag the duration counts from the start alarm: 720 minutes to 22:00 plus
  // 120 gives 840.
  s.SchedulerStopFromNow = 0;
  s.SchedulerStopDuration = Hm(2, 0);
  settings.SetScheduler(s);
  ASSERT_EQ(scheduler->Arm(), 1);
  EXPECT_EQ(PendingMinutes(), (std::vector<uint32_t>{720, 840}));  // 22:00 and 00:00 (start + 2 h)
  s.SchedulerStop = 0;
  settings.SetScheduler(s);
  // Rearm drops the old alarms before it sets those of the new settings. If it only added, the
  // stop at midnight would remain.
  ASSERT_EQ(scheduler->Rearm(), 1);
  EXPECT_EQ(PendingMinutes(), (std::vector<uint32_t>{720}));
  SchedulerTimes t = scheduler->NextTimes();
  EXPECT_TRUE(t.startArmed);
  EXPECT_FALSE(t.stopArmed);
}

TEST_F(SchedulerTest, ArmFailsWhenTheClockTakesNoAlarm) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  // Stopped on purpose before Arm. TearDown stops the service once more, so a second Stop has to
  // be harmless.
  service->Stop();  // a stopped clock registers nothing
  SchedulerSettings s;
  s.SchedulerStop = 1;
  s.SchedulerStopFromNow = 1;
  s.SchedulerStopDuration = Hm(0, 10);
  settings.SetScheduler(s);
  EXPECT_EQ(scheduler->Arm(), 0);
  EXPECT_FALSE(scheduler->NextTimes().stopArmed);
}

// Disarm promises that no callback is running once it returns, which is what allows its callers to
// destroy what the callback uses.
TEST_F(SchedulerTest, DisarmWaitsForAStartUnderWay) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  AddDownload("http://h.test/a.zip", kStatusScheduled, 2);
  SchedulerSettings s;
  s.SchedulerStart = 1;
  s.SchedulerStartOnce = 0;
  s.SchedulerStartTime = Hm(10, 1);
  settings.SetScheduler(s);
  ASSERT_EQ(scheduler->Arm(), 1);
  // The gate has to be closed before the tick, or the callback could be through before Disarm is
  // called.
  starter.SetOpen(false);
  clock->Tick();
  ASSERT_TRUE(starter.AwaitStarts(1));  // the callback is inside the download service now
  // Disarm blocks, so it runs on a thread of its own and leaves this one free to open the gate.
  auto disarm = std::async(std::launch::async, [&] { scheduler->Disarm(); });
  // Still waiting after 300 ms, as it should be. This must stay an EXPECT: an ASSERT would leave
  // the test here, and the future's destructor would wait for Disarm while the gate is still
  // closed.
  EXPECT_EQ(disarm.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  starter.SetOpen(true);
  EXPECT_EQ(disarm.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The start was a daily one, so the empty list also shows that it was not left armed for
  // tomorrow.
  EXPECT_TRUE(service->Pending().empty());
}

}  // namespace
