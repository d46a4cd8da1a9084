// A clock whose minutes pass only when a test says so, and a log of the alarm
// functions that ran. Times are read in UTC (the fixture sets TZ) so that the
// tests mean the same on every machine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "scheduling/ClockSource.h"

inline void UseUtc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

inline time_t Utc(int y, int mo, int d, int h, int mi, int s) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

inline SystemTime At(int y, int mo, int d, int h, int mi, int s = 0) {
  return SystemTime{static_cast<uint16_t>(y), static_cast<uint16_t>(mo), 0, static_cast<uint16_t>(d),
                    static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s), 0};
}

class FakeClock : public IClockSource {
 public:
  explicit FakeClock(time_t now) : now_(now) {}

  time_t Now() override {
    std::lock_guard<std::mutex> l(m_);
    return now_;
  }

  // The peeker sleeps here until Tick lets it reach the boundary it asked for.
  int WaitWake(Semaphore& wake, uint32_t ms) override {
    std::unique_lock<std::mutex> l(m_);
    ++waits_;
    cv_.notify_all();
    for (;;) {
      if (wake.TryTake()) return 1;
      if (permits_ > 0) {
        --permits_;
        now_ += ms / 1000;
        return 0;
      }
      cv_.wait_for(l, std::chrono::milliseconds(5));
    }
  }

  // Waits until the peeker sleeps for the first time.
  bool AwaitSleeping() {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return waits_ > 0; });
  }

  // Lets one minute boundary pass and waits until the peeker, having handled
  // it, sleeps again.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      std::unique_lock<std::mutex> l(m_);
      const uint64_t seen = waits_;
      ++permits_;
      cv_.notify_all();
      ASSERT_TRUE(cv_.wait_for(l, std::chrono::seconds(30), [&] { return waits_ > seen; }));
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  time_t now_;
  uint64_t waits_ = 0;
  int permits_ = 0;
};

// What the alarm functions did: a tag and the clock's time, in order of running.
class FireLog {
 public:
  void Add(const std::string& tag, time_t at) {
    std::lock_guard<std::mutex> l(m_);
    fired_.push_back({tag, at});
    cv_.notify_all();
  }
  bool AwaitCount(size_t n) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return fired_.size() >= n; });
  }
  std::vector<std::pair<std::string, time_t>> Fired() {
    std::lock_guard<std::mutex> l(m_);
    return fired_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, time_t>> fired_;
};
