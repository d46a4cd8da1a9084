// The service's idle notice: told once nothing runs and nothing waits, after
// the last job has left the service, so that whoever acts on it ("all done:
// exit or power off") sees no active download.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"

namespace zvtest {
namespace {

class IdleTest : public EngineFixture {
 protected:
  struct Seen {
    std::mutex m;
    int calls = 0;
    bool activeSeen = false;  // HasActiveJobs or IsIdle disagreed inside a notice
    std::vector<int32_t> statuses;  // of the watched downloads, at each notice
  };

  void StartWithNotice(const std::vector<uint32_t>* watched) {
    env_.onIdle = [this, watched] {
      std::lock_guard<std::mutex> l(seen_.m);
      ++seen_.calls;
      if (service_->HasActiveJobs() || !service_->IsIdle()) seen_.activeSeen = true;
      if (watched != nullptr)
        for (uint32_t id : *watched) seen_.statuses.push_back(Record(id).Status);
    };
    service_ = std::make_unique<CDownloadService>(env_);
    ASSERT_TRUE(service_->Startup());
  }

  int Calls() {
    std::lock_guard<std::mutex> l(seen_.m);
    return seen_.calls;
  }

  Seen seen_;
};

TEST_F(IdleTest, ToldOnceAfterTheLastOfSeveralDownloadsLeft) {
  const std::string body = RandomBytes(600 * 1024, 3);
  RangeServerOptions o;
  o.bytesPerSecond = 2 * 1024 * 1024;
  RangeServer server(body, o);
  std::vector<uint32_t> ids;
  StartWithNotice(&ids);
  // One at a time: the second waits while the first runs.
  uint32_t one = 1;
  ASSERT_TRUE(service_->ModifyMaxDownloadJob(&one));
  ids = {AddRecord(server.Url("/a.bin"), "a.bin", 2), AddRecord(server.Url("/b.bin"), "b.bin", 2),
         AddRecord(server.Url("/c.bin"), "c.bin")};
  for (uint32_t id : ids) ASSERT_TRUE(Start(id));
  for (uint32_t id : ids) ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  ASSERT_TRUE(WaitUntil([&] { return Calls() >= 1; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::lock_guard<std::mutex> l(seen_.m);
  EXPECT_EQ(1, seen_.calls);
  EXPECT_FALSE(seen_.activeSeen);
  EXPECT_EQ(std::vector<int32_t>(3, kStatusCompleted), seen_.statuses);
}

TEST_F(IdleTest, AFailedDownloadMakesTheServiceIdleTooButShutdownDoesNot) {
  StartWithNotice(nullptr);
  // Nothing listens on port 9 of loopback: the download fails at once.
  const uint32_t id = AddRecord("http://127.0.0.1:9/none.bin", "none.bin");
  auto p = Params(id);
  p->retryCount = 0;
  ASSERT_TRUE(service_->AddDownload(id, 5, std::move(p)));
  ASSERT_EQ(kStatusFailed, WaitEnd(id));
  ASSERT_TRUE(WaitUntil([&] { return Calls() == 1; }, 10000));

  // A download stopped by the shutdown is no "all done".
  const std::string body = RandomBytes(4 * 1024 * 1024, 5);
  RangeServerOptions o;
  o.bytesPerSecond = 256 * 1024;
  RangeServer server(body, o);
  const uint32_t slow = AddRecord(server.Url(), "slow.bin");
  ASSERT_TRUE(Start(slow));
  ASSERT_TRUE(WaitUntil([&] { return Record(slow).TotalBytesReceived > 0; }));
  service_->Shutdown();
  EXPECT_EQ(1, Calls());
  EXPECT_FALSE(seen_.activeSeen);
}

}  // namespace
}  // namespace zvtest
