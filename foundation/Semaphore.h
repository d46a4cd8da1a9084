// The binary lock of every object of the system: a counting semaphore used with a
// maximum of 1. Default construction makes it taken; the owner releases it once
// when the data it guards is ready. Not owned by a thread, not re-entrant: a
// thread that takes it twice blocks itself, and any thread may release it.
// Releasing at the maximum leaves the count at the maximum.
//
// Waits act on a pending pthread cancellation before and after each sleep, and
// a thread made by the thread library that is cancelled while it sleeps here
// is woken for it; a cancelled waiter leaves the semaphore consistent.
//
// Taking and releasing cost one atomic operation while nobody waits; a taker
// that finds it taken spins for a moment (locks are held for microseconds)
// and then sleeps on the count itself (a futex), so that a hand-over between
// threads costs one system call on each side.
#pragma once

#include <atomic>
#include <cstdint>

class Semaphore {
 public:
  Semaphore();  // initial count 0, maximum 1: taken
  Semaphore(uint32_t initial, uint32_t maximum);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void Take();
  // Waits at most ms milliseconds; 1 when taken, 0 on time-out.
  int TakeTimed(uint32_t ms);
  // 1 when taken without waiting, else 0.
  int TryTake();
  // Adds one to the count unless it is at the maximum. Returns 1 when the count
  // grew, 0 when it was at the maximum already.
  int Release();

  uint32_t InitialCount() const { return initial_; }
  uint32_t MaximumCount() const { return maximum_; }

 private:
  static constexpr uint64_t kSleeper = uint64_t{1} << 32;
  static uint32_t CountOf(uint64_t v) { return static_cast<uint32_t>(v); }
  static uint32_t SleepersOf(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

  // One of the count, if any; a sleeper that takes it also leaves the sleepers.
  bool TakeOne(uint64_t leaving);
  bool Spin();
  // The slow path: sleeps until the deadline (none: for ever). 1 when taken.
  int Sleep(const struct timespec* deadline);
  // The half of state_ that holds the count: the word sleepers wait on.
  uint32_t* CountWord();

  // The count in the low half, the takers asleep (or about to be) in the high
  // half: one word, so that the step that releases is also the step that tells
  // whether anybody must be woken. A release writes nothing of the semaphore
  // after it (a woken taker may destroy the semaphore at once; the wake-up is
  // only a system call on its address).
  std::atomic<uint64_t> state_;
  uint32_t initial_;
  uint32_t maximum_;
};

// Takes a semaphore for a scope.
class SemaphoreGuard {
 public:
  explicit SemaphoreGuard(Semaphore& s) : s_(s) { s_.Take(); }
  ~SemaphoreGuard() { s_.Release(); }
  SemaphoreGuard(const SemaphoreGuard&) = delete;
  SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

 private:
  Semaphore& s_;
};
