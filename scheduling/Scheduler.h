// CScheduler: turns the scheduler settings into at most two alarms of the
// clock: a start alarm that hands every scheduled download (status 5) to the
// download service, and a stop alarm that stops all downloading.
//
// Called from the window's thread (Arm, Disarm, Rearm, Stop, NextTimes); the
// callbacks run on the clock's alarm threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadDetails.h"
#include "downloadlist/DownloadListStore.h"
#include "foundation/Semaphore.h"
#include "scheduling/ClockAlarmService.h"

// A download handed over to be started, with the priority list it waits in.
struct ScheduledDownload {
  uint32_t id = 0;
  uint32_t priority = 5;
  DownloadDetails params;
};

// What the scheduler needs from the download service.
class IDownloadStarter {
 public:
  virtual ~IDownloadStarter() = default;
  // Takes every entry of the list (queues those it can). 1 or 0.
  virtual int StartScheduled(std::vector<ScheduledDownload> downloads) = 0;
  // Stops every running and waiting download.
  virtual int StopAll() = 0;
};

struct SchedulerTimes {
  SystemTime start;
  bool startArmed = false;
  SystemTime stop;
  bool stopArmed = false;
};

class CScheduler {
 public:
  CScheduler(CClockAlarmService& clock, CDownloadListStore& store, CSettingsStore& settings,
             IDownloadStarter& downloads);
  ~CScheduler();
  CScheduler(const CScheduler&) = delete;
  CScheduler& operator=(const CScheduler&) = delete;

  // Registers the alarms the settings call for. 1, or 0 if one could not be
  // registered.
  int Arm();
  // Removes both alarms and waits until no callback of theirs is running.
  void Disarm();
  // After a change of the settings: the new schedule replaces the old one.
  int Rearm();
  // The document's stop step: no callback does anything from now on.
  void Stop();
  // For display: the next start and stop and whether each is armed.
  SchedulerTimes NextTimes();

 private:
  static uint32_t StartEntry(void* self);
  static uint32_t StopEntry(void* self);
  void OnStart();
  void OnStop();
  // Callers hold the lock.
  void ComputeStartLocked(time_t now);
  void ComputeStopLocked(time_t now);
  void WaitForCallback(AlarmHandle handle, const std::atomic<uint32_t>& thread);

  CClockAlarmService& clock_;
  CDownloadListStore& store_;
  CSettingsStore& settings_;
  IDownloadStarter& downloads_;

  Semaphore lock_{1, 1};  // guards the times, handles and settings copy
  Semaphore pause_;       // never released: only for 100 ms pauses
  SystemTime startTime_;
  SystemTime stopTime_;
  std::atomic<bool> stopping_{false};
  std::atomic<AlarmHandle> startAlarm_{0};
  std::atomic<AlarmHandle> stopAlarm_{0};
  std::atomic<uint32_t> startThread_{0};
  std::atomic<uint32_t> stopThread_{0};
  AbortFlag startAbort_{0};
  SchedulerSettings schedule_;  // copy of the settings group at Arm
};
