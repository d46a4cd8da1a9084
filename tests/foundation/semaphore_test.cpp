/*
 * Checks a counting semaphore through its non-blocking, timed and guarded uses. Built without
 * arguments it starts at 0 with a maximum of 1, so a take succeeds only after a release.
 */
#include "foundation/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(Semaphore, DefaultIsTakenAndBinary) {
  Semaphore s;
  EXPECT_EQ(s.TryTake(), 0);
  EXPECT_EQ(s.Release(), 1);
  EXPECT_EQ(s.Release(), 0);  // already at its maximum: stays 1
  EXPECT_EQ(s.TryTake(), 1);
  EXPECT_EQ(s.TryTake(), 0);
}

TEST(Semaphore, TimedTakeTimesOutAndWakes) {
  Semaphore s;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(s.TakeTimed(50), 0);
  // The bound is a little under 50 ms to allow for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.Release();
  });
  // The release comes after about 20 ms. The long limit only keeps a missed wake-up from hanging
  // the test.
  EXPECT_EQ(s.TakeTimed(5000), 1);
  releaser.join();
}

TEST(Semaphore, ExplicitCountsPassThrough) {
  Semaphore s(2, 3);
  EXPECT_EQ(s.TryTake(), 1);
  EXPECT_EQ(s.TryTake(), 1);
  EXPECT_EQ(s.TryTake(), 0);
  EXPECT_EQ(s.InitialCount(), 2u);
  EXPECT_EQ(s.MaximumCount(), 3u);
}

TEST(Semaphore, GuardsACounterAcrossThreads) {
  Semaphore lock(1, 1);
  long counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        SemaphoreGuard g(lock);
        // The counter is a plain long, so without the guard updates could be lost and the total
        // fall short of 4 * 20000.
        ++counter;
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 80000);
}
