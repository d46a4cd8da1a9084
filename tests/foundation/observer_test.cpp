/*
 * Checks how an observable calls its observers: order, duplicates, the changed flag, and what
 * happens when an observer throws, blocks or is killed. Small observer classes record, count,
 * throw or hold the announcement at a known point. NotifyAll holds a lock while it calls the
 * observers, so a Detach from another thread waits for the announcement to finish. The last tests
 * depend on this and use signals from inside Update to get their timing right.
 */
#include "foundation/Observer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadLib.h"

namespace {

// Records the order in which observers were called, into a shared log.
class Recorder : public CZVObserver {
 public:
  // The log is borrowed and must outlive the recorder. It is written without a lock, so recorders
  // sharing one may be notified from one thread at a time only.
  Recorder(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  int Update(CZVObservable* observable, void* argument) override {
    seen_observable = observable;
    seen_argument = argument;
    log_->push_back(name_);
    return 1;
  }
  CZVObservable* seen_observable = nullptr;
  void* seen_argument = nullptr;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class Thrower : public CZVObserver {
 public:
  int Update(CZVObservable*, void*) override { throw std::runtime_error("observer failed"); }
};

}  // namespace

TEST(Observer, NotifiesInAttachmentOrderWithItsArgument) {
  std::vector<std::string> log;
  CZVObservable subject;
  Recorder a("a", &log), b("b", &log);
  EXPECT_EQ(subject.Attach(&a), 1);
  EXPECT_EQ(subject.Attach(&b), 1);
  EXPECT_EQ(subject.Attach(&a), 1);  // attached twice: told twice
  EXPECT_EQ(subject.Count(), 3u);
  int record = 42;
  EXPECT_EQ(subject.NotifyAll(&record), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(a.seen_observable, &subject);
  // Observers receive the caller's own pointer, not a copy of what it points to.
  EXPECT_EQ(a.seen_argument, &record);
}

// From a, b, a the first Detach leaves b, a: the earliest entry goes and the order of the rest is
// kept. A second removes the other a, and a third finds nothing and returns 0.
TEST(Observer, DetachRemovesFirstOccurrenceOnly) {
  std::vector<std::string> log;
  CZVObservable subject;
  Recorder a("a", &log), b("b", &log);
  subject.Attach(&a);
  subject.Attach(&b);
  subject.Attach(&a);
  EXPECT_EQ(subject.Detach(&a), 1);
  subject.NotifyAll(nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(subject.Detach(&a), 1);
  EXPECT_EQ(subject.Detach(&a), 0);
  subject.DetachAll();
  EXPECT_EQ(subject.Count(), 0u);
  EXPECT_EQ(subject.Attach(nullptr), 0);
}

// SetChanged returns the flag's previous value, hence 0 and then 1. NotifyIfChanged calls nobody
// while the flag is clear.
TEST(Observer, ChangedFlag) {
  std::vector<std::string> log;
  CZVObservable subject;
  Recorder a("a", &log);
  subject.Attach(&a);
  EXPECT_EQ(subject.HasChanged(), 0);
  subject.NotifyIfChanged(nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(subject.SetChanged(), 0);
  EXPECT_EQ(subject.SetChanged(), 1);
  EXPECT_EQ(subject.HasChanged(), 1);
  subject.NotifyIfChanged(nullptr);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(subject.HasChanged(), 0);  // the announcement cleared it
  subject.SetChanged();
  // TakeChanged returns the flag and clears it in the same call, so asking again gives 0.
  EXPECT_EQ(subject.TakeChanged(), 1);
  EXPECT_EQ(subject.TakeChanged(), 0);
}

TEST(Observer, ThrowingObserverSkipsTheRestAndReleasesTheLock) {
  std::vector<std::string> log;
  CZVObservable subject;
  Recorder a("a", &log), c("c", &log);
  Thrower b;
  subject.Attach(&a);
  subject.Attach(&b);
  subject.Attach(&c);
  // The exception does not reach the caller, and the result is still 1, so the return value does
  // not tell whether every observer was reached.
  EXPECT_EQ(subject.NotifyAll(nullptr), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  // The lock was given back: the observable still works.
  EXPECT_EQ(subject.Detach(&b), 1);
  subject.NotifyAll(nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "c"}));
}

namespace {

// Holds the announcing thread inside Update until the test lets it go.
class Gate : public CZVObserver {
 public:
  int Update(CZVObservable*, void*) override {
    entered.set_value();
    release.get_future().wait();
    return 1;
  }
  std::promise<void> entered;
  std::promise<void> release;
};

// The count is atomic because one thread announces while another reads it.
class Counter : public CZVObserver {
 public:
  int Update(CZVObservable*, void*) override {
    ++calls;
    return 1;
  }
  std::atomic<int> calls{0};
};

}  // namespace

TEST(Observer, DetachDuringAnotherThreadsAnnouncementWaitsForDelivery) {
  CZVObservable subject;
  Gate gate;
  Counter later;
  subject.Attach(&gate);
  subject.Attach(&later);
  auto entered = gate.entered.get_future();
  std::thread announcer([&] { subject.NotifyAll(nullptr); });
  // Once this returns, the announcer is inside Update and holds the lock, so the detacher started
  // next is sure to meet a running announcement.
  entered.wait();

  std::atomic<bool> detached{false};
  std::thread detacher([&] {
    EXPECT_EQ(subject.Detach(&later), 1);
    detached = true;
  });
  // While the announcement is held, the detach cannot have completed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(detached.load());

  // The gate must open before the joins. The announcer waits for it and the detacher waits for the
  // announcer, so joining first would hang.
  gate.release.set_value();
  announcer.join();
  detacher.join();
  EXPECT_TRUE(detached.load());
  // The observer being detached still got the announcement in progress.
  EXPECT_EQ(later.calls.load(), 1);
  EXPECT_EQ(subject.Count(), 1u);
}

namespace {

// Holds the announcement until the announcing thread is killed.
class Hang : public CZVObserver {
 public:
  int Update(CZVObservable*, void*) override {
    entered = true;
    never.Take();
    return 1;
  }
  std::atomic<bool> entered{false};
  Semaphore never{0, 1};
};

// Adapts NotifyAll to the thread function signature that ThreadLib::Create takes.
struct Announcer {
  CZVObservable* subject;
  static uint32_t Run(void* arg) {
    static_cast<Announcer*>(arg)->subject->NotifyAll(nullptr);
    return 0;
  }
};

}  // namespace

TEST(Observer, AnnouncerKilledInsideAnObserverGivesTheLockBack) {
  ASSERT_NE(ThreadLib::Initialize(), 0u);
  CZVObservable subject;
  Hang hang;
  subject.Attach(&hang);
  Announcer a{&subject};
  const uint32_t id = ThreadLib::Create(&Announcer::Run, &a);
  ASSERT_EQ(ThreadLib::Start(id), 1);
  // The deadline turns a thread that never reaches the observer into a failed assertion instead of
  // an endless wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!hang.entered && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(hang.entered);
  ASSERT_EQ(ThreadLib::Terminate(id), 1);
  // The observable works again once the killed announcer has unwound.
  EXPECT_EQ(subject.Detach(&hang), 1);
  EXPECT_EQ(subject.Count(), 0u);
  EXPECT_EQ(ThreadLib::Shutdown(), 1);
}
