/*
 * Runs two harvests on one CHarvestRunner against a local server to show that starting the second
 * cancels the first, and that a closed runner refuses new work. The server leaves the stall page
 * unanswered and serves the other with a single link. Results arrive through the runner's second
 * callback, which stores outcome and item count under a mutex for checking once the runner is
 * idle.
 */
#include "webanalysis/HarvestRunner.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "foundation/ThreadLib.h"
#include "tests/support/FakeServer.h"

using namespace harvest;

namespace {

// Must be declared before the server and the runner: locals are destroyed in reverse order, so
// ThreadLib shuts down after both are gone.
struct Registry {
  Registry() { ThreadLib::Initialize(); }
  ~Registry() { ThreadLib::Shutdown(); }
};

}  // namespace

TEST(HarvestRunner, ANewHarvestStopsTheRunningOneAndCloseCutsCallbacks) {
  Registry registry;
  zvtest::FakeTcpServer server([](zvtest::FakeConn& c) {
    std::string head = c.ReadUntil("\r\n\r\n");
    if (head.find("GET /stall/") != std::string::npos) {
      // With no answer sent, the first harvest cannot finish by itself; the handler returns once
      // the client closes the connection.
      c.WaitPeerClose();
      return;
    }
    const std::string body = "<a href=\"x.zip\">x</a>";
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  std::mutex m;
  std::vector<int> outcomes;
  std::vector<size_t> itemCounts;
  CHarvestRunner runner({[](uint32_t) {},
                         [&](const HarvestResult& r) {
                           std::lock_guard<std::mutex> lock(m);
                           outcomes.push_back(r.outcome);
                           itemCounts.push_back(r.items.size());
                         }});
  HarvestRequest stall;
  stall.pageAddress = base + "/stall/";
  // The loop after this waits for the connection, so the first harvest is already under way when
  // the second starts.
  ASSERT_EQ(runner.Start(stall), 1);
  while (server.Connections() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  HarvestRequest page;
  page.pageAddress = base + "/page/";
  ASSERT_EQ(runner.Start(page), 1);
  ASSERT_EQ(runner.WaitIdle(60000), 1);
  {
    std::lock_guard<std::mutex> lock(m);
    // The two threads may end in either order.
    ASSERT_EQ(outcomes.size(), 2u);
    // Finds which of the two slots holds the cancelled harvest; 1 - cancelled is then the finished
    // one.
    const size_t cancelled = outcomes[0] == kHarvestCancelled ? 0 : 1;
    EXPECT_EQ(outcomes[cancelled], kHarvestCancelled);
    EXPECT_EQ(itemCounts[cancelled], 0u);
    EXPECT_EQ(outcomes[1 - cancelled], kHarvestDone);
    EXPECT_EQ(itemCounts[1 - cancelled], 1u);
  }
  EXPECT_EQ(runner.Close(), 1);
  EXPECT_EQ(runner.Start(page), 0);
  EXPECT_EQ(runner.Running(), 0);
}
