// The jobs of one page (address checks, harvests), each on a thread of its
// own: starting one stops those still running, closing stops all, waits for
// them a bounded time and cuts their reports off. Reports run on the job's
// thread under the lock: they hand the news on and never call back into the
// runner. A thread still running after the page went away finds it closed,
// ends without reporting and touches nothing freed (the state is shared).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/ThreadLib.h"

namespace webanalysis {

template <typename Job>
class CJobThreads {
 public:
  // Calls fn under the lock, unless the runner is closed.
  using Report = std::function<void(const std::function<void()>& fn)>;
  // A job's work on its thread. What it returns is its last report, made
  // under the same lock that removes the job, so nobody sees it both ended
  // and running.
  using Body = std::function<std::function<void()>(Job& job, uint64_t key, const Report& report)>;

  CJobThreads() : shared_(std::make_shared<Shared>()) {}
  ~CJobThreads() { Close(15000); }
  CJobThreads(const CJobThreads&) = delete;
  CJobThreads& operator=(const CJobThreads&) = delete;

  // Stops the running jobs and starts body on a new thread: the job's key
  // (from 1 up), or 0 when it could not start (closed, or no thread).
  uint64_t Start(const char* threadName, Body body) {
    StopAll();
    auto args = std::make_unique<Args>();
    args->shared = shared_;
    args->job = std::make_shared<Job>();
    args->body = std::move(body);
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      if (shared_->closed) return 0;
      args->key = shared_->nextKey++;
      shared_->jobs[args->key] = args->job;
    }
    const uint64_t key = args->key;
    const uint32_t id = ThreadLib::Create(&Run, args.get());
    if (id != 0) {
      ThreadLib::SetName(id, threadName);
      Args* raw = args.release();
      if (ThreadLib::Start(id)) return key;
      // Never started: the entry will not run, so the arguments are ours again.
      args.reset(raw);
      ThreadLib::Terminate(id);
    }
    std::lock_guard<std::mutex> lock(shared_->mutex);
    EraseLocked(*shared_, key);
    return 0;
  }

  // Sets the stop flag of every running job.
  void StopAll() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (auto& [key, job] : shared_->jobs) job->Stop();
  }

  // 1 when no job runs (any more), 0 after timeoutMs.
  int WaitIdle(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shared_->jobs.empty(); })
               ? 1
               : 0;
  }

  // Stops every job, waits for them up to timeoutMs and cuts the reports
  // off. 1 when all had ended.
  int Close(uint32_t timeoutMs) {
    StopAll();
    const int idle = WaitIdle(timeoutMs);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->closed = true;
    return idle;
  }

  int Running() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return static_cast<int>(shared_->jobs.size());
  }

 private:
  struct Shared {
    std::mutex mutex;  // guards jobs and closed; reports are made under it
    std::condition_variable idle;
    std::map<uint64_t, std::shared_ptr<Job>> jobs;
    uint64_t nextKey = 1;
    bool closed = false;
  };
  struct Args {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Job> job;
    Body body;
    uint64_t key = 0;
  };

  // The caller holds the lock.
  static void EraseLocked(Shared& shared, uint64_t key) {
    shared.jobs.erase(key);
    if (shared.jobs.empty()) shared.idle.notify_all();
  }

  static uint32_t Run(void* user) {
    std::unique_ptr<Args> args(static_cast<Args*>(user));
    Shared& shared = *args->shared;
    const Report report = [&shared](const std::function<void()>& fn) {
      std::lock_guard<std::mutex> lock(shared.mutex);
      if (!shared.closed) fn();
    };
    const std::function<void()> last = args->body(*args->job, args->key, report);
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.closed && last) last();
    EraseLocked(shared, args->key);
    return 0;
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace webanalysis
