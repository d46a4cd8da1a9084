/*
 * Keeps each alarm twice under lock_: its data in alarms_ and its delay in pending_. The peeker
 * ticks pending_ once per wake-up and passes each due handle to FireLocked, which gives a new
 * thread an AlarmRun to own. Running functions are counted in the tracker, which has its own mutex
 * and is shared with those threads, so they can count themselves out without the service. Start
 * comes before AddAlarm and works once: after Stop it returns 0.
 */
#include "scheduling/ClockAlarmService.h"

#include "platform/Diag.h"

namespace {

constexpr uint32_t kStopWaitMs = 10000;

// A daily alarm is judged by hour and minute alone; its date is not looked at.
bool Possible(const SystemTime& t, int32_t kind) {
  if (t.hour > 23 || t.minute > 59) return false;
  return kind == kAlarmDaily || t.ToTime().has_value();
}

}  // namespace

// What an alarm thread runs, owned by that thread.
struct CClockAlarmService::AlarmRun {
  std::shared_ptr<RunTracker> tracker;
  AlarmHandle handle = 0;
  ThreadEntry function = nullptr;
  void* argument = nullptr;

  // Counted as running from before the thread exists until it is gone, so an
  // owner that removed the alarm can wait for the functions already started.
  ~AlarmRun() {
    // The tracker reference is dropped after this body, so the mutex outlives the guard even if
    // this run holds the last one.
    std::lock_guard<std::mutex> g(tracker->m);
    auto it = tracker->running.find(handle);
    if (it != tracker->running.end() && --it->second == 0) tracker->running.erase(it);
  }
};

CClockAlarmService::CClockAlarmService(IClockSource& clock) : clock_(clock) {}

CClockAlarmService::~CClockAlarmService() { Stop(); }

int CClockAlarmService::Start() {
  if (started_.exchange(true)) return peeker_ != 0 ? 1 : 0;
  // Released once, behind the exchange above: a second Start must not add another count, or two
  // holders could be inside the lock together.
  lock_.Release();
  peeker_ = ThreadLib::Create(&CClockAlarmService::Peeker, this);
  if (peeker_ == 0) return 0;
  ThreadLib::SetName(peeker_, "CClockAlarmService::Peeker");
  if (ThreadLib::Start(peeker_) == 0) {
    ThreadLib::Terminate(peeker_);
    peeker_ = 0;
    return 0;
  }
  return 1;
}

void CClockAlarmService::Stop() {
  if (!started_ || stopped_.exchange(true)) return;
  // Set before the wake-up, because the peeker reads it as soon as its wait returns.
  stopping_ = true;
  if (peeker_ == 0) return;
  wake_.Release();
  if (finished_.TakeTimed(kStopWaitMs) == 0) {
    platform::Diag("CClockAlarmService", "Stop", 1);
    ThreadLib::Terminate(peeker_);
  }
  peeker_ = 0;
}

AlarmHandle CClockAlarmService::AddAlarm(const SystemTime& time, int32_t kind, ThreadEntry function,
                                         void* argument) {
  if ((kind != kAlarmOnce && kind != kAlarmDaily) || function == nullptr || !Possible(time, kind)) return 0;
  if (!started_ || stopping_) return 0;
  SemaphoreGuard g(lock_);
  const AlarmHandle h = nextHandle_++;
  alarms_[h] = Alarm{time, kind, function, argument};
  pending_.Insert(h, AlarmDelayMinutes(time, kind, clock_.Now()));
  return h;
}

int CClockAlarmService::RemoveAlarm(AlarmHandle handle) {
  if (handle == 0 || !started_) return 0;
  SemaphoreGuard g(lock_);
  // A daily alarm is pending again once it has fired, so 1 does not mean its function has ended;
  // RunningAlarms tells that.
  if (pending_.Remove(handle) == 0) return 0;
  alarms_.erase(handle);
  return 1;
}

bool CClockAlarmService::IsPending(AlarmHandle handle) {
  if (handle == 0 || !started_) return false;
  SemaphoreGuard g(lock_);
  return alarms_.count(handle) != 0;
}

uint32_t CClockAlarmService::RunningAlarms(AlarmHandle handle) {
  std::lock_guard<std::mutex> g(tracker_->m);
  auto it = tracker_->running.find(handle);
  return it == tracker_->running.end() ? 0 : it->second;
}

std::vector<std::pair<AlarmHandle, uint32_t>> CClockAlarmService::Pending() {
  if (!started_) return {};
  SemaphoreGuard g(lock_);
  return pending_.Pending();
}

uint32_t CClockAlarmService::Peeker(void* self) {
  static_cast<CClockAlarmService*>(self)->PeekerLoop();
  return 0;
}

void CClockAlarmService::PeekerLoop() {
  ThreadLib::SetName(ThreadLib::CurrentId(), "ClockAlarm Peeker Thread");
  for (;;) {
    const time_t now = clock_.Now();
    struct tm t {};
    localtime_r(&now, &t);
    const uint32_t second = static_cast<uint32_t>(t.tm_sec);
    // At second 45 the wait is 15 s. A leap second (60 or more) would give 0 or wrap the unsigned
    // result, so it waits a full minute.
    const uint32_t wait = (second == 0 || second >= 60) ? 60 : 60 - second;
    const int woken = clock_.WaitWake(wake_, wait * 1000);
    if (stopping_) {
      (void)woken;
      finished_.Release();  // last touch of the service
      return;
    }
    // Each wake-up is one minute, however long the wait really took.
    SemaphoreGuard g(lock_);
    for (AlarmHandle h : pending_.Tick()) {
      auto it = alarms_.find(h);
      if (it == alarms_.end()) continue;
      FireLocked(h, it->second);
      // At 09:00:00 a 09:00 alarm is no longer ahead today, so its new delay is 1440 minutes. The
      // entry in alarms_ stays for it; a once alarm loses its entry even if its thread could not
      // be started.
      if (it->second.kind == kAlarmDaily)
        pending_.Insert(h, AlarmDelayMinutes(it->second.time, kAlarmDaily, clock_.Now()));
      else
        alarms_.erase(it);
    }
  }
}

void CClockAlarmService::FireLocked(AlarmHandle handle, const Alarm& alarm) {
  {
    std::lock_guard<std::mutex> g(tracker_->m);
    ++tracker_->running[handle];
  }
  auto run = std::make_unique<AlarmRun>();
  run->tracker = tracker_;
  run->handle = handle;
  run->function = alarm.function;
  run->argument = alarm.argument;
  const uint32_t id = ThreadLib::Create(&CClockAlarmService::RunAlarm, run.get());
  if (id == 0) {
    platform::Diag("CClockAlarmService", "Peeking", 1);
    return;  // run goes, uncounting itself
  }
  ThreadLib::SetName(id, "CClockAlarmService::Peeking::Alarm");
  // Ownership is given up before Start, since the running thread may delete the run at any moment.
  // If Start fails, no thread will, so it is deleted here and uncounts itself.
  AlarmRun* owned = run.release();
  if (ThreadLib::Start(id) == 0) {
    ThreadLib::Terminate(id);
    delete owned;
    platform::Diag("CClockAlarmService", "Peeking", 2);
  }
}

uint32_t CClockAlarmService::RunAlarm(void* run) {
  std::unique_ptr<AlarmRun> r(static_cast<AlarmRun*>(run));
  return r->function(r->argument);
}
