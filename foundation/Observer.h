// Announcement of changes from an observable to the observers attached to it.
//
// Observers run on the announcing thread while the observable's lock is held:
// an Update must neither attach nor detach observers of the same observable nor
// announce on it (that would block the announcing thread on its own lock).
// Observers that must act on another thread copy the argument and post it.
// Attach/Detach from other threads wait until a running announcement has reached
// every observer, so a detached observer can be destroyed as soon as Detach
// returns.
#pragma once

#include <cstdint>

#include "foundation/PtrList.h"
#include "foundation/Semaphore.h"

class CZVObservable;

class CZVObserver {
 public:
  virtual ~CZVObserver() = default;
  // A plain notification with one argument; nothing in the system calls it.
  virtual int Notify(void* /*argument*/) { return 1; }
  // Called by the observable for each announcement; argument is the
  // announcement record (for the download list store, a ListNotification).
  virtual int Update(CZVObservable* /*observable*/, void* /*argument*/) { return 1; }
};

class CZVObservable {
 public:
  CZVObservable();
  virtual ~CZVObservable() = default;
  CZVObservable(const CZVObservable&) = delete;
  CZVObservable& operator=(const CZVObservable&) = delete;

  // Appends the observer; one attached twice is notified twice. 1, or 0 if the
  // list could not grow (or observer is null).
  int Attach(CZVObserver* observer);
  // Removes the first occurrence. 1 if it was attached.
  int Detach(CZVObserver* observer);
  void DetachAll();
  uint32_t Count();

  // Previous flag; sets it.
  int SetChanged();
  int HasChanged();
  // Previous flag; clears it.
  int TakeChanged();

  // Calls Update(this, argument) on every observer in attachment order. An
  // observer that throws ends the announcement: the rest are skipped and the
  // exception goes no further. Returns 1.
  int NotifyAll(void* argument);
  // Announces as NotifyAll if the changed flag is set, then clears it. Returns 1.
  int NotifyIfChanged(void* argument);

 private:
  void NotifyLocked(void* argument);

  PtrList observers_;
  Semaphore lock_;
  int changed_ = 0;
};
