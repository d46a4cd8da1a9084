// A reader/writer lock made of two binary semaphores: readers as a group hold the
// writer semaphore (the first one in takes it, the last one out gives it back),
// a writer holds it alone. Used by tables that many threads look things up in
// while one thread at a time changes them.
#pragma once

#include <cstdint>

#include "foundation/Semaphore.h"

class SharedLock {
 public:
  SharedLock();
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

  void EnterShared();
  void LeaveShared();
  void EnterExclusive();
  void LeaveExclusive();
  // Exclusive entry that gives up after ms milliseconds; 1 when entered.
  int TryEnterExclusive(uint32_t ms);
  // Shared entry that gives up after about ms milliseconds; 1 when entered.
  int TryEnterShared(uint32_t ms);

 private:
  uint32_t readers_ = 0;
  Semaphore readerLock_;
  Semaphore writerLock_;
};

class SharedGuard {
 public:
  explicit SharedGuard(SharedLock& l) : l_(l) { l_.EnterShared(); }
  ~SharedGuard() { l_.LeaveShared(); }
  SharedGuard(const SharedGuard&) = delete;
  SharedGuard& operator=(const SharedGuard&) = delete;

 private:
  SharedLock& l_;
};

class ExclusiveGuard {
 public:
  explicit ExclusiveGuard(SharedLock& l) : l_(l) { l_.EnterExclusive(); }
  ~ExclusiveGuard() { l_.LeaveExclusive(); }
  ExclusiveGuard(const ExclusiveGuard&) = delete;
  ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;

 private:
  SharedLock& l_;
};
