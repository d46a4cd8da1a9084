#include "foundation/ThreadLib.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "foundation/Cancellation.h"
#include "platform/EventLog.h"
#include "platform/Thread.h"

namespace {

struct Registry {
  // Serialises every public operation on records and every release of a record.
  // Born available: operations before Initialize find no table and fail.
  Semaphore global{1, 1};
  // Held by an ending thread while it unregisters itself, and by Shutdown.
  Semaphore exit_guard{1, 1};
  // Guards the bucket table (pointer and lists): lookups shared, changes exclusive.
  pthread_rwlock_t table_lock = PTHREAD_RWLOCK_INITIALIZER;
  PtrList* buckets = nullptr;
  uint32_t bucket_count = 0;
  uint32_t count = 0;
  ThreadRecord* main = nullptr;
  bool shutdown = false;
};

// Never destroyed: a detached thread may still be ending while the process
// runs its static destructors.
Registry& R() {
  static Registry* registry = new Registry;
  return *registry;
}

// Library code holds its locks with cancellation off, so that a Terminate can
// never leave the registry locked; the exchange waits turn it back on.
class NoCancel {
 public:
  NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &original_); }
  ~NoCancel() { pthread_setcancelstate(original_, nullptr); }
  int original() const { return original_; }

 private:
  int original_ = PTHREAD_CANCEL_ENABLE;
};

// The global lock for a scope; can be given up around waits.
class GlobalLock {
 public:
  GlobalLock() { Lock(); }
  ~GlobalLock() {
    if (held_) R().global.Release();
  }
  void Lock() {
    R().global.Take();
    held_ = true;
  }
  void Unlock() {
    held_ = false;
    R().global.Release();
  }

 private:
  bool held_ = false;
};

class TableRead {
 public:
  TableRead() { pthread_rwlock_rdlock(&R().table_lock); }
  ~TableRead() { pthread_rwlock_unlock(&R().table_lock); }
};

class TableWrite {
 public:
  TableWrite() { pthread_rwlock_wrlock(&R().table_lock); }
  ~TableWrite() { pthread_rwlock_unlock(&R().table_lock); }
};

// Multiplicative hashing; the low three bits of a thread id carry little.
uint32_t BucketOf(uint32_t id, uint32_t n) {
  const uint32_t h = (id >> 3) * 2654435761u;  // wraps modulo 2^32
  return h % n;
}

bool Initialized() { return R().buckets != nullptr; }

ThreadRecord* FindLocked(uint32_t id) {
  Registry& r = R();
  if (r.buckets == nullptr || id == 0) return nullptr;
  PtrList& bucket = r.buckets[BucketOf(id, r.bucket_count)];
  for (PtrListNode* n = bucket.First(); n != nullptr; n = PtrList::Next(n)) {
    auto* rec = static_cast<ThreadRecord*>(PtrList::Value(n));
    if (rec != nullptr && rec->id == id) return rec;
  }
  return nullptr;
}

ThreadRecord* Find(uint32_t id) {
  TableRead read;
  return FindLocked(id);
}

int Insert(ThreadRecord* rec) {
  TableWrite write;
  Registry& r = R();
  if (r.buckets == nullptr) return 0;
  if (!r.buckets[BucketOf(rec->id, r.bucket_count)].Append(rec)) return 0;
  ++r.count;
  rec->registered = true;
  return 1;
}

// Wakes a thread waiting in the exchange as if its partner had ended: it
// returns with its message unchanged.
void ReleaseWaiter(ThreadRecord* waiter) {
  waiter->partner = nullptr;
  waiter->state = ThreadState::Ready;
  waiter->wake.Release();
}

void ReleaseWaitersOf(ThreadRecord* rec, ThreadRecord* only_if_partner) {
  for (PtrList* q : {&rec->send_queue, &rec->reply_queue}) {
    while (q->Count() != 0) {
      auto* waiter = static_cast<ThreadRecord*>(q->RemoveHead());
      if (waiter == nullptr) continue;
      if (only_if_partner != nullptr && waiter->partner != only_if_partner) continue;
      ReleaseWaiter(waiter);
    }
  }
}

// Takes the record out of the registry and out of every other record's reach:
// waiters on it are released, and it leaves the queue of the thread it waits
// on. Global lock held. The record itself is not freed.
void Unregister(ThreadRecord* rec) {
  if (rec->registered) {
    TableWrite write;
    Registry& r = R();
    if (r.buckets != nullptr && r.buckets[BucketOf(rec->id, r.bucket_count)].Remove(rec)) --r.count;
    rec->registered = false;
  }
  rec->state = ThreadState::Ended;
  ReleaseWaitersOf(rec, rec);
  if (rec->partner != nullptr) {
    rec->partner->send_queue.Remove(rec);
    rec->partner->reply_queue.Remove(rec);
    rec->partner = nullptr;
  }
  rec->message = nullptr;
}

ThreadRecord* NewAttachedRecord() {
  auto* rec = new (std::nothrow) ThreadRecord();
  if (rec == nullptr) return nullptr;
  rec->id = platform::CurrentThreadId();
  rec->state = ThreadState::Ready;
  return rec;
}

void ReportException(ThreadRecord* rec) {
  // The report is written even if a Terminate comes in meanwhile.
  NoCancel no_cancel;
  std::string text = "ThreadLib::Thread Exception::";
  {
    GlobalLock lock;
    if (rec->name) text += rec->name.get();
  }
  if (text.size() > 1023) text.resize(1023);
  platform::ReportErrorEvent("ThreadLib", text);
}

// Runs however the thread's function is left, also when the thread is
// cancelled: unregisters the thread unless Terminate, Detach or Shutdown did,
// then frees the record, which no one else references any more.
class ThreadEnd {
 public:
  explicit ThreadEnd(ThreadRecord* rec) : rec_(rec) {}
  ~ThreadEnd() {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    Registry& r = R();
    r.exit_guard.Take();
    {
      GlobalLock lock;
      if (rec_->registered && !r.shutdown) Unregister(rec_);
      rec_->state = ThreadState::Ended;
    }
    r.exit_guard.Release();
    delete rec_;
  }
  ThreadEnd(const ThreadEnd&) = delete;
  ThreadEnd& operator=(const ThreadEnd&) = delete;

 private:
  ThreadRecord* rec_;
};

void ThreadStart(void* arg) {
  auto* rec = static_cast<ThreadRecord*>(arg);
  ThreadEnd end(rec);
  // Terminated before it was started: end here, before any of its own code.
  pthread_testcancel();
  try {
    rec->entry(rec->user_data);
  } catch (...) {
    if (CaughtCancellation()) throw;  // Terminate: keep unwinding
    ReportException(rec);
  }
}

uint32_t CreateImpl(ThreadEntry entry, void* user_data, size_t stack_bytes, bool reusable) {
  if (entry == nullptr) return 0;
  NoCancel no_cancel;
  {
    GlobalLock lock;
    if (!Initialized()) return 0;
  }
  auto* rec = new (std::nothrow) ThreadRecord();
  if (rec == nullptr) return 0;
  rec->entry = entry;
  rec->user_data = user_data;
  rec->owned_by_thread = true;
  rec->state = ThreadState::Created;
  // The new thread is made without the registry locked: making it waits for
  // the thread to come up, and every ending thread needs the lock to leave.
  // Nobody can reach it before it is inserted below, and it runs nothing of
  // its own before Start.
  rec->handle = platform::CreateSuspendedThread(&ThreadStart, rec, stack_bytes, reusable);
  if (!rec->handle) {
    delete rec;
    return 0;
  }
  rec->id = platform::NativeThreadId(*rec->handle);
  GlobalLock lock;
  if (!Initialized() || !Insert(rec)) {
    // The thread exists but may never run its function: cancelled before its
    // start, it ends at once and frees the record itself.
    std::shared_ptr<platform::NativeThread> handle = rec->handle;
    platform::CancelThread(*handle);
    return 0;
  }
  return rec->id;
}

using Clock = std::chrono::steady_clock;

// Waits on the caller's wake semaphore with the caller's own cancellation
// state (a Terminate may end the thread here). 1 when woken.
int WaitWake(ThreadRecord* self, const NoCancel& no_cancel, bool timed, Clock::time_point deadline) {
  pthread_setcancelstate(no_cancel.original(), nullptr);
  int woken = 1;
  if (!timed) {
    self->wake.Take();
  } else {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    woken = left > 0 ? self->wake.TakeTimed(static_cast<uint32_t>(left)) : self->wake.TryTake();
  }
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  return woken;
}

void CopyMessage(const ThreadMessage& from, ThreadMessage& to) {
  to.sender = from.sender;
  to.word1 = from.word1;
  to.word2 = from.word2;
}

uint32_t SendImpl(uint32_t target_id, ThreadMessage* message, bool timed, uint32_t ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  NoCancel no_cancel;
  GlobalLock lock;
  if (message == nullptr || !Initialized()) return 0;
  ThreadRecord* self = Find(platform::CurrentThreadId());
  ThreadRecord* target = Find(target_id);
  // Sending to oneself could never be answered.
  if (self == nullptr || target == nullptr || target == self) return 0;
  if (target->state == ThreadState::Ended || self->state != ThreadState::Ready) return 0;

  message->sender = self->id;
  if (target->state == ThreadState::ReceiveBlocked) {
    if (target->message == nullptr) return 0;
    if (!target->reply_queue.Append(self)) return 0;
    // Available: the receiver released it before it became visible as waiting.
    target->message->ready.TryTake();
    CopyMessage(*message, *target->message);
    target->state = ThreadState::Ready;
    target->wake.Release();
    self->state = ThreadState::ReplyBlocked;
  } else {
    if (!target->send_queue.Append(self)) return 0;
    self->state = ThreadState::SendBlocked;
  }
  self->message = message;
  self->partner = target;

  bool timed_out = false;
  while (self->state == ThreadState::SendBlocked || self->state == ThreadState::ReplyBlocked) {
    lock.Unlock();
    const int woken = WaitWake(self, no_cancel, timed, deadline);
    lock.Lock();
    if (!woken && (self->state == ThreadState::SendBlocked || self->state == ThreadState::ReplyBlocked)) {
      timed_out = true;
      break;
    }
  }
  if (timed_out && self->partner != nullptr) {
    // Withdraw the message so that the target never sees it.
    self->partner->send_queue.Remove(self);
    self->partner->reply_queue.Remove(self);
  }
  self->state = ThreadState::Ready;
  self->partner = nullptr;
  self->message = nullptr;
  self->wake.TryTake();  // a late wake-up must not end the next wait early
  return timed_out ? 0 : message->sender;
}

uint32_t ReceiveImpl(ThreadMessage* message, bool timed, uint32_t ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  NoCancel no_cancel;
  GlobalLock lock;
  if (message == nullptr || !Initialized()) return 0;
  ThreadRecord* self = Find(platform::CurrentThreadId());
  if (self == nullptr || self->state != ThreadState::Ready) return 0;
  message->sender = 0;
  message->word1 = 0;
  message->word2 = 0;

  while (self->send_queue.Count() != 0) {
    auto* sender = static_cast<ThreadRecord*>(self->send_queue.RemoveHead());
    if (sender == nullptr || sender->state != ThreadState::SendBlocked || sender->partner != self ||
        sender->message == nullptr) {
      continue;  // not a live sender: drop the entry
    }
    if (!self->reply_queue.Append(sender)) {
      ReleaseWaiter(sender);  // cannot keep it for the reply: the send fails visibly
      return 0;
    }
    CopyMessage(*sender->message, *message);
    sender->state = ThreadState::ReplyBlocked;
    return message->sender;
  }

  self->message = message;
  self->state = ThreadState::ReceiveBlocked;
  message->ready.Release();
  while (self->state == ThreadState::ReceiveBlocked) {
    lock.Unlock();
    const int woken = WaitWake(self, no_cancel, timed, deadline);
    lock.Lock();
    if (!woken && self->state == ThreadState::ReceiveBlocked) break;
  }
  if (self->state == ThreadState::ReceiveBlocked) self->state = ThreadState::Ready;
  self->message = nullptr;
  message->ready.TryTake();
  self->wake.TryTake();
  return message->sender;
}

int ReplyImpl(uint32_t sender_id, ThreadRecord* replier, ThreadRecord* sender, ThreadMessage* message) {
  if (sender == nullptr || replier == nullptr) return 0;
  if (sender->partner != replier || sender->state != ThreadState::ReplyBlocked || sender->message == nullptr) return 0;
  if (!replier->reply_queue.Remove(sender)) return 0;
  (void)sender_id;
  CopyMessage(*message, *sender->message);
  sender->state = ThreadState::Ready;
  sender->partner = nullptr;
  sender->wake.Release();
  return 1;
}

}  // namespace

namespace ThreadLib {

uint32_t Initialize(uint32_t buckets) {
  if (buckets == 0) return 0;
  NoCancel no_cancel;
  GlobalLock lock;
  Registry& r = R();
  if (Initialized()) return 0;
  {
    TableWrite write;
    r.buckets = new (std::nothrow) PtrList[buckets];
    if (r.buckets == nullptr) return 0;
    r.bucket_count = buckets;
    r.count = 0;
  }
  r.shutdown = false;
  ThreadRecord* main = NewAttachedRecord();
  if (main == nullptr || !Insert(main)) {
    delete main;
    TableWrite write;
    delete[] r.buckets;
    r.buckets = nullptr;
    return 0;
  }
  r.main = main;
  return main->id;
}

int Shutdown() {
  NoCancel no_cancel;
  Registry& r = R();
  const int guarded = r.exit_guard.TakeTimed(2000);
  {
    GlobalLock lock;
    if (Initialized()) {
      r.shutdown = true;
      PtrList* buckets = nullptr;
      uint32_t n = 0;
      {
        TableWrite write;
        buckets = r.buckets;
        n = r.bucket_count;
        r.buckets = nullptr;
        r.bucket_count = 0;
        r.count = 0;
      }
      // First cut every link between records, then free the ones nobody owns.
      for (uint32_t b = 0; b < n; ++b) {
        for (PtrListNode* node = buckets[b].First(); node != nullptr; node = PtrList::Next(node)) {
          auto* rec = static_cast<ThreadRecord*>(PtrList::Value(node));
          if (rec == nullptr) continue;
          rec->registered = false;
          rec->send_queue.Clear();
          rec->reply_queue.Clear();
          rec->partner = nullptr;
        }
      }
      for (uint32_t b = 0; b < n; ++b) {
        while (buckets[b].Count() != 0) {
          auto* rec = static_cast<ThreadRecord*>(buckets[b].RemoveHead());
          if (rec == nullptr) continue;
          const bool waiting = rec->state == ThreadState::SendBlocked ||
                               rec->state == ThreadState::ReplyBlocked ||
                               rec->state == ThreadState::ReceiveBlocked;
          if (waiting) {
            // Woken as if its partner had ended; a thread inside the exchange
            // still uses its record, so it is not freed here.
            ReleaseWaiter(rec);
          } else if (!rec->owned_by_thread) {
            // Attached threads that are not inside an operation only reach their
            // record through the table, which is gone.
            delete rec;
          }
          // Records of threads created here are freed by their threads.
        }
      }
      delete[] buckets;
      r.main = nullptr;
    }
  }
  if (guarded) r.exit_guard.Release();
  return 1;
}

uint32_t Create(ThreadEntry entry, void* user_data) { return CreateImpl(entry, user_data, 0, false); }

uint32_t CreateWithStack(ThreadEntry entry, void* user_data, uint32_t stack_kib) {
  return CreateImpl(entry, user_data, static_cast<size_t>(stack_kib) * 1024u, false);
}

uint32_t CreateReusableWithStack(ThreadEntry entry, void* user_data, uint32_t stack_kib) {
  return CreateImpl(entry, user_data, static_cast<size_t>(stack_kib) * 1024u, true);
}

void RoutineEnding() { platform::ThreadRoutineEnding(); }
void RoutineGoesOn() { platform::ThreadRoutineGoesOn(); }

int Start(uint32_t id) {
  NoCancel no_cancel;
  GlobalLock lock;
  ThreadRecord* rec = Find(id);
  if (rec == nullptr || rec->state != ThreadState::Created || !rec->handle) return 0;
  if (!platform::StartThread(*rec->handle)) return 0;
  rec->state = ThreadState::Ready;
  return 1;
}

int Suspend(uint32_t id) {
  NoCancel no_cancel;
  GlobalLock lock;
  ThreadRecord* rec = Find(id);
  if (rec == nullptr || !rec->handle) return 0;
  std::shared_ptr<platform::NativeThread> handle = rec->handle;
  if (id == platform::CurrentThreadId()) {
    // Parking oneself with the registry locked would lock everyone out.
    lock.Unlock();
    return platform::SuspendThread(*handle);
  }
  // Suspended while we hold the global lock, the thread cannot be parked inside
  // the registry.
  return platform::SuspendThread(*handle);
}

int Resume(uint32_t id) {
  NoCancel no_cancel;
  GlobalLock lock;
  ThreadRecord* rec = Find(id);
  if (rec == nullptr || !rec->handle) return 0;
  return platform::ResumeThread(*rec->handle);
}

int Terminate(uint32_t id) {
  NoCancel no_cancel;
  GlobalLock lock;
  ThreadRecord* rec = Find(id);
  // Attached threads were not made here and are not ours to kill.
  if (rec == nullptr || !rec->handle) return 0;
  // Cancel first: that also lets a suspended thread go on, so that any
  // allocator lock it was parked with is given back before the unregistering
  // below frees list nodes. The thread cannot end before we are done: its end
  // needs the global lock, and from then on the record is its own.
  platform::CancelThread(*rec->handle);
  Unregister(rec);
  return 1;
}

int Exists(uint32_t id) {
  TableRead read;
  return FindLocked(id) != nullptr ? 1 : 0;
}

int SetName(uint32_t id, const char* name) {
  NoCancel no_cancel;
  GlobalLock lock;
  ThreadRecord* rec = Find(id);
  if (rec == nullptr) return 0;
  rec->name.reset();
  if (name == nullptr) return 0;
  const size_t len = std::strlen(name);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[len + 1]);
  if (!copy) return 0;
  std::memcpy(copy.get(), name, len + 1);
  rec->name = std::move(copy);
  return 1;
}

int SetPriority(uint32_t id, int level) {
  if (level < 0 || level > 4) return 0;
  NoCancel no_cancel;
  GlobalLock lock;
  ThreadRecord* rec = Find(id);
  if (rec == nullptr || rec->state == ThreadState::Ended) return 0;
  return platform::SetThreadPriorityLevel(rec->id, level);
}

int Attach() {
  NoCancel no_cancel;
  GlobalLock lock;
  if (!Initialized() || Find(platform::CurrentThreadId()) != nullptr) return 0;
  ThreadRecord* rec = NewAttachedRecord();
  if (rec == nullptr) return 0;
  if (!Insert(rec)) {
    delete rec;
    return 0;
  }
  return 1;
}

int Detach() {
  NoCancel no_cancel;
  GlobalLock lock;
  ThreadRecord* rec = Find(platform::CurrentThreadId());
  if (rec == nullptr) return 0;
  Unregister(rec);
  if (rec == R().main) R().main = nullptr;
  // A thread created here frees its record when it ends.
  if (!rec->owned_by_thread) delete rec;
  return 1;
}

uint32_t Count() {
  TableRead read;
  return R().count;
}

uint32_t CurrentId() { return platform::CurrentThreadId(); }

ThreadState StateOf(uint32_t id) {
  NoCancel no_cancel;
  GlobalLock lock;
  ThreadRecord* rec = Find(id);
  return rec != nullptr ? rec->state : ThreadState::Ended;
}

uint32_t Send(uint32_t target, ThreadMessage* message) { return SendImpl(target, message, false, 0); }

uint32_t SendTimed(uint32_t target, ThreadMessage* message, uint32_t ms) {
  return SendImpl(target, message, true, ms);
}

uint32_t Receive(ThreadMessage* message) { return ReceiveImpl(message, false, 0); }

uint32_t ReceiveTimed(ThreadMessage* message, uint32_t ms) { return ReceiveImpl(message, true, ms); }

int Reply(uint32_t sender, ThreadMessage* message) {
  NoCancel no_cancel;
  GlobalLock lock;
  if (message == nullptr) return 0;
  const uint32_t self = platform::CurrentThreadId();
  message->sender = self;
  return ReplyImpl(sender, Find(self), Find(sender), message);
}

int ReplyAs(uint32_t sender, uint32_t replier, ThreadMessage* message) {
  NoCancel no_cancel;
  GlobalLock lock;
  if (message == nullptr) return 0;
  message->sender = platform::CurrentThreadId();
  return ReplyImpl(sender, Find(replier), Find(sender), message);
}

}  // namespace ThreadLib
