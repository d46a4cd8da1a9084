/*
 * Readers count themselves under readerLock_ while their group holds writerLock_; a writer holds
 * both, and whoever needs both takes writerLock_ first.
 */
#include "foundation/SharedLock.h"

SharedLock::SharedLock() {
  readerLock_.Release();
  writerLock_.Release();
}

void SharedLock::EnterShared() {
  readerLock_.Take();
  if (readers_ == 0) {
    // Waiting for writerLock_ while holding readerLock_ would deadlock: the last reader out needs
    // readerLock_ to release it.
    readerLock_.Release();
    writerLock_.Take();
    readerLock_.Take();
  }
  ++readers_;
  readerLock_.Release();
}

void SharedLock::LeaveShared() {
  readerLock_.Take();
  if (--readers_ == 0) writerLock_.Release();
  readerLock_.Release();
}

void SharedLock::EnterExclusive() {
  writerLock_.Take();
  readerLock_.Take();
}

void SharedLock::LeaveExclusive() {
  readerLock_.Release();
  writerLock_.Release();
}

int SharedLock::TryEnterExclusive(uint32_t ms) {
  if (!writerLock_.TakeTimed(ms)) return 0;
  if (!readerLock_.TakeTimed(ms)) {
    writerLock_.Release();
    return 0;
  }
  return 1;
}

int SharedLock::TryEnterShared(uint32_t ms) {
  if (!readerLock_.TakeTimed(ms)) return 0;
  if (readers_ == 0) {
    readerLock_.Release();
    // Each of the three waits gets the full ms, so 100 can add up to about 300.
    if (!writerLock_.TakeTimed(ms)) return 0;
    if (!readerLock_.TakeTimed(ms)) {
      writerLock_.Release();
      return 0;
    }
  }
  ++readers_;
  readerLock_.Release();
  return 1;
}
