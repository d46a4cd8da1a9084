// CDownloadService: decides which downloads run. Waiting downloads sit in six
// priority lists (0 is taken first); up to the maximum number of active
// downloads run as CDownloadingJobs. One worker thread, "DownloadServiceWorker",
// moves downloads from the waiting lists into active jobs whenever there is
// room (and a job's last connection thread does so for the slot its job has
// just left), and one timer thread ticks every running job once a second.
//
// Every operation takes the service's lock for its work; record updates that
// mark a download queued or stopped are made outside it. Lock order: the
// service's lock before any job's lock.
#pragma once

#include <cstdint>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "engine/DownloadingJob.h"
#include "engine/EngineEnvironment.h"
#include "engine/JobParams.h"
#include "foundation/Semaphore.h"

struct WaitingEntry {
  uint32_t urlId = 0;
  uint32_t priority = 5;
  std::unique_ptr<JobParams> params;
};

class CDownloadService {
 public:
  static constexpr uint32_t kLists = 6;
  static constexpr uint32_t kWorkerWaitMs = 3000;
  static constexpr uint32_t kLockWaitMs = 3000;
  static constexpr uint32_t kJobsWaitMs = 10000;
  static constexpr uint32_t kTickMs = 1000;
  // What the state map says of a download that is running.
  static constexpr int32_t kActive = -1;
  static constexpr int32_t kUnknown = -2;

  explicit CDownloadService(const EngineEnvironment& env);
  ~CDownloadService();
  CDownloadService(const CDownloadService&) = delete;
  CDownloadService& operator=(const CDownloadService&) = delete;

  int Startup();
  void Shutdown();

  int AddDownload(uint32_t urlId, uint32_t priority, std::unique_ptr<JobParams> params);
  int AddDownloads(std::vector<WaitingEntry> entries);
  int ModifyWaitingJobPriority(uint32_t urlId, uint32_t oldPriority, uint32_t newPriority);
  int StopDownloadingJob(uint32_t urlId);
  int StopDownloadingJobs(const std::vector<uint32_t>& urlIds);
  int StopAll();
  int ModifySplitDownloadNum(uint32_t urlId, int32_t n);
  // Fails without a value.
  int ModifyMaxDownloadJob(const uint32_t* n);
  void TickJob(uint32_t urlId);
  // From a job's last connection thread. Given next, the first connection of
  // a download started for the slot is handed back there for the calling
  // thread to run instead of a thread being made for it.
  void EndJob(CDownloadingJob* job, std::unique_ptr<NetTask>* next = nullptr);
  int HasActiveJobs();
  // Nothing runs, nothing waits and no job is still ending.
  bool IsIdle();
  uint32_t GetConnectionCount(uint32_t urlId);

  // Where a download is: a waiting list, kActive or kUnknown.
  int32_t StateOf(uint32_t urlId);
  uint32_t ActiveCount();
  uint32_t MaxActive();
  // Waiting ids of one list, in order (for tests and the status window).
  std::vector<uint32_t> WaitingIds(uint32_t list);
  // Where a waiting download stands in the order the worker takes them
  // (lower lists first, each in its own order): 1 for the next one to run,
  // 0 when the download is not waiting.
  uint32_t WaitingPosition(uint32_t urlId);
  // The running job of a download, kept alive while the caller holds it.
  std::shared_ptr<CDownloadingJob> FindJob(uint32_t urlId);

 private:
  static uint32_t WorkerThreadFunc(void* self);
  static uint32_t TimerThreadFunc(void* self);
  void WorkerLoop();
  // Starts waiting downloads, in order, while there is room; given runHere,
  // the first one's first connection is left there for the caller to run.
  void StartWaitingJobs(std::unique_ptr<NetTask>* runHere = nullptr);
  void TimerLoop();
  // Under the lock: the first entry of the lowest non-empty list.
  std::unique_ptr<WaitingEntry> TakeFirstWaitingLocked();
  bool RemoveWaitingLocked(uint32_t urlId, uint32_t list, std::unique_ptr<WaitingEntry>& out);
  // Files a queued download in the waiting list of its priority.
  void FileWaitingLocked(uint32_t urlId, uint32_t priority, std::unique_ptr<JobParams> params);
  // Takes a job out of the active list (nullptr when it is not there).
  std::shared_ptr<CDownloadingJob> RemoveActiveLocked(const CDownloadingJob* job);
  // Drops the "active" state of a download, unless it was queued again.
  void ForgetActiveLocked(uint32_t urlId);
  std::shared_ptr<CDownloadingJob> FindJobLocked(uint32_t urlId);
  void StopWaitingRecord(uint32_t urlId);
  bool IdleLocked() const;

  EngineEnvironment env_;
  std::map<uint32_t, int32_t> stateMap_;
  std::deque<std::unique_ptr<WaitingEntry>> waiting_[kLists];
  bool listsEnabled_ = false;
  std::vector<std::shared_ptr<CDownloadingJob>> active_;  // in order of starting
  uint32_t maxActive_ = 0;
  bool accepting_ = false;
  bool hadJobs_ = false;
  uint32_t ending_ = 0;  // EndJob calls still at work
  uint32_t telling_ = 0;  // of which telling that the service is idle
  Semaphore allEnded_;
  uint32_t workerThread_ = 0;
  uint32_t timerThread_ = 0;
  Semaphore lock_;  // created taken; Startup releases it
  Semaphore work_{0, 1};
  Semaphore workerEnded_;
  Semaphore timerStop_;
  Semaphore timerEnded_;
  std::atomic<bool> shuttingDown_{false};
  bool started_ = false;
};
