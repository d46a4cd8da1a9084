#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/EventLog.h"
#include "tests/support/Eventually.h"

namespace {

using namespace std::chrono_literals;

using zvtest::Eventually;

struct Spinner {
  std::atomic<long> ticks{0};
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> tid{0};
  static void Run(void* arg) {
    auto* s = static_cast<Spinner*>(arg);
    s->tid = platform::CurrentThreadId();
    while (!s->stop) {
      ++s->ticks;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
};

}  // namespace

TEST(Thread, CreatedThreadWaitsForStart) {
  Spinner s;
  auto t = platform::CreateSuspendedThread(&Spinner::Run, &s, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(platform::NativeThreadId(*t), 0u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(s.ticks.load(), 0);  // not a tick before the gate opens
  EXPECT_EQ(platform::StartThread(*t), 1);
  EXPECT_EQ(platform::StartThread(*t), 0);
  ASSERT_TRUE(Eventually([&] { return s.ticks.load() > 0; }));
  EXPECT_EQ(s.tid.load(), platform::NativeThreadId(*t));
  s.stop = true;
  EXPECT_EQ(platform::WaitThreadEnded(*t, 20000), 1);
  EXPECT_EQ(platform::ThreadIsRunning(*t), 0);
}

TEST(Thread, SuspendParksAndResumeContinues) {
  Spinner s;
  auto t = platform::CreateSuspendedThread(&Spinner::Run, &s, 0);
  ASSERT_NE(t, nullptr);
  platform::StartThread(*t);
  ASSERT_TRUE(Eventually([&] { return s.ticks.load() > 0; }));

  ASSERT_EQ(platform::SuspendThread(*t), 1);
  ASSERT_EQ(platform::SuspendThread(*t), 1);  // nested
  const long parked_at = s.ticks.load();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(s.ticks.load(), parked_at);

  EXPECT_EQ(platform::ResumeThread(*t), 1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(s.ticks.load(), parked_at);  // still one suspension left
  EXPECT_EQ(platform::ResumeThread(*t), 1);
  EXPECT_TRUE(Eventually([&] { return s.ticks.load() > parked_at; }));
  EXPECT_EQ(platform::ResumeThread(*t), 0);  // nothing left to resume

  // Suspend/resume in quick succession must not lose a parking.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(platform::SuspendThread(*t), 1);
    ASSERT_EQ(platform::ResumeThread(*t), 1);
  }
  s.stop = true;
  EXPECT_EQ(platform::WaitThreadEnded(*t, 20000), 1);
  EXPECT_EQ(platform::SuspendThread(*t), 0);  // ended
}

namespace {

// ThreadSanitizer loses track of a thread cancelled inside its poll interceptor
// (and reports races that are not there), so such threads wait on a
// condition variable there instead; elsewhere they sit in poll, as hung
// network threads do.
#if defined(__SANITIZE_THREAD__)
constexpr bool kBlockInPoll = false;
#else
constexpr bool kBlockInPoll = true;
#endif

struct Blocked {
  int fds[2] = {-1, -1};
  pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t never = PTHREAD_COND_INITIALIZER;
  static void Unlock(void* m) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(m)); }
  std::atomic<bool> entered{false};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> returned{false};
  struct Witness {
    Blocked* b;
    ~Witness() { b->destroyed = true; }
  };
  static void Run(void* arg) {
    auto* b = static_cast<Blocked*>(arg);
    Witness w{b};
    b->entered = true;
    if (kBlockInPoll) {
      pollfd p{b->fds[0], POLLIN, 0};
      poll(&p, 1, -1);  // nobody ever writes: only cancellation ends this
    } else {
      pthread_mutex_lock(&b->mu);
      pthread_cleanup_push(Unlock, &b->mu);
      for (;;) pthread_cond_wait(&b->never, &b->mu);
      pthread_cleanup_pop(1);
    }
    b->returned = true;
  }
};

}  // namespace

TEST(Thread, CancelEndsAThreadBlockedInPollAndUnwindsIt) {
  Blocked b;
  ASSERT_EQ(pipe(b.fds), 0);
  auto t = platform::CreateSuspendedThread(&Blocked::Run, &b, 256 * 1024);
  ASSERT_NE(t, nullptr);
  platform::StartThread(*t);
  ASSERT_TRUE(Eventually([&] { return b.entered.load(); }));
  // The usual last resort: suspend, then cancel.
  ASSERT_EQ(platform::SuspendThread(*t), 1);
  EXPECT_EQ(platform::CancelThread(*t), 1);
  EXPECT_EQ(platform::WaitThreadEnded(*t, 20000), 1);
  EXPECT_TRUE(b.destroyed.load());  // destructors on the cancelled stack ran
  EXPECT_FALSE(b.returned.load());
  EXPECT_EQ(platform::CancelThread(*t), 0);
  close(b.fds[0]);
  close(b.fds[1]);
}

TEST(Thread, CancelBeforeStartNeverRunsPastTheFirstCancellationPoint) {
  Blocked b;
  ASSERT_EQ(pipe(b.fds), 0);
  auto t = platform::CreateSuspendedThread(&Blocked::Run, &b, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(platform::CancelThread(*t), 1);
  EXPECT_EQ(platform::WaitThreadEnded(*t, 20000), 1);
  EXPECT_FALSE(b.returned.load());
  EXPECT_EQ(platform::StartThread(*t), 0);
  close(b.fds[0]);
  close(b.fds[1]);
}

// The kernel forgets a thread's task entry only once the thread has fully ended.
bool TaskGone(uint32_t tid) {
  return Eventually([&] { return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) != 0; });
}

TEST(Thread, ReusableThreadRunsTheNextRoutineAsANewThread) {
  constexpr size_t kStack = 96 * 1024;  // a size no other test uses, so the pool is this test's
  Spinner first;
  auto a = platform::CreateSuspendedThread(&Spinner::Run, &first, kStack, true);
  ASSERT_NE(a, nullptr);
  platform::StartThread(*a);
  ASSERT_TRUE(Eventually([&] { return first.ticks.load() > 0; }));
  first.stop = true;
  ASSERT_EQ(platform::WaitThreadEnded(*a, 20000), 1);
  const uint32_t tid = platform::NativeThreadId(*a);

  // The next one of that size runs on the same system thread, parked at its
  // gate until started like any other.
  Spinner second;
  auto b = platform::CreateSuspendedThread(&Spinner::Run, &second, kStack, true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(platform::NativeThreadId(*b), tid);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(second.ticks.load(), 0);
  EXPECT_EQ(platform::StartThread(*b), 1);
  ASSERT_TRUE(Eventually([&] { return second.ticks.load() > 0; }));
  EXPECT_EQ(second.tid.load(), tid);
  // The ended one's control block reaches nothing any more.
  EXPECT_EQ(platform::ThreadIsRunning(*a), 0);
  EXPECT_EQ(platform::SuspendThread(*a), 0);
  EXPECT_EQ(platform::CancelThread(*a), 0);
  const long before = second.ticks.load();
  ASSERT_TRUE(Eventually([&] { return second.ticks.load() > before + 5; }));
  // Its own suspension and cancellation work as ever.
  ASSERT_EQ(platform::SuspendThread(*b), 1);
  const long parked = second.ticks.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_LE(second.ticks.load(), parked + 1);
  EXPECT_EQ(platform::ResumeThread(*b), 1);
  ASSERT_TRUE(Eventually([&] { return second.ticks.load() > parked + 5; }));
  EXPECT_EQ(platform::CancelThread(*b), 1);
  ASSERT_EQ(platform::WaitThreadEnded(*b, 20000), 1);
  // A cancelled routine takes its system thread with it.
  EXPECT_TRUE(TaskGone(tid));

  // Cancelled before its start, a reused thread never runs past its first
  // cancellation point, and ends too.
  Spinner third;
  auto c = platform::CreateSuspendedThread(&Spinner::Run, &third, kStack, true);
  ASSERT_NE(c, nullptr);
  platform::StartThread(*c);
  third.stop = true;
  ASSERT_EQ(platform::WaitThreadEnded(*c, 20000), 1);
  Blocked blocked;
  ASSERT_EQ(pipe(blocked.fds), 0);
  auto d = platform::CreateSuspendedThread(&Blocked::Run, &blocked, kStack, true);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(platform::NativeThreadId(*d), platform::NativeThreadId(*c));
  EXPECT_EQ(platform::CancelThread(*d), 1);
  EXPECT_EQ(platform::WaitThreadEnded(*d, 20000), 1);
  EXPECT_FALSE(blocked.returned.load());
  EXPECT_TRUE(TaskGone(platform::NativeThreadId(*d)));
  close(blocked.fds[0]);
  close(blocked.fds[1]);

  // Another size, or a thread left at another priority, is not reused.
  Spinner fifth;
  auto e = platform::CreateSuspendedThread(&Spinner::Run, &fifth, kStack, true);
  ASSERT_NE(e, nullptr);
  platform::StartThread(*e);
  Spinner other;
  auto f = platform::CreateSuspendedThread(&Spinner::Run, &other, kStack + 4096, true);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(platform::NativeThreadId(*f), platform::NativeThreadId(*e));
  platform::StartThread(*f);
  other.stop = true;
  EXPECT_EQ(platform::SetThreadPriorityLevel(platform::NativeThreadId(*e), 1), 1);
  fifth.stop = true;
  ASSERT_EQ(platform::WaitThreadEnded(*e, 20000), 1);
  EXPECT_TRUE(TaskGone(platform::NativeThreadId(*e)));
  ASSERT_EQ(platform::WaitThreadEnded(*f, 20000), 1);
}

// A routine that says it is about to end makes the next reusable thread wait
// a moment for it, not for ever: held back, it is not waited for, and once it
// is back the next one runs on it.
TEST(Thread, ThreadAboutToEndIsWaitedForOnlyAMoment) {
  constexpr size_t kStack = 104 * 1024;  // this test's own pool
  struct Ender {
    std::atomic<bool> said{false}, go{false};
    static void Run(void* arg) {
      auto* e = static_cast<Ender*>(arg);
      platform::ThreadRoutineEnding();
      e->said = true;
      while (!e->go) std::this_thread::sleep_for(1ms);
    }
  } ender;
  auto a = platform::CreateSuspendedThread(&Ender::Run, &ender, kStack, true);
  ASSERT_NE(a, nullptr);
  platform::StartThread(*a);
  ASSERT_TRUE(Eventually([&] { return ender.said.load(); }));
  const auto before = std::chrono::steady_clock::now();
  Spinner s;
  auto b = platform::CreateSuspendedThread(&Spinner::Run, &s, kStack, true);
  ASSERT_NE(b, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_NE(platform::NativeThreadId(*b), platform::NativeThreadId(*a));  // a new system thread
  ender.go = true;
  ASSERT_EQ(platform::WaitThreadEnded(*a, 20000), 1);
  Spinner t;
  auto c = platform::CreateSuspendedThread(&Spinner::Run, &t, kStack, true);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(platform::NativeThreadId(*c), platform::NativeThreadId(*a));
  for (auto* x : {&s, &t}) x->stop = true;
  platform::StartThread(*b);
  platform::StartThread(*c);
  EXPECT_EQ(platform::WaitThreadEnded(*b, 20000), 1);
  EXPECT_EQ(platform::WaitThreadEnded(*c, 20000), 1);
}

TEST(Thread, PriorityLevelsMapToNiceValues) {
  Spinner s;
  auto t = platform::CreateSuspendedThread(&Spinner::Run, &s, 0);
  ASSERT_NE(t, nullptr);
  const uint32_t tid = platform::NativeThreadId(*t);
  const bool privileged = geteuid() == 0;
  errno = 0;
  const int ownNice = getpriority(PRIO_PROCESS, platform::CurrentThreadId());
  for (int level = 0; level <= 4; ++level) {
    EXPECT_EQ(platform::SetThreadPriorityLevel(tid, level), 1) << level;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (platform::NiceForPriorityLevel(level) >= 0 || privileged) {
      EXPECT_EQ(nice, platform::NiceForPriorityLevel(level)) << level;
    }
  }
  platform::SetThreadPriorityLevel(tid, 1);
  for (int bad : {-1, 5}) {
    EXPECT_EQ(platform::SetThreadPriorityLevel(tid, bad), 0) << bad;
    EXPECT_EQ(getpriority(PRIO_PROCESS, tid), platform::NiceForPriorityLevel(1)) << bad;
  }
  // Only that thread changed (whatever niceness the test was started with).
  EXPECT_EQ(getpriority(PRIO_PROCESS, platform::CurrentThreadId()), ownNice);
  platform::StartThread(*t);
  s.stop = true;
  EXPECT_EQ(platform::WaitThreadEnded(*t, 20000), 1);
}

TEST(Thread, PriorityIsNeverSetOnAnotherProcess) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  const int before = getpriority(PRIO_PROCESS, child);
  EXPECT_EQ(platform::SetThreadPriorityLevel(static_cast<uint32_t>(child), 0), 0);
  EXPECT_EQ(getpriority(PRIO_PROCESS, child), before);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(Thread, CurrentIdIsTheKernelIdAndNeverZero) {
  EXPECT_EQ(platform::CurrentThreadId(), static_cast<uint32_t>(gettid()));
  EXPECT_NE(platform::CurrentThreadId(), 0u);
}

TEST(EventLog, SinkCapturesSourceAndText) {
  std::string source, text;
  platform::SetEventLogSink([&](std::string_view s, std::string_view t) {
    source = s;
    text = t;
  });
  platform::ReportErrorEvent("ThreadLib", "ThreadLib::Thread Exception::x %s %n");
  platform::SetEventLogSink({});
  EXPECT_EQ(source, "ThreadLib");
  EXPECT_EQ(text, "ThreadLib::Thread Exception::x %s %n");
}
