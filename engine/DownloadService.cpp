/*
 * Queues downloads by priority and runs up to maxActive_ of them at once. Adding a download files
 * an entry in a waiting list and wakes the worker, which takes entries in list order and turns
 * them into running jobs; a job that ends comes back through EndJob, which refills its slot.
 * stateMap_ holds the list number of a waiting download or kActive for a running one, and lock_
 * guards it together with the lists, active_ and the counters. Startup must come first, because
 * until it releases lock_ a call that takes the lock blocks. Store updates and the idle callback
 * run without the lock.
 */
#include "engine/DownloadService.h"

#include <chrono>

#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "foundation/ThreadLib.h"
#include "platform/Diag.h"
#include "protocols/HttpConnectionPool.h"

namespace {
constexpr const char kCls[] = "CDownloadService";
}

CDownloadService::CDownloadService(const EngineEnvironment& env) : env_(env) {}

CDownloadService::~CDownloadService() {
  if (started_) Shutdown();
}

// Returns 1 once both threads run, and 0 when the service is already started or a thread could not
// be created.
int CDownloadService::Startup() {
  if (started_) return 0;
  uint32_t maxActive = 10;
  if (env_.settings != nullptr) maxActive = env_.settings->GetConnection().MaxActiveInQueue;
  // A limit of 0 is logged but kept: StartWaitingJobs then finds no room, so downloads only wait
  // until ModifyMaxDownloadJob raises it.
  if (maxActive == 0)
    platform::DiagLine("CDownloadService::Startup::connectionOptions.m_dwMaxActiveInQueue = 0");
  workerThread_ = ThreadLib::Create(&WorkerThreadFunc, this);
  if (workerThread_ == 0) return 0;
  ThreadLib::SetName(workerThread_, "DownloadServiceWorker");
  timerThread_ = ThreadLib::Create(&TimerThreadFunc, this);
  if (timerThread_ == 0) {
    // The worker was created but not yet started, so it can be dropped here without a handshake.
    ThreadLib::Terminate(workerThread_);
    workerThread_ = 0;
    return 0;
  }
  ThreadLib::SetName(timerThread_, "DownloadServiceTimer");
  listsEnabled_ = true;
  maxActive_ = maxActive;
  accepting_ = true;
  started_ = true;
  // The threads start only after the fields they read are set, and lock_ is released last, so no
  // caller sees a half-started service.
  ThreadLib::Start(workerThread_);
  ThreadLib::Start(timerThread_);
  lock_.Release();
  return 1;
}

// The worker goes first so that it starts nothing new, then the waiting lists are emptied and the
// jobs told to stop, and the timer goes last. Each wait has a time limit, so a stuck thread delays
// the shutdown but cannot block it for ever.
void CDownloadService::Shutdown() {
  if (!started_) return;
  started_ = false;
  // Set before work_ is released, because the worker looks at the flag only after it wakes.
  shuttingDown_ = true;
  work_.Release();
  if (!workerEnded_.TakeTimed(kWorkerWaitMs)) ThreadLib::Terminate(workerThread_);
  // The result is kept because the lock must be released below only if it was really taken.
  const bool locked = lock_.TakeTimed(kLockWaitMs) != 0;
  std::vector<std::unique_ptr<WaitingEntry>> dropped;
  for (auto& list : waiting_) {
    while (!list.empty()) {
      // Entries are moved out so that their records can be updated after the lock is released.
      dropped.push_back(std::move(list.front()));
      list.pop_front();
    }
  }
  accepting_ = false;
  for (auto& job : active_) {
    if (!job->IsStopping()) {
      job->Stop(false);
      hadJobs_ = true;
    } else {
      hadJobs_ = true;  // ending already: wait for it all the same
    }
  }
  // Read in the same hold of the lock as the stops above. With no job active or ending, the wait
  // could last its full 10 seconds for a release that need not come.
  const bool wait = !active_.empty() || ending_ != 0;
  stateMap_.clear();
  if (locked) lock_.Release();
  for (auto& e : dropped) StopWaitingRecord(e->urlId);
  if (wait) allEnded_.TakeTimed(kJobsWaitMs);
  // The timer is kept until the jobs have had their time to end, because its ticks abort the
  // connections of stopping jobs again (TickJob).
  timerStop_.Release();
  if (!timerEnded_.TakeTimed(kWorkerWaitMs)) ThreadLib::Terminate(timerThread_);
  protocols::HttpConnectionPool::Instance().Clear();
}

void CDownloadService::StopWaitingRecord(uint32_t urlId) {
  // The download has not run since it was queued, so there is no new block map or progress to
  // pass.
  env_.store->Stop(urlId, std::vector<uint8_t>(), DownloadProgress());
}

int CDownloadService::AddDownload(uint32_t urlId, uint32_t priority, std::unique_ptr<JobParams> params) {
  if (!params) return 0;
  {
    SemaphoreGuard g(lock_);
    // Checked before the store is touched, so that a refused download's record is not marked
    // queued.
    if (!accepting_ || !listsEnabled_ || stateMap_.count(urlId)) return 0;
  }
  if (!env_.store->Queue(urlId)) return 0;
  {
    SemaphoreGuard g(lock_);
    // Checked again because the lock was free during the store call: another thread may have added
    // the same download, or a shutdown may have begun.
    if (!accepting_ || stateMap_.count(urlId)) return 0;
    FileWaitingLocked(urlId, priority, std::move(params));
  }
  // One wake is enough for several entries, since StartWaitingJobs goes on until the lists are
  // empty or the slots are full.
  work_.Release();
  return 1;
}

int CDownloadService::AddDownloads(std::vector<WaitingEntry> entries) {
  // The records are marked queued first (outside the lock), then every entry
  // is filed in one go: a worker that is awake meanwhile must not start the
  // first few before it has seen the more urgent ones among the rest.
  std::vector<WaitingEntry*> queued;
  for (auto& in : entries) {
    if (!in.params) continue;
    {
      SemaphoreGuard g(lock_);
      if (!accepting_ || stateMap_.count(in.urlId)) continue;
    }
    // The pointers stay valid because entries is not resized before the second pass.
    if (env_.store->Queue(in.urlId)) queued.push_back(&in);
  }
  int added = 0;
  {
    SemaphoreGuard g(lock_);
    for (WaitingEntry* in : queued) {
      // Also catches duplicates within the batch: of the ids 7, 7, 9 the second 7 finds the state
      // set by the first, and added ends at 2.
      if (!accepting_ || stateMap_.count(in->urlId)) continue;
      FileWaitingLocked(in->urlId, in->priority, std::move(in->params));
      ++added;
    }
  }
  work_.Release();
  return added > 0 ? 1 : 0;
}

// The caller holds the lock and has checked that the download has no state yet; otherwise it could
// stand in two lists at once.
void CDownloadService::FileWaitingLocked(uint32_t urlId, uint32_t priority, std::unique_ptr<JobParams> params) {
  const uint32_t list = WaitingListOf(priority);
  auto e = std::make_unique<WaitingEntry>();
  e->urlId = urlId;
  // The list number replaces the priority given, because EndJob later uses the job's priority
  // directly as an index into waiting_.
  e->priority = list;
  e->params = std::move(params);
  waiting_[list].push_back(std::move(e));
  stateMap_[urlId] = static_cast<int32_t>(list);
}

std::shared_ptr<CDownloadingJob> CDownloadService::RemoveActiveLocked(const CDownloadingJob* job) {
  for (auto it = active_.begin(); it != active_.end(); ++it) {
    if (it->get() == job) {
      // Handing the reference to the caller lets it drop the job after releasing the lock, so the
      // job's destructor, which closes its file, need not run under it.
      std::shared_ptr<CDownloadingJob> found = std::move(*it);
      active_.erase(it);
      return found;
    }
  }
  return nullptr;
}

void CDownloadService::ForgetActiveLocked(uint32_t urlId) {
  auto s = stateMap_.find(urlId);
  if (s != stateMap_.end() && s->second == kActive) stateMap_.erase(s);
}

// Leaves stateMap_ as it is: the caller must erase or rewrite the download's state in the same
// hold of the lock.
bool CDownloadService::RemoveWaitingLocked(uint32_t urlId, uint32_t list, std::unique_ptr<WaitingEntry>& out) {
  if (list >= kLists) return false;
  auto& l = waiting_[list];
  for (auto it = l.begin(); it != l.end(); ++it) {
    if ((*it)->urlId == urlId) {
      out = std::move(*it);
      l.erase(it);
      return true;
    }
  }
  return false;
}

int CDownloadService::ModifyWaitingJobPriority(uint32_t urlId, uint32_t oldPriority, uint32_t newPriority) {
  SemaphoreGuard g(lock_);
  std::unique_ptr<WaitingEntry> e;
  // oldPriority is taken as a list number as it stands, and the call fails when the download is
  // not in that list.
  if (!RemoveWaitingLocked(urlId, oldPriority, e)) {
    platform::Diag(kCls, "ModifyWaitingJobPriority", 1);
    return 0;
  }
  const uint32_t list = WaitingListOf(newPriority);
  e->priority = list;
  e->params->priority = list;
  // The entry goes to the front, ahead of those already there: moving 7 into a list of 3, 4 gives
  // 7, 3, 4. This happens even when the list stays the same.
  waiting_[list].push_front(std::move(e));
  stateMap_[urlId] = static_cast<int32_t>(list);
  return 1;
}

// For a running download, 1 means only that the stop was passed on; the job writes its own record
// when its last thread finishes. A waiting one is removed and its record updated before the call
// returns.
int CDownloadService::StopDownloadingJob(uint32_t urlId) {
  std::unique_ptr<WaitingEntry> e;
  {
    SemaphoreGuard g(lock_);
    auto it = stateMap_.find(urlId);
    if (it == stateMap_.end()) {
      platform::Diag(kCls, "StopDownloadingJob", 1);
      return 0;
    }
    if (it->second == kActive) {
      auto job = FindJobLocked(urlId);
      if (job) job->Stop(false);
      // An active state without a job occurs while StartWaitingJobs is recording a failed start.
      return job ? 1 : 0;
    }
    const uint32_t list = static_cast<uint32_t>(it->second);
    stateMap_.erase(it);
    if (!RemoveWaitingLocked(urlId, list, e)) platform::Diag(kCls, "StopDownloadingJob", 2);
  }
  e.reset();
  StopWaitingRecord(urlId);
  return 1;
}

// Returns 1 whatever the ids were: unknown ones are logged and skipped, as is the second mention
// of a waiting download.
int CDownloadService::StopDownloadingJobs(const std::vector<uint32_t>& urlIds) {
  std::vector<uint32_t> stopped;
  {
    SemaphoreGuard g(lock_);
    for (uint32_t id : urlIds) {
      auto it = stateMap_.find(id);
      if (it == stateMap_.end()) {
        platform::Diag(kCls, "StopDownloadingJobs", 1);
        continue;
      }
      if (it->second == kActive) {
        if (auto job = FindJobLocked(id)) job->Stop(false);
        continue;
      }
      std::unique_ptr<WaitingEntry> e;
      const uint32_t list = static_cast<uint32_t>(it->second);
      stateMap_.erase(it);
      if (!RemoveWaitingLocked(id, list, e)) platform::Diag(kCls, "StopDownloadingJobs", 2);
      stopped.push_back(id);
    }
  }
  for (uint32_t id : stopped) StopWaitingRecord(id);
  return 1;
}

int CDownloadService::StopAll() {
  std::vector<uint32_t> stopped;
  {
    SemaphoreGuard g(lock_);
    // Running jobs keep their place in active_ and their state until EndJob removes them.
    for (auto& job : active_) {
      if (!job->IsStopping()) {
        job->Stop(false);
        hadJobs_ = true;
      }
    }
    for (auto& list : waiting_) {
      for (auto& e : list) {
        stopped.push_back(e->urlId);
        stateMap_.erase(e->urlId);
      }
      list.clear();
    }
  }
  for (uint32_t id : stopped) StopWaitingRecord(id);
  return 1;
}

int CDownloadService::ModifySplitDownloadNum(uint32_t urlId, int32_t n) {
  if (n <= 0) return 0;
  SemaphoreGuard g(lock_);
  auto it = stateMap_.find(urlId);
  if (it == stateMap_.end()) {
    platform::Diag(kCls, "ModifySplitDownloadNum", 3);
    return 0;
  }
  if (it->second == kActive) {
    auto job = FindJobLocked(urlId);
    if (!job) {
      platform::Diag(kCls, "ModifySplitDownloadNum", 1);
      return 0;
    }
    return job->ModifySplitDownloadNum(n);
  }
  // The state is a valid index here, because kActive is the only value outside the list range that
  // is ever stored in the map.
  for (auto& e : waiting_[it->second]) {
    if (e->urlId == urlId) {
      // Nothing is connected yet, so changing the parameters is enough: the job gets them when it
      // starts.
      e->params->splitNum = n;
      return 1;
    }
  }
  platform::Diag(kCls, "ModifySplitDownloadNum", 2);
  return 0;
}

int CDownloadService::ModifyMaxDownloadJob(const uint32_t* n) {
  if (n == nullptr) {
    platform::Diag(kCls, "ModifyMaxDownloadJob", 1);
    return 0;
  }
  {
    SemaphoreGuard g(lock_);
    if (!accepting_) return 0;
    if (*n == maxActive_) return 1;
    const uint32_t old = maxActive_;
    maxActive_ = *n;
    if (*n < old && active_.size() > *n) {
      size_t excess = active_.size() - *n;
      // active_ is in starting order, so the newest jobs give way first. Lowering the limit from 5
      // to 3 with 5 active gives an excess of 2 and reaches the last two. One that is stopping
      // already counts too, since it will free its slot anyway.
      for (auto it = active_.rbegin(); it != active_.rend() && excess > 0; ++it, --excess) {
        // True asks for a requeue: EndJob puts the download back at the end of its waiting list.
        if (!(*it)->IsStopping()) (*it)->Stop(true);
      }
    }
  }
  // Needed for a raised limit; after a lowered one the worker finds no room and sleeps again.
  work_.Release();
  return 1;
}

std::shared_ptr<CDownloadingJob> CDownloadService::FindJobLocked(uint32_t urlId) {
  for (auto& j : active_)
    if (j->UrlId() == urlId) return j;
  return nullptr;
}

std::shared_ptr<CDownloadingJob> CDownloadService::FindJob(uint32_t urlId) {
  SemaphoreGuard g(lock_);
  return FindJobLocked(urlId);
}

void CDownloadService::TickJob(uint32_t urlId) {
  std::shared_ptr<CDownloadingJob> job;
  bool stopRequest = false, checkpointDue = false;
  DownloadProgress progress;
  bool report = false;
  {
    SemaphoreGuard g(lock_);
    // Looked up afresh because the job may have ended since the timer copied the ids. The shared
    // pointer then keeps it alive for the report made without the lock.
    job = FindJobLocked(urlId);
    if (!job || !job->TimerOn()) return;
    if (job->IsStopping()) {
      // Repeats the abort on each tick for connections told to stop that have not ended yet.
      job->ResignalStopped();
      return;
    }
    report = job->Tick(stopRequest, checkpointDue, progress);
  }
  if (report) job->Report(progress, checkpointDue);
  // Must stay outside the guarded block, because StopDownloadingJob takes the same lock.
  if (stopRequest) StopDownloadingJob(urlId);
}

void CDownloadService::EndJob(CDownloadingJob* ended, std::unique_ptr<NetTask>* next) {
  std::shared_ptr<CDownloadingJob> job;
  bool accepting;
  {
    SemaphoreGuard g(lock_);
    job = RemoveActiveLocked(ended);
    if (job) ForgetActiveLocked(job->UrlId());
    accepting = accepting_;
    // Counted in the same hold of the lock that removes the job, so a shutdown sees it either as
    // active or as ending, with no gap between.
    ++ending_;
  }
  // Set by ModifyMaxDownloadJob's stops. The parameters move on to the new entry, with the block
  // map and progress the job left in them, so the next run can resume.
  if (job && accepting && job->Requeue()) {
    std::unique_ptr<JobParams> params = job->TakeParams();
    const uint32_t id = job->UrlId();
    if (params && env_.store->Queue(id)) {
      SemaphoreGuard g(lock_);
      // The state was dropped above, so the same download may have been added again while the
      // store was being updated.
      if (accepting_ && !stateMap_.count(id)) {
        auto e = std::make_unique<WaitingEntry>();
        e->urlId = id;
        e->priority = job->Priority();
        e->params = std::move(params);
        waiting_[e->priority].push_back(std::move(e));
        stateMap_[id] = static_cast<int32_t>(job->Priority());
      }
    }
  }
  job.reset();
  // The slot is taken up again from here, without waking the worker, while
  // this thread still counts as ending (a shutdown waits for it); the next
  // download's first connection runs on this thread once it is back.
  StartWaitingJobs(next);
  bool idle;
  {
    SemaphoreGuard g(lock_);
    --ending_;
    idle = accepting_ && IdleLocked();
    // Still counted as ending while it tells, so that a shutdown waits for
    // it; IdleLocked does not count it.
    if (idle) {
      ++ending_;
      ++telling_;
    }
  }
  // Told only now that the job has left: completion actions that ask whether
  // anything is still active get the true answer.
  if (idle) {
    // Called without the lock, so the callback can ask the service for its state.
    if (env_.onIdle) env_.onIdle();
    SemaphoreGuard g(lock_);
    --telling_;
    --ending_;
  }
  bool allEnded;
  {
    SemaphoreGuard g(lock_);
    allEnded = active_.empty() && !accepting_ && ending_ == 0;
  }
  // The last touch of the service: a shutdown waiting for this may destroy it.
  if (allEnded) allEnded_.Release();
}

bool CDownloadService::IdleLocked() const {
  // ending_ equal to telling_ means that the EndJob calls still counted are only telling. When two
  // jobs end together, the first lowers ending_ from 2 to 1 with telling_ at 0, which is not idle;
  // the second lowers it to 0 and tells.
  if (!active_.empty() || ending_ != telling_) return false;
  for (const auto& list : waiting_)
    if (!list.empty()) return false;
  return true;
}

bool CDownloadService::IsIdle() {
  SemaphoreGuard g(lock_);
  return IdleLocked();
}

int CDownloadService::HasActiveJobs() {
  SemaphoreGuard g(lock_);
  return active_.empty() ? 0 : 1;
}

uint32_t CDownloadService::GetConnectionCount(uint32_t urlId) {
  SemaphoreGuard g(lock_);
  auto job = FindJobLocked(urlId);
  return job ? job->GetThreadCount() : 0;
}

int32_t CDownloadService::StateOf(uint32_t urlId) {
  SemaphoreGuard g(lock_);
  auto it = stateMap_.find(urlId);
  return it == stateMap_.end() ? kUnknown : it->second;
}

uint32_t CDownloadService::ActiveCount() {
  SemaphoreGuard g(lock_);
  return static_cast<uint32_t>(active_.size());
}

uint32_t CDownloadService::MaxActive() {
  SemaphoreGuard g(lock_);
  return maxActive_;
}

std::vector<uint32_t> CDownloadService::WaitingIds(uint32_t list) {
  SemaphoreGuard g(lock_);
  std::vector<uint32_t> out;
  if (list < kLists)
    for (auto& e : waiting_[list]) out.push_back(e->urlId);
  return out;
}

uint32_t CDownloadService::WaitingPosition(uint32_t urlId) {
  SemaphoreGuard g(lock_);
  // Counted exactly as TakeFirstWaitingLocked takes them.
  uint32_t position = 0;
  for (auto& list : waiting_) {
    for (auto& e : list) {
      // With 8 in list 0 and 3, 5 in list 2, download 5 is at position 3.
      ++position;
      if (e->urlId == urlId) return position;
    }
  }
  return 0;
}

// The download's state still names its old list afterwards, so the caller must set a new one
// before releasing the lock.
std::unique_ptr<WaitingEntry> CDownloadService::TakeFirstWaitingLocked() {
  for (auto& list : waiting_) {
    if (!list.empty()) {
      auto e = std::move(list.front());
      list.pop_front();
      return e;
    }
  }
  return nullptr;
}

uint32_t CDownloadService::WorkerThreadFunc(void* self) {
  static_cast<CDownloadService*>(self)->WorkerLoop();
  return 0;
}

void CDownloadService::WorkerLoop() {
  for (;;) {
    work_.Take();
    if (shuttingDown_) {
      // The worker's last use of the service, since the shutdown goes on from here.
      workerEnded_.Release();
      return;
    }
    StartWaitingJobs();
  }
}

void CDownloadService::StartWaitingJobs(std::unique_ptr<NetTask>* runHere) {
  for (;;) {
    // Checked apart from accepting_, which a shutdown clears only after it has waited for the
    // worker.
    if (shuttingDown_) return;
    std::shared_ptr<CDownloadingJob> job;
    {
      SemaphoreGuard g(lock_);
      // The worker and ending jobs can run this at the same time. The slot is checked and filled
      // in one hold of the lock, so together they cannot exceed the limit.
      if (!accepting_ || active_.size() >= maxActive_) return;
      std::unique_ptr<WaitingEntry> e = TakeFirstWaitingLocked();
      if (!e) return;
      job = std::make_shared<CDownloadingJob>(*this, env_, e->urlId, e->priority, std::move(e->params));
      active_.push_back(job);
      stateMap_[e->urlId] = kActive;
    }
    // Started without the service's lock: making a thread takes a while,
    // and ending jobs need the lock meanwhile. A stop (a shutdown's too) that
    // reaches the filed job before its start is passed on by the start.
    std::unique_ptr<NetTask>* here = runHere != nullptr && !*runHere ? runHere : nullptr;
    // Only the first job can use the caller's thread: once runHere holds a task, later jobs get
    // threads of their own.
    if (job->Start(here)) continue;
    // Without its first connection thread nothing would ever end the job:
    // it would hold its slot for good and its download would wait for
    // ever. It gives the slot back at once and the download fails.
    const uint32_t notStarted = job->UrlId();
    {
      SemaphoreGuard g(lock_);
      // The state stays active until the failure is recorded, so the download cannot be added
      // again in between and have its new queued record overwritten.
      RemoveActiveLocked(job.get());
    }
    job.reset();
    env_.store->Fail(notStarted, kReasonNoThread);
    bool idle;
    {
      SemaphoreGuard g(lock_);
      ForgetActiveLocked(notStarted);
      // When EndJob is the caller it is still counted in ending_, so this is false and EndJob
      // tells of the idleness itself.
      idle = accepting_ && IdleLocked();
    }
    // A shutdown waits for the worker and for ending jobs, so the service
    // outlives the call.
    if (idle && env_.onIdle) env_.onIdle();
  }
}

uint32_t CDownloadService::TimerThreadFunc(void* self) {
  static_cast<CDownloadService*>(self)->TimerLoop();
  return 0;
}

void CDownloadService::TimerLoop() {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + std::chrono::milliseconds(kTickMs);
  for (;;) {
    const auto now = Clock::now();
    // A tick that is overdue gives 0, because a negative count would turn into a huge wait when
    // cast to unsigned.
    const auto wait = next > now ? std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() : 0;
    if (timerStop_.TakeTimed(static_cast<uint32_t>(wait))) break;
    // Stepping from the planned time keeps the ticks from drifting: if the work takes 300 ms, the
    // next wait is about 700 ms.
    next += std::chrono::milliseconds(kTickMs);
    // After a long stall, tick once rather than catching up in a burst.
    if (next < Clock::now()) next = Clock::now() + std::chrono::milliseconds(kTickMs);
    std::vector<uint32_t> ids;
    {
      SemaphoreGuard g(lock_);
      // Only ids are copied, because TickJob takes the lock itself and may write to the store and
      // the disk.
      for (auto& j : active_) ids.push_back(j->UrlId());
    }
    for (uint32_t id : ids) TickJob(id);
    // Connections kept for the next download from a server are not kept for ever.
    protocols::HttpConnectionPool::Instance().CloseExpired();
  }
  timerEnded_.Release();
}
