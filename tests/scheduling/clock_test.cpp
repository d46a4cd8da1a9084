// The minute alarm clock: delays, the delta list, and the peeker firing alarms
// at the right minute boundaries on a clock the tests move forward.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/ThreadLib.h"
#include "platform/Diag.h"
#include "scheduling/AlarmDeltaList.h"
#include "scheduling/ClockAlarmService.h"
#include "tests/scheduling/FakeClock.h"

namespace {

// One row of the delay table: an alarm time, its kind and the current time, with the number of
// minute boundaries expected until it is due.
struct DelayCase {
  const char* name;
  SystemTime at;
  int32_t kind;
  time_t now;
  uint32_t minutes;
};

TEST(AlarmDelay, Table) {
  UseUtc();
  // Delays count boundaries, not elapsed time: from 10:00:30 to 10:05 is four and a half minutes,
  // but 10:01 to 10:05 makes five. Daily rows leave the date at zero because only the time of day
  // matters to them; 09:00 to 08:00 the next day is 23 hours, or 1380 minutes.
  const DelayCase cases[] = {
      {"once ahead, part minutes round up", At(2026, 3, 10, 10, 5), kAlarmOnce, Utc(2026, 3, 10, 10, 0, 30), 5},
      {"once one minute ahead", At(2026, 3, 10, 10, 1), kAlarmOnce, Utc(2026, 3, 10, 10, 0, 0), 1},
      {"once exactly now", At(2026, 3, 10, 10, 0), kAlarmOnce, Utc(2026, 3, 10, 10, 0, 0), 0},
      {"once in the past", At(2026, 3, 9, 10, 0), kAlarmOnce, Utc(2026, 3, 10, 10, 0, 0), 0},
      {"daily later today", At(0, 0, 0, 8, 0), kAlarmDaily, Utc(2026, 3, 10, 7, 59, 30), 1},
      {"daily same minute goes to tomorrow", At(0, 0, 0, 8, 0), kAlarmDaily, Utc(2026, 3, 10, 8, 0, 20), 1440},
      {"daily earlier today goes to tomorrow", At(0, 0, 0, 8, 0), kAlarmDaily, Utc(2026, 3, 10, 9, 0, 0), 1380},
      {"daily over the year end", At(0, 0, 0, 0, 10), kAlarmDaily, Utc(2026, 12, 31, 23, 50, 0), 20},
  };
  for (const DelayCase& c : cases) EXPECT_EQ(AlarmDelayMinutes(c.at, c.kind, c.now), c.minutes) << c.name;
}

TEST(AlarmDeltaList, SameMinuteFiresLaterAddedFirst) {
  AlarmDeltaList l;
  l.Insert(1, 3);
  l.Insert(2, 1);
  l.Insert(3, 3);
  // Pending gives each alarm's full remaining minutes, not the difference from its neighbour.
  // Handle 3 stands before handle 1 because it was added later for the same minute.
  EXPECT_EQ(l.Pending(), (std::vector<std::pair<AlarmHandle, uint32_t>>{{2, 1}, {3, 3}, {1, 3}}));
  EXPECT_EQ(l.Tick(), (std::vector<AlarmHandle>{2}));
  // The second tick finds nothing due, as the other two alarms still have one minute left.
  EXPECT_TRUE(l.Tick().empty());
  EXPECT_EQ(l.Tick(), (std::vector<AlarmHandle>{3, 1}));
  EXPECT_EQ(l.Count(), 0u);
  EXPECT_TRUE(l.Tick().empty());
}

TEST(AlarmDeltaList, RemovingKeepsTheOthersTimes) {
  AlarmDeltaList l;
  l.Insert(1, 2);
  l.Insert(2, 5);
  l.Insert(3, 7);
  l.Insert(4, 0);  // due at the next boundary
  EXPECT_EQ(l.Remove(2), 1);
  EXPECT_EQ(l.Remove(2), 0);
  // Taking out the alarm at 5 must hand its share of the wait to the one behind it, or handle 3
  // would come due earlier than 7.
  EXPECT_EQ(l.Pending(), (std::vector<std::pair<AlarmHandle, uint32_t>>{{4, 0}, {1, 2}, {3, 7}}));
  EXPECT_EQ(l.Remove(4), 1);
  EXPECT_EQ(l.Remove(1), 1);
  EXPECT_EQ(l.Pending(), (std::vector<std::pair<AlarmHandle, uint32_t>>{{3, 7}}));
}

// The argument handed to an alarm function. It holds plain pointers, so the log and clock must
// outlive any alarm that can still run.
struct Probe {
  FireLog* log;
  IClockSource* clock;
  std::string tag;
};

// Alarm function for the tests. It logs the time at which it runs, not the time it was due, so a
// test must wait for the log before moving the clock on.
uint32_t Record(void* arg) {
  auto* p = static_cast<Probe*>(arg);
  p->log->Add(p->tag, p->clock->Now());
  return 0;
}

class ClockServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtc();
    ASSERT_NE(ThreadLib::Initialize(), 0u);
  }
  // The service goes first, while the thread library, the probes and the log still exist. The null
  // check covers tests that have already reset it.
  void TearDown() override {
    if (service) service->Stop();
    service.reset();
    ThreadLib::Shutdown();
  }
  void StartAt(time_t now) {
    clock = std::make_unique<FakeClock>(now);
    service = std::make_unique<CClockAlarmService>(*clock);
    ASSERT_EQ(service->Start(), 1);
    // Tick waits for the next sleep after its call. If the peeker had not slept yet, its first
    // sleep would satisfy Tick before any boundary had passed.
    ASSERT_TRUE(clock->AwaitSleeping());
  }
  Probe* NewProbe(const std::string& tag) {
    // Each probe has its own allocation, so its address stays valid when the vector grows.
    probes.push_back(std::make_unique<Probe>(Probe{&log, clock.get(), tag}));
    return probes.back().get();
  }
  AlarmHandle Add(const SystemTime& at, int32_t kind, const std::string& tag) {
    return service->AddAlarm(at, kind, &Record, NewProbe(tag));
  }

  std::unique_ptr<FakeClock> clock;
  // Declared after the clock it refers to, so that it is destroyed before it.
  std::unique_ptr<CClockAlarmService> service;
  FireLog log;
  std::vector<std::unique_ptr<Probe>> probes;
};

TEST_F(ClockServiceTest, OnceAlarmFiresAtItsMinuteBoundaryAndIsGone) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  const AlarmHandle h = Add(At(2026, 3, 10, 10, 5), kAlarmOnce, "a");
  ASSERT_NE(h, 0u);
  clock->Tick(4);  // 10:01 .. 10:04
  EXPECT_EQ(service->Pending(), (std::vector<std::pair<AlarmHandle, uint32_t>>{{h, 1}}));
  clock->Tick();  // 10:05
  // Tick returns once the peeker sleeps again, which can be before the alarm function has written
  // its entry.
  ASSERT_TRUE(log.AwaitCount(1));
  EXPECT_EQ(log.Fired()[0].second, Utc(2026, 3, 10, 10, 5, 0));
  EXPECT_FALSE(service->IsPending(h));
  EXPECT_EQ(service->RemoveAlarm(h), 0);
}

TEST_F(ClockServiceTest, DailyAlarmInItsOwnMinuteWaitsForTomorrowAndStays) {
  StartAt(Utc(2026, 3, 10, 8, 0, 20));
  const AlarmHandle h = Add(At(0, 0, 0, 8, 0), kAlarmDaily, "daily");
  ASSERT_NE(h, 0u);
  // The first boundary is 08:01, so the 1439th is 07:59 the next day and one minute remains.
  clock->Tick(1439);  // up to 07:59 of the next day
  EXPECT_EQ(service->Pending(), (std::vector<std::pair<AlarmHandle, uint32_t>>{{h, 1}}));
  clock->Tick();
  ASSERT_TRUE(log.AwaitCount(1));
  EXPECT_EQ(log.Fired()[0].second, Utc(2026, 3, 11, 8, 0, 0));
  // Armed again for the day after.
  EXPECT_EQ(service->Pending(), (std::vector<std::pair<AlarmHandle, uint32_t>>{{h, 1440}}));
}

TEST_F(ClockServiceTest, TwoAlarmsOfOneMinuteFireTogetherLaterAddedFirst) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  const AlarmHandle first = Add(At(2026, 3, 10, 10, 2), kAlarmOnce, "first");
  const AlarmHandle second = Add(At(2026, 3, 10, 10, 2), kAlarmOnce, "second");
  EXPECT_EQ(service->Pending(), (std::vector<std::pair<AlarmHandle, uint32_t>>{{second, 2}, {first, 2}}));
  clock->Tick();
  EXPECT_EQ(service->Pending().size(), 2u);
  clock->Tick();
  ASSERT_TRUE(log.AwaitCount(2));
  // Only the times are compared here; the order within the minute is checked through Pending
  // above.
  for (const auto& [tag, at] : log.Fired()) EXPECT_EQ(at, Utc(2026, 3, 10, 10, 2, 0)) << tag;
  EXPECT_TRUE(service->Pending().empty());
}

TEST_F(ClockServiceTest, RemovedAlarmNeverRunsAndTheOthersKeepTheirTimes) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  Add(At(2026, 3, 10, 10, 3), kAlarmOnce, "a");
  const AlarmHandle b = Add(At(2026, 3, 10, 10, 5), kAlarmOnce, "b");
  Add(At(2026, 3, 10, 10, 7), kAlarmOnce, "c");
  clock->Tick();
  EXPECT_EQ(service->RemoveAlarm(b), 1);
  EXPECT_EQ(service->RemoveAlarm(b), 0);
  // Each alarm reads the clock when it runs: let it run before time moves on.
  clock->Tick(2);
  // The clock now stands at 10:03. The four ticks that follow pass 10:05, where the removed alarm
  // would have run, and end at 10:07.
  ASSERT_TRUE(log.AwaitCount(1));
  clock->Tick(4);
  ASSERT_TRUE(log.AwaitCount(2));
  const auto fired = log.Fired();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0], std::make_pair(std::string("a"), Utc(2026, 3, 10, 10, 3, 0)));
  EXPECT_EQ(fired[1], std::make_pair(std::string("c"), Utc(2026, 3, 10, 10, 7, 0)));
}

TEST_F(ClockServiceTest, RefusesUnknownKindsAndImpossibleTimes) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  // A refused alarm gives handle 0 and leaves nothing in the list, as the last check confirms.
  EXPECT_EQ(Add(At(2026, 3, 10, 10, 5), 1, "kind 1"), 0u);
  EXPECT_EQ(Add(At(0, 0, 0, 24, 0), kAlarmDaily, "hour 24"), 0u);
  EXPECT_EQ(Add(At(2026, 13, 10, 10, 5), kAlarmOnce, "month 13"), 0u);
  EXPECT_EQ(service->AddAlarm(At(2026, 3, 10, 10, 5), kAlarmOnce, nullptr, nullptr), 0u);
  EXPECT_TRUE(service->Pending().empty());
}

TEST_F(ClockServiceTest, PastOnceAlarmFiresAtTheNextBoundary) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  Add(At(2026, 3, 10, 9, 0), kAlarmOnce, "late");
  // An alarm already past has a delay of 0 and is due at the next boundary, here 10:01, rather
  // than being refused or run at once.
  clock->Tick();
  ASSERT_TRUE(log.AwaitCount(1));
  EXPECT_EQ(log.Fired()[0].second, Utc(2026, 3, 10, 10, 1, 0));
}

TEST_F(ClockServiceTest, StopEndsThePeekerAndPendingAlarmsNeverRun) {
  StartAt(Utc(2026, 3, 10, 10, 0, 30));
  Add(At(2026, 3, 10, 10, 1), kAlarmOnce, "pending");
  // No tick is granted, so the peeker can leave its wait only through the wake semaphore.
  service->Stop();
  EXPECT_EQ(service->AddAlarm(At(2026, 3, 10, 10, 5), kAlarmOnce, &Record, NewProbe("late")), 0u);
  service.reset();
  EXPECT_TRUE(log.Fired().empty());
}

// On the real clock the peeker sleeps in a timed wait that Stop cuts short;
// it must end by itself rather than be killed.
TEST(ClockServiceRealClock, StopWakesThePeeker) {
  // This test does not use the fixture, so it has to start and shut down the thread library
  // itself.
  ASSERT_NE(ThreadLib::Initialize(), 0u);
  std::vector<std::string> lines;
  std::mutex m;
  // The sink may be called from another thread, hence the lock. It refers to locals of this test
  // and must be removed before they go out of scope.
  platform::SetDiagSink([&](std::string_view l) {
    std::lock_guard<std::mutex> g(m);
    lines.emplace_back(l);
  });
  {
    // The inner scope destroys the service while the sink is still set, so lines written during
    // destruction are caught too.
    CClockAlarmService service;
    ASSERT_EQ(service.Start(), 1);
    // Record would dereference the null argument, but the alarm is an hour away and Stop comes
    // first.
    EXPECT_NE(service.AddAlarm(SystemTime::FromTime(time(nullptr) + 3600), kAlarmOnce, &Record, nullptr), 0u);
    service.Stop();
  }
  platform::SetDiagSink({});
  // The message after the check is evaluated only on failure, so front is not called on an empty
  // vector.
  EXPECT_TRUE(lines.empty()) << lines.front();
  ThreadLib::Shutdown();
}

}  // namespace
