// A download whose first connection thread cannot be made ends at once as
// failed and gives its active slot back, instead of holding the slot with no
// connection until the program ends.
#include <gtest/gtest.h>

#include "foundation/ThreadLib.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"

namespace zvtest {
namespace {

class StartFailureTest : public EngineFixture {};

TEST_F(StartFailureTest, NoThreadForTheFirstConnectionFailsTheDownloadAndFreesItsSlot) {
  RangeServer server(RandomBytes(50000, 3), {});
  ASSERT_TRUE(service_->Startup());
  const uint32_t one = 1;
  ASSERT_TRUE(service_->ModifyMaxDownloadJob(&one));
  // With the thread registry shut down no thread can be created, as when the
  // system refuses one; the service's own threads are running already.
  ASSERT_TRUE(ThreadLib::Shutdown());
  const uint32_t first = AddRecord(server.Url("/a.bin"), "a.bin");
  const uint32_t second = AddRecord(server.Url("/b.bin"), "b.bin");
  ASSERT_TRUE(Start(first));
  ASSERT_TRUE(Start(second));
  // Both fail in turn: the first one's slot was given back.
  EXPECT_EQ(kStatusFailed, WaitEnd(first, 30000));
  EXPECT_EQ(kStatusFailed, WaitEnd(second, 30000));
  EXPECT_EQ(kReasonNoThread, Record(first).ErrorReason);
  EXPECT_EQ(kReasonNoThread, Record(second).ErrorReason);
  EXPECT_EQ(0u, service_->ActiveCount());
  EXPECT_EQ(0, server.Requests());

  // Once threads can be made again, the same download runs.
  ASSERT_NE(0u, ThreadLib::Initialize());
  baseThreads_ = ThreadLib::Count();
  ASSERT_TRUE(Start(first));
  EXPECT_EQ(kStatusCompleted, WaitEnd(first));
}

}  // namespace
}  // namespace zvtest
