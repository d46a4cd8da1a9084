/*
 * Runs one version check on its own thread beside a watchdog thread, and hands the result to the
 * caller's function unless the run was aborted first. RunCheck fetches through socket_, which
 * Abort or the watchdog can cut off from outside. Semaphores tie the threads together: finished_
 * ends the watchdog's wait, while checkEnded_ and watchdogEnded_ tell WaitEnded that the threads
 * are done with the object.
 */
#include "versioncheck/VersionCheckRun.h"

#include <chrono>

#include "foundation/ThreadLib.h"

namespace versioncheck {

CVersionCheckRun::~CVersionCheckRun() { Abort(); }

int CVersionCheckRun::Start(const Request& request, Delivery deliver) {
  if (started_) return 0;
  request_ = request;
  deliver_ = std::move(deliver);
  const uint32_t check = ThreadLib::Create(&CheckThread, this);
  if (check == 0) return 0;
  ThreadLib::SetName(check, request.kind == kStartupCheck ? "VersionChecker in MainFrame"
                                                          : "VersionChecker in UpdateZelvoDialog");
  const uint32_t watchdog = ThreadLib::Create(&WatchdogThread, this);
  if (watchdog != 0) ThreadLib::SetName(watchdog, "VersionCheckDeadline");
  started_ = true;
  // Set before the check's thread starts, since that thread clears running_ at its end and may get
  // there before Start returns.
  running_ = 1;
  watchdog_ = watchdog != 0 && ThreadLib::Start(watchdog) == 1;
  if (!ThreadLib::Start(check)) {
    // The check's thread will not run, so its releases are made here; without them WaitEnded would
    // block.
    running_ = 0;
    checkEnded_.Release();
    finished_.Release();
    WaitEnded();
    started_ = false;
    return 0;
  }
  return 1;
}

void CVersionCheckRun::Abort() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(deliverMutex_);
    // Set under the delivery lock: a delivery under way is waited for, and a later one sees the
    // flag and is skipped.
    aborted_ = true;
  }
  socket_.Abort();
  finished_.Release();
  WaitEnded();
}

void CVersionCheckRun::WaitEnded() {
  // Each semaphore is taken once and given back, so a second Abort (and the
  // destructor after one) returns at once.
  checkEnded_.Take();
  checkEnded_.Release();
  if (watchdog_) {
    watchdogEnded_.Take();
    watchdogEnded_.Release();
  }
}

uint32_t CVersionCheckRun::CheckThread(void* self) {
  auto* run = static_cast<CVersionCheckRun*>(self);
  run->RunCheck();
  run->running_ = 0;
  run->finished_.Release();
  // After this release a waiting destructor may free the object, so nothing below may touch run.
  run->checkEnded_.Release();
  return 0;
}

uint32_t CVersionCheckRun::WatchdogThread(void* self) {
  auto* run = static_cast<CVersionCheckRun*>(self);
  const int64_t ms = static_cast<int64_t>(run->request_.deadlineSec) * 1000;
  // A deadline of 30 seconds waits 30000 ms; zero or less becomes 1 ms.
  if (!run->finished_.TakeTimed(static_cast<uint32_t>(ms > 0 ? ms : 1))) {
    // The connection, a name lookup or a trickling server holds the check:
    // cut it off.
    run->deadlinePassed_ = true;
    run->socket_.Abort();
  } else {
    run->finished_.Release();
  }
  run->watchdogEnded_.Release();
  return 0;
}

void CVersionCheckRun::RunCheck() {
  FetchTarget target;
  target.host = request_.host;
  target.port = request_.port;
  target.receiveWaitSec = request_.receiveWaitSec;
  target.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request_.deadlineSec);
  target.socket = &socket_;
  Result result;
  result.kind = request_.kind;
  if (request_.kind == kStartupCheck) {
    result.ran = RunStartupCheck(request_.downloadCount, request_.title413, result.startup, target);
  } else {
    result.dialog = RunDialogCheck(request_.downloadCount, target);
    result.ran = result.dialog.status == kIdsAnswerRead ? 1 : 0;
  }
  // An abort by the caller before the deadline does not count as timed out.
  result.timedOut = deadlinePassed_.load() || std::chrono::steady_clock::now() >= target.deadline ? 1 : 0;
  std::lock_guard<std::mutex> lock(deliverMutex_);
  if (!aborted_ && deliver_) deliver_(std::move(result));
}

}  // namespace versioncheck
