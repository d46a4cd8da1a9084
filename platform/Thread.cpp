#include "platform/Thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// A system thread made here. A reusable one waits in the pool between
// routines: `go` moves from kIdle (in the pool) to kTaken (handed a control
// block by CreateSuspendedThread) to kGo (started or cancelled).
struct Worker {
  enum : uint32_t { kIdle = 0, kTaken = 1, kGo = 2 };
  pthread_t handle{};
  uint32_t tid = 0;
  size_t stack_bytes = 0;  // as asked, the pool's key
  bool reusable = false;
  int birth_nice = 0;
  std::atomic<uint32_t> go{kIdle};
  // The control block of the routine the thread runs or is about to run; read
  // by the suspend signal's handler.
  std::atomic<NativeThread*> current{nullptr};
  bool pooled = false;  // joined the pool as its last routine ended (its own field)
  bool ending = false;  // its routine said it is about to end (ThreadRoutineEnding)
  // The futex word the thread sleeps on (NoteSleepWord), woken by a cancellation.
  std::atomic<uint32_t*> sleep_word{nullptr};
};

}  // namespace

struct NativeThread {
  ThreadRoutine routine = nullptr;
  void* arg = nullptr;
  pthread_t handle{};
  std::atomic<uint32_t> tid{0};

  // Guards the fields below. While `running` is set under it, the kernel thread
  // exists, so signalling its tid or cancelling its handle is safe.
  pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;  // tid published, gate opened, ended
  bool started = false;
  bool running = true;
  bool cancel_requested = false;
  uint32_t suspend_count = 0;
  // The system thread, and whether it came from the pool (it then waits for
  // its start on worker->go instead of the condition).
  Worker* worker = nullptr;
  bool pooled = false;

  // The parking protocol between SuspendThread/ResumeThread and the handler.
  // Each resume bumps the generation; a parked handler waits for it to move.
  std::atomic<uint32_t> resume_generation{0};
  sem_t parked;  // posted by the handler once per suspension

  // Keeps the block alive for the thread's own use.
  std::shared_ptr<NativeThread> self;

  // The thread's stack, noted at its start in AddressSanitizer builds.
  void* stack_low = nullptr;
  size_t stack_size = 0;

  NativeThread() { sem_init(&parked, 0, 0); }
  ~NativeThread() {
    sem_destroy(&parked);
    pthread_cond_destroy(&changed);
    pthread_mutex_destroy(&mu);
  }
};

namespace {

// Initial-exec: read from the signal handler, which must not allocate.
__attribute__((tls_model("initial-exec"))) thread_local Worker* t_worker = nullptr;

int SuspendSignal() { return SIGRTMIN + 3; }

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

// Runs on the suspended thread. Only async-signal-safe calls; the wait is a raw
// futex, which is not a cancellation point, so a pending cancellation cannot
// unwind the thread from wherever the signal caught it.
void OnSuspendSignal(int) {
  const int saved_errno = errno;
  Worker* worker = t_worker;
  NativeThread* self = worker != nullptr ? worker->current.load(std::memory_order_acquire) : nullptr;
  if (self != nullptr) {
    const uint32_t generation = self->resume_generation.load(std::memory_order_acquire);
    sem_post(&self->parked);
    while (self->resume_generation.load(std::memory_order_acquire) == generation) {
      Futex(&self->resume_generation, FUTEX_WAIT_PRIVATE, generation);
    }
  }
  errno = saved_errno;
}

void InstallSuspendHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = OnSuspendSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SuspendSignal(), &action, nullptr);
  });
}

// Holds cancellation off for a scope: the waits below happen with our own
// mutexes held and must not be unwound.
class NoCancel {
 public:
  NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_); }
  ~NoCancel() { pthread_setcancelstate(old_, nullptr); }

 private:
  int old_ = 0;
};

class Locked {
 public:
  explicit Locked(pthread_mutex_t& mu) : mu_(mu) { pthread_mutex_lock(&mu_); }
  ~Locked() { pthread_mutex_unlock(&mu_); }

 private:
  pthread_mutex_t& mu_;
};

void WakeParked(NativeThread& t) {
  t.resume_generation.fetch_add(1, std::memory_order_acq_rel);
  Futex(&t.resume_generation, FUTEX_WAKE_PRIVATE, INT_MAX);
}

void WaitParked(NativeThread& t) {
  while (sem_wait(&t.parked) != 0 && errno == EINTR) {
  }
}

// AddressSanitizer does not see the frames of a cancelled thread go: the
// guard zones around their locals would stay marked, and the clean-up code
// that runs while the thread unwinds (its calls reuse that part of the stack)
// would trip over them. So the canceller clears the marks of the thread's
// whole stack first; a hung thread sits in a system call meanwhile.
// The bounds are noted by the thread itself when it starts, as finding them
// may allocate, and the canceller must not allocate while the thread may be
// parked inside the allocator.
void NoteStack(NativeThread& t) {
#if defined(__SANITIZE_ADDRESS__)
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &low, &size) == 0) {
    t.stack_low = low;
    t.stack_size = size;
  }
  pthread_attr_destroy(&attr);
#else
  (void)t;
#endif
}

void ForgetStackGuards(NativeThread& t) {
#if defined(__SANITIZE_ADDRESS__)
  if (t.stack_low != nullptr) __asan_unpoison_memory_region(t.stack_low, t.stack_size);
#else
  (void)t;
#endif
}

long FutexWait(std::atomic<uint32_t>* word, uint32_t value, const timespec* relative) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, value, relative, nullptr, 0);
}

// The reusable threads waiting for a routine. Never destroyed: waiting
// threads may outlive the static destructors.
struct Pool {
  std::mutex mu;
  std::vector<Worker*> idle;
  // Reusable threads whose routines said they are about to end, and a word
  // that moves (and wakes) whenever one of them has ended while creators wait.
  std::atomic<uint32_t> ending{0};
  std::atomic<uint32_t> arrivals{0};
  std::atomic<uint32_t> waiting{0};
};
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}
constexpr size_t kPoolMax = 64;

int CurrentNice() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  return errno == 0 ? nice : INT_MIN;
}

// A thread that said its routine is about to end no longer is: it is back in
// the pool, or goes on. Creators waiting for one look again.
void LeaveEnding(Worker& w) {
  if (!w.ending) return;
  w.ending = false;
  Pool& pool = ThePool();
  pool.ending.fetch_sub(1, std::memory_order_acq_rel);
  if (pool.waiting.load(std::memory_order_acquire) != 0) {
    pool.arrivals.fetch_add(1, std::memory_order_acq_rel);
    Futex(&pool.arrivals, FUTEX_WAKE_PRIVATE, INT_MAX);
  }
}

// Marks the thread ended however its routine is left, also by cancellation.
// A reusable one whose routine returned without a cancellation request and
// at its first priority joins the pool in the same step (so that whoever sees
// it ended finds it there), unless the pool is full.
class EndMarker {
 public:
  EndMarker(NativeThread& t, Worker& w) : t_(t), w_(w) {}
  ~EndMarker() {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    std::shared_ptr<NativeThread> keep = std::move(t_.self);
    Locked lock(t_.mu);
    t_.running = false;
    w_.current.store(nullptr, std::memory_order_release);
    // No cancellation can be asked for from here on: it needs `running`.
    if (w_.reusable && !t_.cancel_requested && CurrentNice() == w_.birth_nice) {
      Pool& pool = ThePool();
      std::lock_guard<std::mutex> pool_lock(pool.mu);
      if (pool.idle.size() < kPoolMax) {
        w_.go.store(Worker::kIdle, std::memory_order_relaxed);
        pool.idle.push_back(&w_);
        w_.pooled = true;
      }
    }
    LeaveEnding(w_);
    pthread_cond_broadcast(&t_.changed);
  }

 private:
  NativeThread& t_;
  Worker& w_;
};

// A pooled thread waits for its next routine; false when nobody came in time
// (it has then left the pool).
bool WaitForNext(Worker& w) {
  Pool& pool = ThePool();
  const timespec idle{kReuseSeconds, 0};
  for (;;) {
    const uint32_t go = w.go.load(std::memory_order_acquire);
    if (go == Worker::kGo) return true;
    if (go == Worker::kIdle) {
      if (FutexWait(&w.go, Worker::kIdle, &idle) == 0 || errno != ETIMEDOUT) continue;
      std::lock_guard<std::mutex> lock(pool.mu);
      if (w.go.load(std::memory_order_acquire) != Worker::kIdle) continue;  // taken meanwhile
      std::erase(pool.idle, &w);
      return false;
    }
    // Taken: the creator starts or cancels it.
    FutexWait(&w.go, Worker::kTaken, nullptr);
  }
}

// Ends the thread's worker record however the thread leaves.
class WorkerEnd {
 public:
  explicit WorkerEnd(Worker* w) : w_(w) {}
  ~WorkerEnd() {
    t_worker = nullptr;
    delete w_;
  }

 private:
  Worker* w_;
};

// Runs the routine; leaves with cancellation off.
void RunRoutine(NativeThread& t, Worker& w) {
  EndMarker end(t, w);
  t.routine(t.arg);
}

void* ThreadMain(void* arg) {
  Worker* w = static_cast<Worker*>(arg);
  WorkerEnd end(w);
  t_worker = w;
  NativeThread* t = w->current.load(std::memory_order_acquire);
  {
    NoCancel no_cancel;
    NoteStack(*t);
    w->birth_nice = CurrentNice();
    {
      Locked lock(t->mu);
      w->tid = static_cast<uint32_t>(gettid());
      t->tid.store(w->tid, std::memory_order_release);
    }
    // Told with the mutex free, so that the woken creator does not run
    // straight into it. The block lives on: it holds itself (self).
    pthread_cond_broadcast(&t->changed);
    Locked lock(t->mu);
    while (!t->started) pthread_cond_wait(&t->changed, &t->mu);
  }
  for (;;) {
    w->pooled = false;
    RunRoutine(*t, *w);
    if (!w->pooled || !WaitForNext(*w)) return nullptr;
    t = w->current.load(std::memory_order_acquire);
    NoteStack(*t);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  }
}

// Takes a waiting reusable thread of that stack size from the pool, or null.
Worker* TakeIdle(size_t stack_bytes) {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mu);
  for (auto it = pool.idle.rbegin(); it != pool.idle.rend(); ++it) {
    Worker* w = *it;
    if (w->stack_bytes != stack_bytes) continue;
    pool.idle.erase(std::next(it).base());
    w->go.store(Worker::kTaken, std::memory_order_release);
    return w;
  }
  return nullptr;
}

// TakeIdle; when none waits but some are about to end, waits for them a
// little (kEndingWait): a routine that ends by handing its work on (a
// finished download lets the next one start) makes the next thread before it
// is back in the pool.
Worker* TakeIdleOrWait(size_t stack_bytes) {
  constexpr auto kEndingWait = std::chrono::milliseconds(2);
  Worker* w = TakeIdle(stack_bytes);
  Pool& pool = ThePool();
  // A routine that makes the next thread while itself about to end does not
  // wait for its own thread: that comes back only once the caller returns.
  const uint32_t self = t_worker != nullptr && t_worker->ending ? 1 : 0;
  if (w != nullptr || pool.ending.load(std::memory_order_acquire) <= self) return w;
  const auto deadline = std::chrono::steady_clock::now() + kEndingWait;
  pool.waiting.fetch_add(1, std::memory_order_acq_rel);
  for (;;) {
    const uint32_t seen = pool.arrivals.load(std::memory_order_acquire);
    if ((w = TakeIdle(stack_bytes)) != nullptr || pool.ending.load(std::memory_order_acquire) <= self) break;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) break;
    const timespec wait{0, static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count())};
    FutexWait(&pool.arrivals, seen, &wait);
  }
  pool.waiting.fetch_sub(1, std::memory_order_acq_rel);
  return w;
}

// Lets a pooled thread run (its routine, or into a pending cancellation).
void Go(NativeThread& t) {
  if (!t.pooled) return;
  t.worker->go.store(Worker::kGo, std::memory_order_release);
  Futex(&t.worker->go, FUTEX_WAKE_PRIVATE, 1);
}

}  // namespace

std::shared_ptr<NativeThread> CreateSuspendedThread(ThreadRoutine routine, void* arg, size_t stack_bytes,
                                                    bool reusable) {
  if (routine == nullptr) return nullptr;
  InstallSuspendHandler();
  auto t = std::make_shared<NativeThread>();
  t->routine = routine;
  t->arg = arg;
  t->self = t;
  if (reusable) {
    if (Worker* w = TakeIdleOrWait(stack_bytes)) {
      t->worker = w;
      t->pooled = true;
      t->handle = w->handle;
      t->tid.store(w->tid, std::memory_order_release);
      w->current.store(t.get(), std::memory_order_release);
      return t;
    }
  }

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return nullptr;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_bytes != 0) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    size_t size = stack_bytes < minimum ? minimum : stack_bytes;
    size = (size + page - 1) / page * page;
    if (pthread_attr_setstacksize(&attr, size) != 0) {
      pthread_attr_destroy(&attr);
      t->self.reset();
      return nullptr;
    }
  }
  auto* w = new Worker;
  w->stack_bytes = stack_bytes;
  w->reusable = reusable;
  w->current.store(t.get(), std::memory_order_release);
  t->worker = w;
  NoCancel no_cancel;
  const int rc = pthread_create(&t->handle, &attr, ThreadMain, w);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete w;
    t->self.reset();
    return nullptr;
  }
  w->handle = t->handle;  // read only by later takers from the pool
  Locked lock(t->mu);
  while (t->tid.load(std::memory_order_acquire) == 0) pthread_cond_wait(&t->changed, &t->mu);
  return t;
}

int StartThread(NativeThread& t) {
  {
    Locked lock(t.mu);
    if (t.started) return 0;
    t.started = true;
  }
  // With the mutex free, as above. The caller holds the block.
  pthread_cond_broadcast(&t.changed);
  Go(t);
  return 1;
}

int SuspendThread(NativeThread& t) {
  NoCancel no_cancel;
  pthread_mutex_lock(&t.mu);
  if (!t.running) {
    pthread_mutex_unlock(&t.mu);
    return 0;
  }
  if (t.suspend_count++ > 0) {
    pthread_mutex_unlock(&t.mu);
    return 1;
  }
  const uint32_t tid = t.tid.load(std::memory_order_acquire);
  if (tid == static_cast<uint32_t>(gettid())) {
    // Suspending oneself: the handler runs before tgkill returns and parks us
    // here, so the block's mutex must be free for whoever resumes us.
    pthread_mutex_unlock(&t.mu);
    if (syscall(SYS_tgkill, getpid(), tid, SuspendSignal()) != 0) {
      Locked lock(t.mu);
      --t.suspend_count;
      return 0;
    }
    WaitParked(t);
    return 1;
  }
  if (syscall(SYS_tgkill, getpid(), tid, SuspendSignal()) != 0) {
    --t.suspend_count;
    pthread_mutex_unlock(&t.mu);
    return 0;
  }
  // Held while waiting, so that a resume cannot overtake the parking.
  WaitParked(t);
  pthread_mutex_unlock(&t.mu);
  return 1;
}

int ResumeThread(NativeThread& t) {
  Locked lock(t.mu);
  if (t.suspend_count == 0) return 0;
  if (--t.suspend_count == 0) WakeParked(t);
  return 1;
}

int CancelThread(NativeThread& t) {
  NoCancel no_cancel;
  Locked lock(t.mu);
  if (!t.running) return 0;
  ForgetStackGuards(t);
  t.cancel_requested = true;
  pthread_cancel(t.handle);
  // A sleep on a futex word is no cancellation point: wake it, so that the
  // sleeper looks for the request (it looked just before it slept, and the
  // fences order that look against the request made above).
  if (t.worker != nullptr) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    uint32_t* word = t.worker->sleep_word.load(std::memory_order_seq_cst);
    if (word != nullptr) syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
  if (!t.started) {
    t.started = true;
    pthread_cond_broadcast(&t.changed);
    Go(t);
  }
  if (t.suspend_count > 0) {
    t.suspend_count = 0;
    WakeParked(t);
  }
  return 1;
}

bool NoteSleepWord(uint32_t* word) {
  Worker* w = t_worker;
  if (w == nullptr) return false;
  w->sleep_word.store(word, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return true;
}

void ThreadRoutineEnding() {
  Worker* w = t_worker;
  if (w == nullptr || !w->reusable || w->ending) return;
  w->ending = true;
  ThePool().ending.fetch_add(1, std::memory_order_acq_rel);
}

void ThreadRoutineGoesOn() {
  if (Worker* w = t_worker) LeaveEnding(*w);
}

uint32_t NativeThreadId(const NativeThread& t) { return t.tid.load(std::memory_order_acquire); }

int ThreadIsRunning(NativeThread& t) {
  Locked lock(t.mu);
  return t.running ? 1 : 0;
}

int WaitThreadEnded(NativeThread& t, uint32_t ms) {
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  NoCancel no_cancel;
  Locked lock(t.mu);
  while (t.running) {
    if (pthread_cond_timedwait(&t.changed, &t.mu, &deadline) == ETIMEDOUT) break;
  }
  return t.running ? 0 : 1;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

int NiceForPriorityLevel(int level) {
  static const int kNice[5] = {10, 5, 0, -5, -10};
  return (level >= 0 && level <= 4) ? kNice[level] : 0;
}

int SetThreadPriorityLevel(uint32_t tid, int level) {
  if (level < 0 || level > 4 || tid == 0) return 0;
  // setpriority takes any task id of the system: a stale id of a thread that
  // has gone may name another program's thread by now.
  char task[64];
  std::snprintf(task, sizeof task, "/proc/self/task/%u", tid);
  if (access(task, F_OK) != 0) return 0;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceForPriorityLevel(level)) == 0) return 1;
  // Raising priority needs a privilege a desktop user rarely has; the thread
  // then simply keeps its priority.
  return (errno == EACCES || errno == EPERM) ? 1 : 0;
}

}  // namespace platform
