/*
 * Keeps the observer list and the changed flag behind one lock. NotifyAll and NotifyIfChanged take
 * that lock and hand over to NotifyLocked, which walks the list and calls Update on the announcing
 * thread. NotifyAll leaves the flag as it is.
 */
#include "foundation/Observer.h"

#include "foundation/Cancellation.h"

CZVObservable::CZVObservable() {
  // The lock is born taken; the observable is ready now.
  lock_.Release();
}

int CZVObservable::Attach(CZVObserver* observer) {
  if (observer == nullptr) return 0;
  SemaphoreGuard guard(lock_);
  return observers_.Append(observer);
}

int CZVObservable::Detach(CZVObserver* observer) {
  SemaphoreGuard guard(lock_);
  return observers_.Remove(observer);
}

void CZVObservable::DetachAll() {
  SemaphoreGuard guard(lock_);
  observers_.Clear();
}

uint32_t CZVObservable::Count() {
  SemaphoreGuard guard(lock_);
  return observers_.Count();
}

int CZVObservable::SetChanged() {
  SemaphoreGuard guard(lock_);
  int previous = changed_;
  changed_ = 1;
  return previous;
}

int CZVObservable::HasChanged() {
  SemaphoreGuard guard(lock_);
  return changed_;
}

int CZVObservable::TakeChanged() {
  SemaphoreGuard guard(lock_);
  int previous = changed_;
  changed_ = 0;
  return previous;
}

int CZVObservable::NotifyAll(void* argument) {
  SemaphoreGuard guard(lock_);
  NotifyLocked(argument);
  return 1;
}

// The flag is cleared under the same hold of the lock as the announcement, so a SetChanged from
// another thread waits and its mark survives for the next call. If a cancellation unwinds out of
// NotifyLocked, the flag stays set.
int CZVObservable::NotifyIfChanged(void* argument) {
  SemaphoreGuard guard(lock_);
  if (changed_) {
    NotifyLocked(argument);
    changed_ = 0;
  }
  return 1;
}

// The caller must hold lock_: it keeps other threads from freeing node during Update, before its
// next pointer is read.
void CZVObservable::NotifyLocked(void* argument) {
  try {
    for (PtrListNode* node = observers_.First(); node != nullptr; node = PtrList::Next(node)) {
      auto* observer = static_cast<CZVObserver*>(PtrList::Value(node));
      if (observer != nullptr) observer->Update(this, argument);
    }
  } catch (...) {
    // A cancelled announcing thread must keep unwinding (the guard releases
    // the lock); one faulty observer must not take the announcer down.
    if (CaughtCancellation()) throw;
  }
}
