// Where the alarm clock gets the time from and how its peeker sleeps until the
// next minute boundary. The program uses the system clock; tests put in a clock
// of their own so that minutes pass at their command.
#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/Semaphore.h"

class IClockSource {
 public:
  virtual ~IClockSource() = default;
  // The current time, seconds since the epoch (read as local time).
  virtual time_t Now() = 0;
  // Sleeps at most ms, or until wake is released (then taken): 1 when woken.
  virtual int WaitWake(Semaphore& wake, uint32_t ms) = 0;
};

// The real clock: time(2) and a timed wait on the semaphore.
IClockSource& SystemClockSource();
