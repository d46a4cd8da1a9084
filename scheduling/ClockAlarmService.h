// CClockAlarmService: a minute-resolution alarm clock. Owners register alarms
// (a local date and time, once or daily, and a function to run with an
// argument); a peeker thread wakes at every minute boundary and starts each due
// alarm's function on a thread of its own, so a slow function never delays the
// other alarms. Daily alarms are armed again for the next day; once alarms are
// gone after they fired. Alarms still pending at Stop never run.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "downloadlist/DownloadRecord.h"
#include "foundation/Semaphore.h"
#include "foundation/ThreadLib.h"
#include "scheduling/AlarmDeltaList.h"
#include "scheduling/ClockSource.h"

class CClockAlarmService {
 public:
  // The clock must outlive the service; tests pass one of their own.
  explicit CClockAlarmService(IClockSource& clock = SystemClockSource());
  ~CClockAlarmService();
  CClockAlarmService(const CClockAlarmService&) = delete;
  CClockAlarmService& operator=(const CClockAlarmService&) = delete;

  // Starts the peeker. 1, or 0 when it could not be started.
  int Start();
  // Ends the peeker: at most 10 s, then it is killed.
  void Stop();

  // Registers function(argument) to run at time (local), kind once or daily.
  // The handle, or 0 for another kind, an impossible time, or before Start.
  AlarmHandle AddAlarm(const SystemTime& time, int32_t kind, ThreadEntry function, void* argument);
  // 1 if the alarm was pending and is now gone, else 0.
  int RemoveAlarm(AlarmHandle handle);

  // Whether the alarm is still pending.
  bool IsPending(AlarmHandle handle);
  // How many threads started for this alarm are still running its function.
  uint32_t RunningAlarms(AlarmHandle handle);
  // Pending alarms with their minutes from now, in firing order.
  std::vector<std::pair<AlarmHandle, uint32_t>> Pending();
  // The time of the clock the service runs on.
  time_t Now() { return clock_.Now(); }

 private:
  struct Alarm {
    SystemTime time;
    int32_t kind = kAlarmOnce;
    ThreadEntry function = nullptr;
    void* argument = nullptr;
  };
  // Shared with the alarm threads, which may outlive the service.
  struct RunTracker {
    std::mutex m;
    std::map<AlarmHandle, uint32_t> running;
  };
  struct AlarmRun;

  static uint32_t Peeker(void* self);
  static uint32_t RunAlarm(void* run);
  void PeekerLoop();
  // Called with the lock held.
  void FireLocked(AlarmHandle handle, const Alarm& alarm);

  IClockSource& clock_;
  uint32_t peeker_ = 0;
  Semaphore lock_;      // guards the alarms and the delta list
  Semaphore wake_;      // released by Stop
  Semaphore finished_;  // released by the peeker when it ends
  std::atomic<bool> stopping_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  AlarmHandle nextHandle_ = 1;
  std::map<AlarmHandle, Alarm> alarms_;
  AlarmDeltaList pending_;
  std::shared_ptr<RunTracker> tracker_ = std::make_shared<RunTracker>();
};
