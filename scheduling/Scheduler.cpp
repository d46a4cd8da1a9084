/*
 * Registers the start and stop alarms and carries out what they trigger on the clock's threads.
 * Arm copies the settings, computes the start before the stop, since the stop may be measured from
 * it, and registers the times still ahead. The handles double as a go-ahead flag: Disarm zeroes a
 * handle before it removes the alarm and waits, and a running callback that sees zero hands
 * nothing over. The callbacks publish their thread id on entry and clear it on exit, which is what
 * the wait looks at.
 */
#include "scheduling/Scheduler.h"

#include "foundation/ThreadLib.h"
#include "platform/Diag.h"

namespace {

constexpr uint32_t kPauseMs = 100;

SystemTime AtLocal(time_t t) {
  SystemTime s = SystemTime::FromTime(t);
  s.second = 0;
  return s;
}

// Today at hour:minute if that is still ahead, else tomorrow; second 0.
SystemTime NextDaily(uint16_t hour, uint16_t minute, time_t now) {
  struct tm n {};
  localtime_r(&now, &n);
  struct tm target = n;
  // At 14:30, a target of 14:31 is today, but 14:30 itself moves to tomorrow. A day past the
  // month's end is put right by mktime.
  if (!(hour > n.tm_hour || (hour == n.tm_hour && minute > n.tm_min))) target.tm_mday += 1;
  target.tm_hour = hour;
  target.tm_min = minute;
  target.tm_sec = 0;
  // Lets mktime work out daylight saving for the target day; the flag copied from now could be an
  // hour off across a change.
  target.tm_isdst = -1;
  return AtLocal(mktime(&target));
}

// A time equal to now, or one that cannot be converted, counts as passed, so Arm leaves it
// unregistered.
bool Passed(const SystemTime& t, time_t now) {
  const std::optional<time_t> at = t.ToTime();
  return !at || *at <= now;
}

long DurationSeconds(const SchedulerTime& d) { return static_cast<long>(d.wHour) * 3600 + d.wMinute * 60L; }

}  // namespace

CScheduler::CScheduler(CClockAlarmService& clock, CDownloadListStore& store, CSettingsStore& settings,
                       IDownloadStarter& downloads)
    : clock_(clock), store_(store), settings_(settings), downloads_(downloads) {}

CScheduler::~CScheduler() { Stop(); }

void CScheduler::ComputeStartLocked(time_t now) {
  const SchedulerTime& s = schedule_.SchedulerStartTime;
  if (schedule_.SchedulerStartOnce) {
    startTime_ = SystemTime{s.wYear, s.wMonth, s.wDayOfWeek, s.wDay, s.wHour, s.wMinute, 0, 0};
  } else {
    startTime_ = NextDaily(s.wHour, s.wMinute, now);
  }
}

// From now at 10:00:40 with a duration of 1:30, 5400 seconds give 11:30:40, cut to 11:30:00.
// Otherwise the duration runs from startTime_, which must already be computed.
void CScheduler::ComputeStopLocked(time_t now) {
  const long duration = DurationSeconds(schedule_.SchedulerStopDuration);
  if (schedule_.SchedulerStopFromNow) {
    stopTime_ = AtLocal(now + duration);
  } else if (schedule_.SchedulerStart) {
    if (const std::optional<time_t> start = startTime_.ToTime()) stopTime_ = AtLocal(*start + duration);
  }
  stopTime_.second = 0;
}

int CScheduler::Arm() {
  if (stopping_) return 0;
  // Done before the lock is taken: Disarm waits for callbacks, and these need lock_ themselves, so
  // waiting with it held would deadlock.
  if (startAlarm_ != 0 || stopAlarm_ != 0) Disarm();
  SemaphoreGuard g(lock_);
  schedule_ = settings_.GetScheduler();
  const time_t now = clock_.Now();
  ComputeStartLocked(now);
  ComputeStopLocked(now);
  int result = 1;
  const int32_t startKind = schedule_.SchedulerStartOnce ? kAlarmOnce : kAlarmDaily;
  if (schedule_.SchedulerStart && !Passed(startTime_, now)) {
    // Disarm leaves the flag raised; it must be down before the alarm can fire, or the new
    // callback would begin with an abort already requested.
    startAbort_.store(0);
    startAlarm_ = clock_.AddAlarm(startTime_, startKind, &CScheduler::StartEntry, this);
    if (startAlarm_ == 0) result = 0;
  }
  if (schedule_.SchedulerStop && !Passed(stopTime_, now)) {
    const int32_t kind = schedule_.SchedulerStopFromNow ? kAlarmOnce : startKind;
    stopAlarm_ = clock_.AddAlarm(stopTime_, kind, &CScheduler::StopEntry, this);
    if (stopAlarm_ == 0) result = 0;
  }
  return result;
}

void CScheduler::WaitForCallback(AlarmHandle handle, const std::atomic<uint32_t>& thread) {
  const uint32_t self = ThreadLib::CurrentId();
  // The alarm's thread counts as running from the moment the clock started it,
  // before the callback could publish its id.
  for (;;) {
    const uint32_t running = thread.load();
    // Disarm from inside the callback itself must not wait for itself.
    if (running == self) return;
    if (running == 0 && clock_.RunningAlarms(handle) == 0) return;
    pause_.TakeTimed(kPauseMs);
  }
}

void CScheduler::Disarm() {
  const AlarmHandle start = startAlarm_.exchange(0);
  if (start != 0) {
    startAbort_.store(1);  // a start callback under way gives up
    clock_.RemoveAlarm(start);
    WaitForCallback(start, startThread_);
  }
  const AlarmHandle stop = stopAlarm_.exchange(0);
  if (stop != 0) {
    clock_.RemoveAlarm(stop);
    WaitForCallback(stop, stopThread_);
  }
}

int CScheduler::Rearm() {
  Disarm();
  return Arm();
}

void CScheduler::Stop() {
  stopping_ = true;
  Disarm();
}

SchedulerTimes CScheduler::NextTimes() {
  SchedulerTimes t;
  {
    SemaphoreGuard g(lock_);
    t.start = startTime_;
    t.stop = stopTime_;
  }
  // A once alarm that has fired is no longer armed.
  t.startArmed = clock_.IsPending(startAlarm_.load());
  t.stopArmed = clock_.IsPending(stopAlarm_.load());
  return t;
}

uint32_t CScheduler::StartEntry(void* self) {
  static_cast<CScheduler*>(self)->OnStart();
  return 0;
}

uint32_t CScheduler::StopEntry(void* self) {
  static_cast<CScheduler*>(self)->OnStop();
  return 0;
}

void CScheduler::OnStart() {
  startThread_ = ThreadLib::CurrentId();
  {
    SemaphoreGuard g(lock_);
    if (!schedule_.SchedulerStartOnce) ComputeStartLocked(clock_.Now());
  }
  std::vector<ScheduledDownload> list;
  if (!stopping_ && startAlarm_ != 0) {
    uint32_t retryCount = 10, retryForever = 0;
    settings_.GetRetrySettings(retryCount, retryForever);
    for (uint32_t id : store_.IdsWithStatus(kStatusScheduled, &startAbort_)) {
      if (startAlarm_ == 0) break;  // disarmed meanwhile
      DownloadRecord r;
      // The record may have been removed or changed status since the ids were collected.
      if (store_.GetDownload(id, r) == 0 || r.Status != kStatusScheduled) continue;
      ScheduledDownload d;
      d.id = id;
      d.priority = r.Priority;
      d.params = DetailsFromRecord(r);
      d.params.retryCount = retryCount;
      d.params.retryForever = retryForever;
      list.push_back(std::move(d));
    }
  }
  // A disarm during the loop leaves a partial list, which is dropped as a whole.
  if (startAlarm_ == 0 || stopping_) list.clear();
  if (!list.empty()) downloads_.StartScheduled(std::move(list));
  startThread_ = 0;
}

void CScheduler::OnStop() {
  stopThread_ = ThreadLib::CurrentId();
  {
    SemaphoreGuard g(lock_);
    // A stop counted from now fires once, so its time is not moved on.
    if (!schedule_.SchedulerStopFromNow) ComputeStopLocked(clock_.Now());
  }
  if (!stopping_ && stopAlarm_ != 0) downloads_.StopAll();
  stopThread_ = 0;
}
