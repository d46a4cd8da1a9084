// The binary lock of every object of the system: a counting semaphore used with a
// maximum of 1. Default construction makes it taken; the owner releases it once
// when the data it guards is ready. Not owned by a thread, not re-entrant: a
// thread that takes it twice blocks itself, and any thread may release it.
// Releasing at the maximum leaves the count at the maximum.
//
// Waits are pthread cancellation points (a thread cancelled while waiting leaves
// the semaphore consistent).
#pragma once

#include <pthread.h>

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
  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
  uint32_t count_;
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
