#include "webanalysis/HarvestRunner.h"

#include <chrono>
#include <map>

#include "foundation/ThreadLib.h"

namespace harvest {

// Shared by the page and its threads, so that a thread still running after the
// page went away touches nothing freed.
struct CHarvestRunner::Shared {
  HarvestCallbacks callbacks;
  std::mutex mutex;  // guards jobs and closed; callbacks are called under it
  std::condition_variable idle;
  std::map<uint64_t, std::shared_ptr<CLinkHarvester>> jobs;
  uint64_t nextKey = 1;
  bool closed = false;
};

namespace {

struct ThreadArgs {
  std::shared_ptr<CHarvestRunner::Shared> shared;
  std::shared_ptr<CLinkHarvester> harvester;
  HarvestRequest request;
  uint64_t key = 0;
};

uint32_t GetLinks(void* user) {
  std::unique_ptr<ThreadArgs> args(static_cast<ThreadArgs*>(user));
  auto& shared = *args->shared;
  HarvestResult result;
  args->harvester->Run(args->request, result, [&](uint32_t id) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.closed && shared.callbacks.status) shared.callbacks.status(id);
  });
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (!shared.closed && shared.callbacks.ended) shared.callbacks.ended(result);
  shared.jobs.erase(args->key);
  if (shared.jobs.empty()) shared.idle.notify_all();
  return 0;
}

}  // namespace

CHarvestRunner::CHarvestRunner(HarvestCallbacks callbacks) : shared_(std::make_shared<Shared>()) {
  shared_->callbacks = std::move(callbacks);
}

CHarvestRunner::~CHarvestRunner() { Close(); }

int CHarvestRunner::Start(const HarvestRequest& request) {
  StopAll();
  auto args = std::make_unique<ThreadArgs>();
  args->shared = shared_;
  args->harvester = std::make_shared<CLinkHarvester>();
  args->request = request;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->closed) return 0;
    args->key = shared_->nextKey++;
    shared_->jobs[args->key] = args->harvester;
  }
  const uint64_t key = args->key;
  uint32_t id = ThreadLib::Create(&GetLinks, args.get());
  if (id != 0) {
    ThreadLib::SetName(id, "GetLinks");
    ThreadArgs* raw = args.release();
    if (ThreadLib::Start(id)) return 1;
    // Never started: the entry will not run, so the arguments are ours again.
    args.reset(raw);
    ThreadLib::Terminate(id);
  }
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->jobs.erase(key);
  if (shared_->jobs.empty()) shared_->idle.notify_all();
  return 0;
}

void CHarvestRunner::StopAll() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  for (auto& [key, job] : shared_->jobs) job->Stop();
}

int CHarvestRunner::WaitIdle(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shared_->jobs.empty(); })
             ? 1
             : 0;
}

int CHarvestRunner::Close() {
  StopAll();
  int idle = 0;
  for (int i = 0; i < 3 && !idle; ++i) idle = WaitIdle(5000);
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->closed = true;
  return idle;
}

int CHarvestRunner::Running() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return static_cast<int>(shared_->jobs.size());
}

}  // namespace harvest
