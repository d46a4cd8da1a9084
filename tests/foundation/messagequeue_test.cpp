/*
 * Exercises a queue of byte messages shared between threads: opening and closing, delivery order,
 * waking of blocked readers, and a reader killed in its wait. Get blocks while the queue is open
 * and empty, and returns no message once it is closed. The threaded tests poll WaitingReaders
 * first, so that posting, closing or killing happens while the readers are really blocked.
 */
#include "foundation/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadLib.h"
#include "tests/support/Eventually.h"

namespace {

using namespace std::chrono_literals;

using zvtest::Eventually;

MessageQueue::Message Bytes(const std::string& s) { return MessageQueue::Message(s.begin(), s.end()); }

// The marker keeps a missing message apart from an empty one, which becomes an empty string.
std::string Text(const std::optional<MessageQueue::Message>& m) {
  return m ? std::string(m->begin(), m->end()) : std::string("<none>");
}

}  // namespace

TEST(MessageQueue, OpenPostGetClose) {
  MessageQueue q;
  // A new queue is closed: the poster keeps its message.
  MessageQueue::Message kept = Bytes("early");
  // std::move is only a cast, so a refused message is still whole in the caller's variable and can
  // be posted again later.
  EXPECT_EQ(q.Post(std::move(kept)), 0);
  EXPECT_EQ(Text(kept), "early");
  EXPECT_FALSE(q.TryGet());
  EXPECT_FALSE(q.Get());  // closed: returns at once

  EXPECT_EQ(q.Open(), 1);
  EXPECT_EQ(q.Open(), 0);
  EXPECT_FALSE(q.TryGet());
  EXPECT_EQ(q.Post(Bytes("one")), 1);
  EXPECT_EQ(q.Post("two", 3), 1);
  EXPECT_EQ(q.Post(MessageQueue::Message{}), 1);  // empty messages are messages too
  EXPECT_EQ(Text(q.Get()), "one");
  EXPECT_EQ(Text(q.TryGet()), "two");
  auto empty = q.TryGet();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  EXPECT_EQ(q.Post(Bytes("dropped")), 1);
  EXPECT_EQ(q.Close(), 1);
  EXPECT_EQ(q.Close(), 0);
  EXPECT_FALSE(q.TryGet());
  // Reopened, it starts empty: the close freed what was queued.
  EXPECT_EQ(q.Open(), 1);
  EXPECT_FALSE(q.TryGet());
  EXPECT_EQ(q.Size(), 0u);
}

TEST(MessageQueue, CloseWakesEveryWaitingReader) {
  MessageQueue q;
  q.Open();
  std::atomic<int> none{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      if (!q.Get()) ++none;
    });
  // Without this wait a late reader would find the queue already closed and return at once, and
  // the wake-up would go untested.
  ASSERT_TRUE(Eventually([&] { return q.WaitingReaders() == 4; }));
  EXPECT_EQ(q.Close(), 1);
  for (auto& r : readers) r.join();
  EXPECT_EQ(none.load(), 4);
  EXPECT_EQ(q.WaitingReaders(), 0u);
}

TEST(MessageQueue, PostsInARowWakeAsManyBlockedReaders) {
  // Three readers blocked, three posts back to back: each reader must get one
  // even though no reader ran between the posts.
  MessageQueue q;
  q.Open();
  std::mutex mu;
  std::multiset<std::string> got;
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      // Get must run before the mutex is taken. A reader blocked in Get while holding it would
      // stop the others from storing their messages and the test from looking at the set.
      auto m = q.Get();
      std::lock_guard<std::mutex> lock(mu);
      got.insert(Text(m));
    });
  ASSERT_TRUE(Eventually([&] { return q.WaitingReaders() == 3; }));
  q.Post(Bytes("a"));
  q.Post(Bytes("b"));
  q.Post(Bytes("c"));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(mu);
    return got.size() == 3;
  }));
  for (auto& r : readers) r.join();
  // Which reader finishes first is not fixed, so the comparison ignores order.
  EXPECT_EQ(got, (std::multiset<std::string>{"a", "b", "c"}));
}

// Each message carries a unique number that is also its slot in seen: writer 2 at step 5 sends 2 *
// 3000 + 5 = 6005. A lost message leaves its slot at 0 and a duplicate raises it to 2.
TEST(MessageQueue, ManyWritersManyReadersEveryMessageOnce) {
  constexpr int kWriters = 3, kReaders = 4, kEach = 3000;
  MessageQueue q;
  q.Open();
  std::vector<std::atomic<int>> seen(kWriters * kEach);
  std::atomic<int> received{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&] {
      // The loop ends when Get returns no message, which happens only after the queue is closed.
      while (auto m = q.Get()) {
        uint32_t n = 0;
        ASSERT_EQ(m->size(), sizeof n);
        std::memcpy(&n, m->data(), sizeof n);
        ++seen[n];
        ++received;
      }
    });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (uint32_t i = 0; i < kEach; ++i) {
        const uint32_t n = w * kEach + i;
        ASSERT_EQ(q.Post(&n, sizeof n), 1);
        if (i % 64 == 0) std::this_thread::yield();  // let readers block now and then
      }
    });
  for (auto& w : writers) w.join();
  // Close discards whatever is still queued, so it must wait until every message has been
  // received.
  ASSERT_TRUE(Eventually([&] { return received.load() == kWriters * kEach; }, 60s));
  EXPECT_EQ(q.Close(), 1);
  for (auto& r : readers) r.join();
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;
}

namespace {

// State shared with the thread that will be killed. got turns true only if Get returns a message,
// so it stays false when the thread ends inside the wait.
struct Reader {
  MessageQueue* q;
  std::atomic<bool> got{false};
  static uint32_t Run(void* arg) {
    auto* r = static_cast<Reader*>(arg);
    r->got = r->q->Get().has_value();
    return 0;
  }
};

}  // namespace

TEST(MessageQueue, ReaderKilledWhileWaitingLeavesTheQueueUsable) {
  ASSERT_NE(ThreadLib::Initialize(), 0u);
  MessageQueue q;
  q.Open();
  Reader r{&q};
  const uint32_t id = ThreadLib::Create(&Reader::Run, &r);
  ASSERT_EQ(ThreadLib::Start(id), 1);
  ASSERT_TRUE(Eventually([&] { return q.WaitingReaders() == 1; }));
  ASSERT_EQ(ThreadLib::Terminate(id), 1);
  // The count falling to 0 shows that the killed thread's wait was undone. A reader still counted
  // as waiting could affect the post that follows.
  ASSERT_TRUE(Eventually([&] { return q.WaitingReaders() == 0; }));
  EXPECT_FALSE(r.got.load());
  EXPECT_EQ(q.Post(Bytes("after")), 1);
  EXPECT_EQ(Text(q.TryGet()), "after");
  EXPECT_EQ(ThreadLib::Shutdown(), 1);
}
