#include "foundation/Semaphore.h"

#include "platform/Thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

static_assert(sizeof(std::atomic<uint64_t>) == sizeof(uint64_t), "the count's word must lie inside state_");

namespace {

// About a few microseconds of looking before a taker goes to sleep: the locks
// of the system guard short copies and changes, so a holder on another core
// is usually done by then. On one core the holder cannot run while we spin.
constexpr int kSpins = 200;
const bool kSpinning = std::thread::hardware_concurrency() > 1;

// How often a sleeper of a thread made by the thread library looks for a
// cancellation that came just before it slept.
constexpr int kCancelLookSeconds = 5;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Sleeps while *word is 0, until woken or the absolute monotonic deadline; a
// thread cancelled meanwhile ends here. A raw sleep on a word is no
// cancellation point (and an unwinding from inside the system call does not
// work): a thread made by the thread library says what it sleeps on, and a
// cancellation wakes it. The cancellation may come just after the look and
// before the sleep began; for that a sleeper looks again every few seconds.
bool Earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void FutexSleep(uint32_t* word, const timespec* deadline) {
  const bool cancellable = platform::NoteSleepWord(word);
  pthread_testcancel();
  timespec step;
  if (cancellable) {
    clock_gettime(CLOCK_MONOTONIC, &step);
    step.tv_sec += kCancelLookSeconds;
    if (deadline == nullptr || Earlier(step, *deadline)) deadline = &step;
  }
  syscall(SYS_futex, word, FUTEX_WAIT_BITSET_PRIVATE, 0, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
  if (cancellable) platform::NoteSleepWord(nullptr);
  pthread_testcancel();
}

void FutexWakeOne(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

bool Passed(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return !Earlier(now, deadline);
}

// Takes a cancelled sleeper out of the sleepers.
void LeaveSleepers(void* state) {
  static_cast<std::atomic<uint64_t>*>(state)->fetch_sub(uint64_t{1} << 32, std::memory_order_relaxed);
}

}  // namespace

Semaphore::Semaphore() : Semaphore(0, 1) {}

Semaphore::Semaphore(uint32_t initial, uint32_t maximum)
    : state_(0), initial_(initial), maximum_(maximum == 0 ? 1 : maximum) {
  state_.store(initial > maximum_ ? maximum_ : initial, std::memory_order_relaxed);
}

Semaphore::~Semaphore() = default;

uint32_t* Semaphore::CountWord() {
  auto* words = reinterpret_cast<uint32_t*>(&state_);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return words;
#else
  return words + 1;
#endif
}

bool Semaphore::TakeOne(uint64_t leaving) {
  uint64_t v = state_.load(std::memory_order_relaxed);
  while (CountOf(v) > 0) {
    if (state_.compare_exchange_weak(v, v - 1 - leaving, std::memory_order_acquire, std::memory_order_relaxed))
      return true;
  }
  return false;
}

bool Semaphore::Spin() {
  if (!kSpinning) return false;
  for (int i = 0; i < kSpins; ++i) {
    CpuRelax();
    if (CountOf(state_.load(std::memory_order_relaxed)) > 0 && TakeOne(0)) return true;
  }
  return false;
}

int Semaphore::Sleep(const timespec* deadline) {
  // A sleeper counts itself in before its last look at the count, in the same
  // word a release changes: either the release sees the sleeper and wakes it,
  // or the sleeper sees the count. The kernel sleeps only while the count is
  // still 0, so a release between the look and the sleep is not missed.
  int taken = 0;
  state_.fetch_add(kSleeper, std::memory_order_relaxed);
  pthread_cleanup_push(LeaveSleepers, &state_);
  for (;;) {
    if (TakeOne(kSleeper)) {
      taken = 1;
      break;
    }
    if (deadline != nullptr && Passed(*deadline)) break;
    FutexSleep(CountWord(), deadline);
  }
  pthread_cleanup_pop(0);
  if (!taken) state_.fetch_sub(kSleeper, std::memory_order_relaxed);
  return taken;
}

void Semaphore::Take() {
  if (TakeOne(0) || Spin()) return;
  Sleep(nullptr);
}

int Semaphore::TakeTimed(uint32_t ms) {
  if (TakeOne(0)) return 1;
  if (ms == 0) return 0;
  if (Spin()) return 1;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return Sleep(&deadline);
}

int Semaphore::TryTake() { return TakeOne(0) ? 1 : 0; }

int Semaphore::Release() {
  // The semaphore's address is needed for the wake-up after the step that may
  // let a taker in and end the semaphore's life: take it first.
  uint32_t* word = CountWord();
  uint64_t v = state_.load(std::memory_order_relaxed);
  for (;;) {
    if (CountOf(v) >= maximum_) return 0;
    if (state_.compare_exchange_weak(v, v + 1, std::memory_order_release, std::memory_order_relaxed)) break;
  }
  if (SleepersOf(v) != 0) FutexWakeOne(word);
  return 1;
}
