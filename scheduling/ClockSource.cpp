/*
 * Implements the clock interface with the system time and a timed semaphore wait, as one shared
 * instance.
 */
#include "scheduling/ClockSource.h"

namespace {

class SystemClock : public IClockSource {
 public:
  time_t Now() override { return time(nullptr); }
  int WaitWake(Semaphore& wake, uint32_t ms) override { return wake.TakeTimed(ms); }
};

}  // namespace

IClockSource& SystemClockSource() {
  static SystemClock clock;
  return clock;
}
