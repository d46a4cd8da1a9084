// The harvests of one harvest page, each on its own "GetLinks" thread: starting
// one stops those still running, closing stops all and waits for them a
// bounded time. The page's callbacks are called on the harvest threads (the
// page posts them on to its own thread) and never after Close: a harvest that
// outlives the wait finds the page closed and ends without reporting. The
// callbacks run under the runner's lock: they hand the news on and never call
// back into the runner.
#pragma once

#include <cstdint>
#include <functional>

#include "webanalysis/JobThreads.h"
#include "webanalysis/LinkHarvester.h"

namespace harvest {

struct HarvestCallbacks {
  std::function<void(uint32_t stringId)> status;           // after each status report
  std::function<void(const HarvestResult& result)> ended;  // once, when the harvest ends
};

class CHarvestRunner {
 public:
  explicit CHarvestRunner(HarvestCallbacks callbacks);
  // Closes (waiting as Close does) if the page did not.
  ~CHarvestRunner();
  CHarvestRunner(const CHarvestRunner&) = delete;
  CHarvestRunner& operator=(const CHarvestRunner&) = delete;

  // Stops the running harvests and starts a new one. 1 started, 0 not (closed,
  // or the thread could not be made).
  int Start(const HarvestRequest& request);
  // Sets the stop flag of every running harvest.
  void StopAll();
  // Waits until no harvest runs; 1 when none does, 0 after timeoutMs.
  int WaitIdle(uint32_t timeoutMs);
  // Stops every harvest, waits up to three times 5000 ms, and cuts the
  // callbacks off. 1 when all had ended.
  int Close();
  int Running();

 private:
  using Threads = webanalysis::CJobThreads<CLinkHarvester>;
  HarvestCallbacks callbacks_;
  Threads threads_;
};

}  // namespace harvest
