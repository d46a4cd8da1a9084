#include "foundation/ThreadLib.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventLog.h"
#include "platform/Thread.h"
#include "tests/support/Eventually.h"

namespace {

using namespace std::chrono_literals;

using zvtest::Eventually;

// The kernel forgets a thread's task entry only once the thread has fully ended.
bool TaskGone(uint32_t tid) {
  return Eventually([&] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(tid)); });
}

struct EventLine {
  std::string source, text;
};

class ThreadLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetEventLogSink([this](std::string_view s, std::string_view t) {
      std::lock_guard<std::mutex> lock(events_mu_);
      events_.push_back({std::string(s), std::string(t)});
    });
    main_id_ = ThreadLib::Initialize();
    ASSERT_EQ(main_id_, ThreadLib::CurrentId());
  }
  void TearDown() override {
    EXPECT_EQ(ThreadLib::Shutdown(), 1);
    platform::SetEventLogSink({});
  }
  std::vector<EventLine> Events() {
    std::lock_guard<std::mutex> lock(events_mu_);
    return events_;
  }
  // Waits until a thread has left the registry.
  static bool Gone(uint32_t id) {
    return Eventually([&] { return ThreadLib::Exists(id) == 0; });
  }
  static bool InState(uint32_t id, ThreadState s) {
    return Eventually([&] { return ThreadLib::StateOf(id) == s; });
  }

  uint32_t main_id_ = 0;
  std::mutex events_mu_;
  std::vector<EventLine> events_;
};

// A worker that counts until told to stop. Its naps are Semaphore waits: they
// keep it responsive to signals and are cancellation points that every
// sanitizer can follow.
struct Ticker {
  std::atomic<long> ticks{0};
  std::atomic<bool> stop{false};
  Semaphore nap{0, 1};
  static uint32_t Run(void* arg) {
    auto* t = static_cast<Ticker*>(arg);
    while (!t->stop) {
      ++t->ticks;
      t->nap.TakeTimed(1);
    }
    return 7;
  }
};

// ThreadSanitizer loses track of a thread cancelled inside its poll interceptor
// (and reports races that are not there), so that case runs in the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool kCancelInPollIsTraceable = false;
#else
constexpr bool kCancelInPollIsTraceable = true;
#endif

}  // namespace

TEST_F(ThreadLibTest, RegistryLifecycle) {
  EXPECT_EQ(ThreadLib::Count(), 1u);
  EXPECT_EQ(ThreadLib::Exists(main_id_), 1);
  EXPECT_EQ(ThreadLib::StateOf(main_id_), ThreadState::Ready);
  EXPECT_EQ(ThreadLib::Initialize(), 0u);  // already set up
  EXPECT_EQ(ThreadLib::Shutdown(), 1);
  // Nothing works between Shutdown and the next Initialize.
  Ticker t;
  EXPECT_EQ(ThreadLib::Create(&Ticker::Run, &t), 0u);
  EXPECT_EQ(ThreadLib::Exists(main_id_), 0);
  EXPECT_EQ(ThreadLib::Attach(), 0);
  // A one-bucket table still keeps every record apart.
  ASSERT_EQ(ThreadLib::Initialize(1), main_id_);
  const uint32_t a = ThreadLib::Create(&Ticker::Run, &t);
  const uint32_t b = ThreadLib::Create(&Ticker::Run, &t);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(ThreadLib::Count(), 3u);
  EXPECT_EQ(ThreadLib::Terminate(a), 1);
  EXPECT_EQ(ThreadLib::Exists(a), 0);
  EXPECT_EQ(ThreadLib::Exists(b), 1);
  EXPECT_EQ(ThreadLib::Terminate(b), 1);
  EXPECT_EQ(ThreadLib::Count(), 1u);
  EXPECT_EQ(ThreadLib::Initialize(0), 0u);
  EXPECT_TRUE(TaskGone(a));
  EXPECT_TRUE(TaskGone(b));
}

TEST_F(ThreadLibTest, CreatedThreadRunsOnlyAfterStartAndLeavesWhenDone) {
  Ticker t;
  const uint32_t id = ThreadLib::CreateWithStack(&Ticker::Run, &t, 1024);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(ThreadLib::StateOf(id), ThreadState::Created);
  EXPECT_EQ(ThreadLib::SetName(id, "CDownloadingJobNetTaskThread"), 1);
  EXPECT_EQ(ThreadLib::Count(), 2u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(t.ticks.load(), 0);
  ASSERT_EQ(ThreadLib::Start(id), 1);
  EXPECT_EQ(ThreadLib::StateOf(id), ThreadState::Ready);
  EXPECT_EQ(ThreadLib::Start(id), 0);  // not Created any more
  ASSERT_TRUE(Eventually([&] { return t.ticks.load() > 0; }));
  t.stop = true;
  EXPECT_TRUE(Gone(id));
  EXPECT_EQ(ThreadLib::Count(), 1u);
  EXPECT_TRUE(Events().empty());
}

TEST_F(ThreadLibTest, UnknownIdsFailWithoutEffect) {
  const uint32_t unknown = 0x7ffffff0u;
  ThreadMessage m;
  EXPECT_EQ(ThreadLib::Start(unknown), 0);
  EXPECT_EQ(ThreadLib::Suspend(unknown), 0);
  EXPECT_EQ(ThreadLib::Resume(unknown), 0);
  EXPECT_EQ(ThreadLib::Terminate(unknown), 0);
  EXPECT_EQ(ThreadLib::Exists(unknown), 0);
  EXPECT_EQ(ThreadLib::Exists(0), 0);
  EXPECT_EQ(ThreadLib::SetName(unknown, "x"), 0);
  EXPECT_EQ(ThreadLib::SetPriority(unknown, 2), 0);
  EXPECT_EQ(ThreadLib::SendTimed(unknown, &m, 10), 0u);
  EXPECT_EQ(ThreadLib::Reply(unknown, &m), 0);
  EXPECT_EQ(ThreadLib::Send(main_id_, nullptr), 0u);
  EXPECT_EQ(ThreadLib::Send(main_id_, &m), 0u);  // to oneself: could never be answered
  EXPECT_EQ(ThreadLib::Receive(nullptr), 0u);
  EXPECT_EQ(ThreadLib::Create(nullptr, nullptr), 0u);
  // The thread that set the registry up was not made here: not ours to stop.
  EXPECT_EQ(ThreadLib::Suspend(main_id_), 0);
  EXPECT_EQ(ThreadLib::Terminate(main_id_), 0);
  EXPECT_EQ(ThreadLib::Count(), 1u);
}

TEST_F(ThreadLibTest, PriorityLevels) {
  Ticker t;
  const uint32_t id = ThreadLib::Create(&Ticker::Run, &t);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(ThreadLib::SetPriority(id, 0), 1);
  EXPECT_EQ(getpriority(PRIO_PROCESS, id), platform::NiceForPriorityLevel(0));
  EXPECT_EQ(ThreadLib::SetPriority(id, 1), 1);
  for (int bad : {5, -1}) {
    EXPECT_EQ(ThreadLib::SetPriority(id, bad), 0);
    EXPECT_EQ(getpriority(PRIO_PROCESS, id), platform::NiceForPriorityLevel(1)) << bad;
  }
  // Raising needs a privilege; without it the call still succeeds.
  EXPECT_EQ(ThreadLib::SetPriority(id, 4), 1);
  EXPECT_EQ(ThreadLib::Terminate(id), 1);
  EXPECT_TRUE(TaskGone(id));
}

namespace {

uint32_t ThrowRuntime(void*) { throw std::runtime_error("boom"); }
uint32_t ThrowInt(void*) { throw 42; }

}  // namespace

TEST_F(ThreadLibTest, EscapingExceptionIsLoggedOnceAndTheThreadLeaves) {
  struct Case {
    ThreadEntry entry;
    std::string name;  // empty: unnamed
    std::string want;
  };
  const std::string long_name(2000, 'n');
  const Case cases[] = {
      {&ThrowRuntime, "GetLinks", "ThreadLib::Thread Exception::GetLinks"},
      {&ThrowInt, "", "ThreadLib::Thread Exception::"},
      {&ThrowRuntime, long_name, ("ThreadLib::Thread Exception::" + long_name).substr(0, 1023)},
  };
  for (const Case& c : cases) {
    const size_t before = Events().size();
    const uint32_t id = ThreadLib::Create(c.entry, nullptr);
    ASSERT_NE(id, 0u);
    if (!c.name.empty()) {
      ASSERT_EQ(ThreadLib::SetName(id, c.name.c_str()), 1);
    }
    ASSERT_EQ(ThreadLib::Start(id), 1);
    EXPECT_TRUE(Gone(id)) << c.want;
    ASSERT_TRUE(TaskGone(id));
    const auto events = Events();
    ASSERT_EQ(events.size(), before + 1) << c.want;
    EXPECT_EQ(events.back().source, "ThreadLib");
    EXPECT_EQ(events.back().text, c.want);
  }
  EXPECT_EQ(ThreadLib::Count(), 1u);
}

TEST_F(ThreadLibTest, SuspendParksAndResumeContinues) {
  Ticker t;
  const uint32_t id = ThreadLib::Create(&Ticker::Run, &t);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(ThreadLib::Start(id), 1);
  ASSERT_TRUE(Eventually([&] { return t.ticks.load() > 0; }));
  ASSERT_EQ(ThreadLib::Suspend(id), 1);
  EXPECT_EQ(ThreadLib::StateOf(id), ThreadState::Ready);  // suspension is not a state
  const long parked = t.ticks.load();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(t.ticks.load(), parked);
  // The registry stays usable while the thread is parked.
  EXPECT_EQ(ThreadLib::SetName(id, "DownloadServiceWorker"), 1);
  ASSERT_EQ(ThreadLib::Resume(id), 1);
  EXPECT_TRUE(Eventually([&] { return t.ticks.load() > parked; }));
  EXPECT_EQ(ThreadLib::Resume(id), 0);
  t.stop = true;
  EXPECT_TRUE(Gone(id));
}

namespace {

// Threads stuck in different cancellation points.
struct Stuck {
  enum Kind { kPoll, kSemaphore, kReceive, kSend, kNeverStarted } kind;
  uint32_t target = 0;  // for kSend
  int fds[2] = {-1, -1};
  Semaphore never{0, 1};
  std::atomic<bool> entered{false};
  std::atomic<bool> unwound{false};
  std::atomic<bool> returned{false};

  struct Witness {
    Stuck* s;
    ~Witness() { s->unwound = true; }
  };
  static uint32_t Run(void* arg) {
    auto* s = static_cast<Stuck*>(arg);
    Witness w{s};
    s->entered = true;
    ThreadMessage m;
    switch (s->kind) {
      case kPoll: {
        pollfd p{s->fds[0], POLLIN, 0};
        poll(&p, 1, -1);
        break;
      }
      case kSemaphore:
      case kNeverStarted:
        s->never.Take();
        break;
      case kReceive:
        ThreadLib::Receive(&m);
        break;
      case kSend:
        ThreadLib::Send(s->target, &m);
        break;
    }
    s->returned = true;
    return 0;
  }
};

}  // namespace

TEST_F(ThreadLibTest, TerminateUnregistersAThreadBlockedInACancellationPoint) {
  for (Stuck::Kind kind : {Stuck::kPoll, Stuck::kSemaphore, Stuck::kReceive, Stuck::kSend, Stuck::kNeverStarted}) {
    if (kind == Stuck::kPoll && !kCancelInPollIsTraceable) continue;
    Stuck s;
    s.kind = kind;
    ASSERT_EQ(pipe(s.fds), 0);
    // The sending kind waits on this thread, which does not receive yet.
    s.target = main_id_;
    const uint32_t id = ThreadLib::Create(&Stuck::Run, &s);
    ASSERT_NE(id, 0u);
    if (kind != Stuck::kNeverStarted) {
      ASSERT_EQ(ThreadLib::Start(id), 1);
      ASSERT_TRUE(Eventually([&] { return s.entered.load(); }));
      if (kind == Stuck::kReceive) {
        ASSERT_TRUE(InState(id, ThreadState::ReceiveBlocked));
      }
      if (kind == Stuck::kSend) {
        ASSERT_TRUE(InState(id, ThreadState::SendBlocked));
      }
      // As at shutdown: park it first, then kill it.
      ASSERT_EQ(ThreadLib::Suspend(id), 1);
    }
    ASSERT_EQ(ThreadLib::Terminate(id), 1) << kind;
    EXPECT_EQ(ThreadLib::Exists(id), 0) << kind;
    EXPECT_EQ(ThreadLib::Terminate(id), 0) << kind;
    ASSERT_TRUE(TaskGone(id)) << kind;
    EXPECT_FALSE(s.returned.load()) << kind;
    // Deferred cancellation unwinds: destructors on the stack ran.
    EXPECT_EQ(s.unwound.load(), kind != Stuck::kNeverStarted) << kind;
    if (kind == Stuck::kSend) {
      // The killed sender left nothing behind in its target's queue.
      ThreadMessage m;
      EXPECT_EQ(ThreadLib::ReceiveTimed(&m, 100), 0u);
    }
    close(s.fds[0]);
    close(s.fds[1]);
  }
  EXPECT_EQ(ThreadLib::Count(), 1u);
  EXPECT_TRUE(Events().empty());  // a kill is not an exception
}

TEST_F(ThreadLibTest, AttachAndDetach) {
  std::thread other([] {
    EXPECT_EQ(ThreadLib::Detach(), 0);
    EXPECT_EQ(ThreadLib::Attach(), 1);
    EXPECT_EQ(ThreadLib::Attach(), 0);
    EXPECT_EQ(ThreadLib::Exists(ThreadLib::CurrentId()), 1);
    EXPECT_EQ(ThreadLib::StateOf(ThreadLib::CurrentId()), ThreadState::Ready);
    EXPECT_EQ(ThreadLib::Count(), 2u);
    EXPECT_EQ(ThreadLib::Detach(), 1);
    EXPECT_EQ(ThreadLib::Detach(), 0);
  });
  other.join();
  EXPECT_EQ(ThreadLib::Attach(), 0);  // the main thread is registered by Initialize
  EXPECT_EQ(ThreadLib::Count(), 1u);
}

namespace {

// Answers every message with word1 + 1 until it gets word1 == 0.
uint32_t Echo(void*) {
  for (;;) {
    ThreadMessage m;
    const uint32_t from = ThreadLib::Receive(&m);
    if (from == 0) return 1;
    const uint32_t w = m.word1;
    m.word1 = w + 1;
    m.word2 = from;
    ThreadLib::Reply(from, &m);
    if (w == 0) return 0;
  }
}

}  // namespace

TEST_F(ThreadLibTest, SendReceiveReplyWithAWaitingReceiver) {
  const uint32_t echo = ThreadLib::Create(&Echo, nullptr);
  ASSERT_EQ(ThreadLib::Start(echo), 1);
  for (uint32_t w : {41u, 7u, 0u}) {
    ASSERT_TRUE(InState(echo, ThreadState::ReceiveBlocked));
    ThreadMessage m;
    m.word1 = w;
    EXPECT_EQ(ThreadLib::Send(echo, &m), echo);
    EXPECT_EQ(m.sender, echo);
    EXPECT_EQ(m.word1, w + 1);
    EXPECT_EQ(m.word2, main_id_);  // the receiver saw who sent
    EXPECT_EQ(ThreadLib::StateOf(main_id_), ThreadState::Ready);
  }
  EXPECT_TRUE(Gone(echo));
}

namespace {

struct Sender {
  uint32_t target = 0;
  uint32_t timeout = 0;  // 0: Send
  std::atomic<uint32_t> result{1};
  std::atomic<bool> done{false};
  ThreadMessage m;
  static uint32_t Run(void* arg) {
    auto* s = static_cast<Sender*>(arg);
    s->m.word1 = 5;
    s->m.word2 = 6;
    s->result = s->timeout ? ThreadLib::SendTimed(s->target, &s->m, s->timeout) : ThreadLib::Send(s->target, &s->m);
    s->done = true;
    return 0;
  }
};

}  // namespace

TEST_F(ThreadLibTest, QueuedSendersAreReceivedOldestFirstAndReplyAsAnswersForTheReceiver) {
  Sender first, second;
  first.target = second.target = main_id_;
  const uint32_t a = ThreadLib::Create(&Sender::Run, &first);
  const uint32_t b = ThreadLib::Create(&Sender::Run, &second);
  ASSERT_EQ(ThreadLib::Start(a), 1);
  ASSERT_TRUE(InState(a, ThreadState::SendBlocked));
  ASSERT_EQ(ThreadLib::Start(b), 1);
  ASSERT_TRUE(InState(b, ThreadState::SendBlocked));

  ThreadMessage got;
  EXPECT_EQ(ThreadLib::Receive(&got), a);
  EXPECT_EQ(got.sender, a);
  EXPECT_EQ(got.word1, 5u);
  EXPECT_EQ(got.word2, 6u);
  EXPECT_EQ(ThreadLib::StateOf(a), ThreadState::ReplyBlocked);
  ThreadMessage got2;
  EXPECT_EQ(ThreadLib::Receive(&got2), b);

  // A wrong replier cannot answer; the receiver can, also through a helper.
  ThreadMessage answer;
  answer.word1 = 99;
  EXPECT_EQ(ThreadLib::ReplyAs(a, b, &answer), 0);
  EXPECT_EQ(ThreadLib::Reply(a, &answer), 1);
  EXPECT_EQ(ThreadLib::Reply(a, &answer), 0);  // answered already
  ASSERT_TRUE(Eventually([&] { return first.done.load(); }));
  EXPECT_EQ(first.result.load(), main_id_);
  EXPECT_EQ(first.m.word1, 99u);

  std::atomic<int> reply_as{-1};
  std::atomic<uint32_t> helper_id{0};
  std::thread helper([&] {
    ThreadLib::Attach();
    helper_id = ThreadLib::CurrentId();
    ThreadMessage m;
    m.word1 = 1234;
    reply_as = ThreadLib::ReplyAs(b, main_id_, &m);
    ThreadLib::Detach();
  });
  helper.join();
  EXPECT_EQ(reply_as.load(), 1);
  ASSERT_TRUE(Eventually([&] { return second.done.load(); }));
  EXPECT_EQ(second.result.load(), helper_id.load());
  EXPECT_EQ(second.m.word1, 1234u);
  EXPECT_TRUE(Gone(a));
  EXPECT_TRUE(Gone(b));
}

TEST_F(ThreadLibTest, SendTimedTimeOutLeavesNoTrace) {
  // Never received: the message is withdrawn from the target's send queue.
  Sender s;
  s.target = main_id_;
  s.timeout = 200;
  const uint32_t id = ThreadLib::Create(&Sender::Run, &s);
  ASSERT_EQ(ThreadLib::Start(id), 1);
  ASSERT_TRUE(Eventually([&] { return s.done.load(); }));
  EXPECT_EQ(s.result.load(), 0u);
  ThreadMessage m;
  EXPECT_EQ(ThreadLib::ReceiveTimed(&m, 300), 0u);
  EXPECT_EQ(m.sender, 0u);
  EXPECT_TRUE(Gone(id));

  // Received but never answered: a late reply finds nobody.
  Sender r;
  r.target = main_id_;
  r.timeout = 2000;
  const uint32_t id2 = ThreadLib::Create(&Sender::Run, &r);
  ASSERT_EQ(ThreadLib::Start(id2), 1);
  ThreadMessage got;
  ASSERT_EQ(ThreadLib::ReceiveTimed(&got, 20000), id2);
  ASSERT_TRUE(Eventually([&] { return r.done.load(); }));
  EXPECT_EQ(r.result.load(), 0u);
  EXPECT_EQ(ThreadLib::Reply(id2, &got), 0);
  EXPECT_TRUE(Gone(id2));
}

TEST_F(ThreadLibTest, SenderIsReleasedWhenItsTargetEnds) {
  Ticker idle;
  const uint32_t target = ThreadLib::Create(&Ticker::Run, &idle);
  ASSERT_EQ(ThreadLib::Start(target), 1);
  Sender s;
  s.target = target;
  const uint32_t id = ThreadLib::Create(&Sender::Run, &s);
  ASSERT_EQ(ThreadLib::Start(id), 1);
  ASSERT_TRUE(InState(id, ThreadState::SendBlocked));
  idle.stop = true;  // ends without ever receiving
  ASSERT_TRUE(Eventually([&] { return s.done.load(); }));
  EXPECT_EQ(s.result.load(), id);  // its own id: no reply came
  EXPECT_EQ(s.m.word1, 5u);
  EXPECT_TRUE(Gone(id));
}

TEST_F(ThreadLibTest, IdsSharingABucketAreAllFound) {
  // Kernel ids are handed out in sequence, so a few threads in a row share
  // their high bits and so their bucket.
  Ticker t;
  std::vector<uint32_t> ids;
  std::map<uint32_t, std::vector<uint32_t>> by_high_bits;
  for (int i = 0; i < 24; ++i) {
    const uint32_t id = ThreadLib::Create(&Ticker::Run, &t);
    ASSERT_NE(id, 0u);
    ids.push_back(id);
    by_high_bits[id >> 3].push_back(id);
  }
  bool shared = false;
  for (auto& [high, group] : by_high_bits) {
    if (group.size() < 2) continue;
    shared = true;
    for (uint32_t id : group) EXPECT_EQ(ThreadLib::Exists(id), 1);
    // Removing one leaves the other findable.
    EXPECT_EQ(ThreadLib::Terminate(group[0]), 1);
    EXPECT_EQ(ThreadLib::Exists(group[0]), 0);
    EXPECT_EQ(ThreadLib::Exists(group[1]), 1);
    EXPECT_EQ(ThreadLib::SetName(group[1], "CheckURL"), 1);
  }
  EXPECT_TRUE(shared);
  for (uint32_t id : ids) ThreadLib::Terminate(id);
  for (uint32_t id : ids) ASSERT_TRUE(TaskGone(id));
  EXPECT_EQ(ThreadLib::Count(), 1u);
}

TEST_F(ThreadLibTest, ThreadDetachingItselfEndsCleanly) {
  struct Self {
    std::atomic<int> detached{-1};
    static uint32_t Run(void* arg) {
      static_cast<Self*>(arg)->detached = ThreadLib::Detach();
      return 0;
    }
  } s;
  const uint32_t id = ThreadLib::Create(&Self::Run, &s);
  ASSERT_EQ(ThreadLib::Start(id), 1);
  ASSERT_TRUE(TaskGone(id));
  EXPECT_EQ(s.detached.load(), 1);
  EXPECT_EQ(ThreadLib::Exists(id), 0);
  EXPECT_EQ(ThreadLib::Count(), 1u);
}

namespace {

struct Lingerer {
  Semaphore go{0, 1};
  std::atomic<uint32_t> received{1};
  bool receive = false;
  static uint32_t Run(void* arg) {
    auto* l = static_cast<Lingerer*>(arg);
    if (l->receive) {
      ThreadMessage m;
      l->received = ThreadLib::Receive(&m);
    } else {
      l->go.Take();
    }
    return 0;
  }
};

}  // namespace

TEST_F(ThreadLibTest, ThreadsEndingAfterShutdownLeaveTheNextRegistryAlone) {
  Lingerer waiting, receiving;
  receiving.receive = true;
  const uint32_t w = ThreadLib::Create(&Lingerer::Run, &waiting);
  const uint32_t r = ThreadLib::Create(&Lingerer::Run, &receiving);
  ASSERT_EQ(ThreadLib::Start(w), 1);
  ASSERT_EQ(ThreadLib::Start(r), 1);
  ASSERT_TRUE(InState(r, ThreadState::ReceiveBlocked));
  ASSERT_EQ(ThreadLib::Shutdown(), 1);
  // A receiver blocked at shutdown is let go with nothing received.
  ASSERT_TRUE(TaskGone(r));
  EXPECT_EQ(receiving.received.load(), 0u);

  ASSERT_EQ(ThreadLib::Initialize(), main_id_);
  waiting.go.Release();
  ASSERT_TRUE(TaskGone(w));
  EXPECT_EQ(ThreadLib::Count(), 1u);
  EXPECT_EQ(ThreadLib::Exists(main_id_), 1);
  // The new registry works as usual.
  Ticker t;
  const uint32_t id = ThreadLib::Create(&Ticker::Run, &t);
  ASSERT_EQ(ThreadLib::Start(id), 1);
  t.stop = true;
  EXPECT_TRUE(Gone(id));
}
