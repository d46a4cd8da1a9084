/*
 * Runs list requests one after another on a thread that is created on demand. Queue, Run and
 * Shutdown share the queue and the thread id under lock_, while the requests themselves execute
 * without it, so queueing never waits for a slow operation. The steps of a request look at
 * stopping_ between downloads and between polls, which is how Shutdown cuts work short. Results go
 * back as posted messages.
 */
#include "ui/list/rules/ListWorker.h"

#include <chrono>

#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "engine/DownloadService.h"
#include "foundation/FileHelpers.h"
#include "foundation/ThreadLib.h"
#include "platform/Diag.h"

namespace {
constexpr char kCls[] = "CListWorker";
}

// restWaitMs_ reads env_ because the parameter has been moved from by then; env_ must stay
// declared before it.
CListWorker::CListWorker(ListServices services, Env env)
    : s_(services), env_(std::move(env)), restWaitMs_(env_.restWaitMs) {}

CListWorker::~CListWorker() { Shutdown(); }

bool CListWorker::AtRest(int32_t status) {
  switch (status) {
    case kStatusFailed:
    case kStatusStopped:
    case kStatusCompleted:
    case kStatusManual:
    case kStatusScheduled: return true;
    // Queued, connecting, downloading and unknown statuses count as not at rest, so their records
    // are not deleted on the status alone.
    default: return false;
  }
}

int CListWorker::Queue(Request request) {
  if (stopping_) return 0;
  SemaphoreGuard g(lock_);
  // Queued before the thread exists, so a new worker finds something to do. The lock is held to
  // the end, so on failure pop_back removes this very request.
  queue_.push_back(std::move(request));
  if (thread_ != 0) return 1;
  const uint32_t id = ThreadLib::Create(&CListWorker::ThreadMain, this);
  if (id == 0) {
    queue_.pop_back();
    platform::Diag(kCls, "Queue", 1);
    return 0;
  }
  ThreadLib::SetName(id, "CListWorker");
  // A worker that ended before leaves its signal behind: clear it.
  ended_.TryTake();
  thread_ = id;
  if (!ThreadLib::Start(id)) {
    thread_ = 0;
    queue_.pop_back();
    platform::Diag(kCls, "Queue", 2);
    return 0;
  }
  return 1;
}

bool CListWorker::Busy() {
  SemaphoreGuard g(lock_);
  return thread_ != 0;
}

int CListWorker::Shutdown(uint32_t ms) {
  // Set before the queue is cleared, so that the running request stops at its next check. The
  // worker must not call this itself, as it would wait for its own end.
  stopping_ = true;
  uint32_t running = 0;
  {
    SemaphoreGuard g(lock_);
    queue_.clear();
    running = thread_;
  }
  if (running == 0) return 1;
  if (ended_.TakeTimed(ms)) return 1;
  // Only a file operation that hangs in the kernel gets here.
  platform::Diag(kCls, "Shutdown", 1);
  {
    SemaphoreGuard g(lock_);
    // The worker may have finished between the time-out and this lock; then there is nothing left
    // to terminate.
    if (thread_ == 0) return 1;
    thread_ = 0;
  }
  ThreadLib::Terminate(running);
  return 0;
}

uint32_t CListWorker::ThreadMain(void* self) {
  static_cast<CListWorker*>(self)->Run();
  return 0;
}

void CListWorker::Run() {
  for (;;) {
    Request r;
    {
      SemaphoreGuard g(lock_);
      if (queue_.empty() || stopping_) {
        thread_ = 0;
        // Released with the lock held, so Shutdown never sees thread_ set
        // after the signal.
        ended_.Release();
        return;
      }
      r = std::move(queue_.front());
      queue_.pop_front();
    }
    Execute(r);
  }
}

void CListWorker::Execute(const Request& r) {
  switch (r.op) {
    case kOpen: OpenFiles(r); break;
    case kStop: StopDownloads(r); break;
    case kRemove:
    case kDelete: RemoveDownloads(r); break;
    default: platform::Diag(kCls, "Execute", 1); break;
  }
}

void CListWorker::OpenFiles(const Request& r) {
  for (uint32_t id : r.ids) {
    if (stopping_) return;
    DownloadRecord rec;
    if (!s_.store.GetDownload(id, rec) || rec.Status != kStatusCompleted) continue;
    if (env_.open) env_.open(rec.FileName);
  }
}

void CListWorker::StopDownloads(const Request& r) {
  s_.service.StopDownloadingJobs(r.ids);
  // Posted once the service call has returned, with the range the request came with.
  if (env_.postView) env_.postView(kMsgReselect, r.first, static_cast<intptr_t>(r.last));
}

int CListWorker::WaitForRest(uint32_t id) {
  // Fixed on entry, so a new SetRestWait value counts from the next download. With the defaults of
  // 30000 and 250 ms this allows about 120 polls.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(restWaitMs_.load());
  for (;;) {
    DownloadRecord rec;
    if (!s_.store.GetDownload(id, rec)) return 0;
    if (AtRest(rec.Status)) return 1;
    // A record left "running" with nothing behind it (the service does not
    // hold the download) would never change by itself.
    if (s_.service.StateOf(id) == CDownloadService::kUnknown) return 1;
    // Tested after the status, so a download already at rest passes even with a wait of 0. During
    // a nap, shutdown is noticed when the nap runs out.
    if (stopping_ || std::chrono::steady_clock::now() >= deadline) return 0;
    Semaphore nap{0, 1};
    // Woken only by the time-out: a plain interruptible pause.
    nap.TakeTimed(env_.pollMs);
  }
}

void CListWorker::DeleteOneFile(const std::string& path, bool shred) {
  if (path.empty() || !FileExists(path)) return;
  if (!shred) {
    DeleteFile(path);
    return;
  }
  // The length is read while the file still exists. The end message follows whether or not
  // shredding worked, so the frame gets both or neither.
  if (env_.postFrame) env_.postFrame(kMsgShredStart, FileLength(path), 0);
  // A file that cannot be shredded (read-only, a link) is still removed.
  if (!ShredFile(path) && FileExists(path)) DeleteFile(path);
  if (env_.postFrame) env_.postFrame(kMsgShredEnd, 0, 0);
}

void CListWorker::RemoveDownloads(const Request& r) {
  const GeneralSettings g = s_.settings.GetGeneral();
  for (uint32_t id : r.ids) {
    if (stopping_) return;
    s_.service.StopDownloadingJob(id);
    if (!WaitForRest(id)) {
      platform::Diag(kCls, "RemoveDownloads", 1);
      continue;
    }
    // Read again after the wait because the download may have completed meanwhile, and before
    // Delete because the file names come from this record.
    DownloadRecord rec;
    if (!s_.store.GetDownload(id, rec)) continue;
    if (env_.postView) env_.postView(kMsgCloseStatusWindow, id, 0);
    if (!s_.store.Delete(id)) continue;
    const bool shred = g.DeleteShredFile != 0;
    // Both operations delete the partial file of an unfinished download. A finished file goes only
    // with kDelete and DeleteRemovesFile set; kRemove leaves it on disk.
    if (rec.Status != kStatusCompleted) {
      // Only the partial file: the final name may belong to another file.
      DeleteOneFile(rec.TempFileName, shred);
    } else if (r.op == kDelete && g.DeleteRemovesFile) {
      DeleteOneFile(rec.FileName, shred);
    }
  }
}
