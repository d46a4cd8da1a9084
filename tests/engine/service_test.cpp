// The download service: waiting lists by priority, the active limit, stops,
// requeues and connection changes.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"

namespace zvtest {
namespace {

// Runs real downloads from a loopback RangeServer through a service that SetUp has already
// started, then checks three views against each other: the service's own state, the stored record
// and the finished file. Tests get a stable moment to look at by closing the server's gate,
// throttling its rate or setting the active limit to zero. StateOf gives kActive for a running
// download, the number of its list for a waiting one and kUnknown once the service has let go of
// it. SetMax changes the limit while the service runs.
class ServiceTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_TRUE(service_->Startup());
  }
  void SetMax(uint32_t n) { ASSERT_TRUE(service_->ModifyMaxDownloadJob(&n)); }
};

TEST_F(ServiceTest, LowestListsStartFirstAndTheLimitHolds) {
  const std::string body = RandomBytes(20000, 41);
  RangeServer server(body, {});
  server.Close();  // started downloads wait for their answer
  SetMax(2);
  // With two slots, ids[2] in list 0 and ids[3] in list 3 start; the three in list 5 wait in the
  // order they were added.
  const uint32_t prio[] = {5, 5, 0, 3, 5};
  std::vector<uint32_t> ids;
  std::vector<WaitingEntry> entries;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(AddRecord(server.Url("/f" + std::to_string(i)), "f" + std::to_string(i)));
    WaitingEntry e;
    e.urlId = ids.back();
    e.priority = prio[i];
    e.params = Params(ids.back());
    // Long enough that the downloads held at the closed server do not time out while the lists are
    // checked.
    e.params->answerTimeout = 60;
    entries.push_back(std::move(e));
  }
  // Handed over in one call so the worker can choose among all five; added singly, the first two
  // of list 5 could take the slots before the lower lists arrived.
  ASSERT_TRUE(service_->AddDownloads(std::move(entries)));
  ASSERT_TRUE(WaitUntil([&] { return service_->ActiveCount() == 2; }));
  EXPECT_EQ(CDownloadService::kActive, service_->StateOf(ids[2]));
  EXPECT_EQ(CDownloadService::kActive, service_->StateOf(ids[3]));
  EXPECT_EQ((std::vector<uint32_t>{ids[0], ids[1], ids[4]}), service_->WaitingIds(5));

  // A waiting download moved up goes to the front of its new list.
  ASSERT_TRUE(service_->ModifyWaitingJobPriority(ids[4], 5, 1));
  EXPECT_EQ((std::vector<uint32_t>{ids[4]}), service_->WaitingIds(1));
  // The second argument must name the list the download is in now; ids[4] has left list 5, so
  // nothing is moved.
  EXPECT_EQ(0, service_->ModifyWaitingJobPriority(ids[4], 5, 2));

  // Queue positions count as the worker takes them: the lower list first.
  EXPECT_EQ(1u, service_->WaitingPosition(ids[4]));
  EXPECT_EQ(2u, service_->WaitingPosition(ids[0]));
  EXPECT_EQ(3u, service_->WaitingPosition(ids[1]));
  // Positions count from 1, so 0 means not waiting, whether the download is running or unknown.
  EXPECT_EQ(0u, service_->WaitingPosition(ids[2]));  // running
  EXPECT_EQ(0u, service_->WaitingPosition(999999));

  // Lowering the limit stops the most recently started job and requeues it.
  SetMax(1);
  // State 3 is its old list: the stopped job goes back to where it came from. ids[2] started
  // earlier, from list 0, and keeps the one slot.
  ASSERT_TRUE(WaitUntil([&] { return service_->StateOf(ids[3]) == 3; }));
  EXPECT_EQ(CDownloadService::kActive, service_->StateOf(ids[2]));
  EXPECT_EQ(1u, service_->ActiveCount());
  EXPECT_EQ(kStatusQueued, Record(ids[3]).Status);

  server.Open();
  for (uint32_t id : ids) EXPECT_EQ(kStatusCompleted, WaitEnd(id));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(body, ReadFileText(Downloads() + "/f" + std::to_string(i)));
}

TEST_F(ServiceTest, LimitOfZeroStartsNothingUntilRaised) {
  RangeServer server("abc", {});
  SetMax(0);
  const uint32_t id = AddRecord(server.Url(), "f");
  ASSERT_TRUE(Start(id));
  // Gives the worker time to start the download wrongly; nothing signals that a start did not
  // happen.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(5, service_->StateOf(id));
  EXPECT_EQ(0, server.Requests());
  SetMax(1);
  EXPECT_EQ(kStatusCompleted, WaitEnd(id));
}

TEST_F(ServiceTest, StoppingAWaitingDownloadStopsItsRecordAtOnce) {
  // No free slot keeps the download waiting, so its address is never contacted.
  SetMax(0);
  const uint32_t id = AddRecord("http://127.0.0.1:9/x", "x");
  ASSERT_TRUE(Start(id));
  ASSERT_TRUE(service_->StopDownloadingJob(id));
  EXPECT_EQ(kStatusStopped, Record(id).Status);
  EXPECT_EQ(CDownloadService::kUnknown, service_->StateOf(id));
  EXPECT_EQ(0, service_->StopDownloadingJob(id));
}

TEST_F(ServiceTest, RecordThatIsConnectingCannotBeAddedAgain) {
  const uint32_t id = AddRecord("http://127.0.0.1:9/x", "x");
  // The record is moved on in the store alone, so the refusal must come from its status, as the
  // service holds no such download.
  ASSERT_TRUE(store_.Queue(id));
  ASSERT_TRUE(store_.MarkConnecting(id));
  EXPECT_EQ(0, Start(id));
  EXPECT_EQ(CDownloadService::kUnknown, service_->StateOf(id));
}

TEST_F(ServiceTest, SplitNumberOfZeroChangesNothing) {
  SetMax(0);
  const uint32_t id = AddRecord("http://127.0.0.1:9/x", "x", 3);
  ASSERT_TRUE(Start(id));
  EXPECT_EQ(0, service_->ModifySplitDownloadNum(id, 0));
  EXPECT_EQ(1, service_->ModifySplitDownloadNum(id, 2));
  EXPECT_EQ(0, service_->ModifySplitDownloadNum(id + 1000, 2));
}

TEST_F(ServiceTest, ConnectionsFollowTheSplitNumberUpAndDown) {
  const std::string body = RandomBytes(8 * 1024 * 1024, 43);
  RangeServerOptions o;
  // One connection needs 32 s for 8 MiB at this rate, which leaves time to change the split number
  // mid-transfer.
  o.bytesPerSecond = 256 * 1024;
  RangeServer server(body, o);
  const uint32_t id = AddRecord(server.Url(), "split.bin", 1);
  ASSERT_TRUE(Start(id));
  ASSERT_TRUE(WaitUntil([&] { return Record(id).TotalBytesReceived > 0; }));
  EXPECT_EQ(1u, service_->GetConnectionCount(id));
  ASSERT_TRUE(service_->ModifySplitDownloadNum(id, 4));
  // The server's count is checked too, since a connection the service counts may not be receiving
  // yet.
  EXPECT_TRUE(WaitUntil([&] { return service_->GetConnectionCount(id) == 4 && server.Sending() == 4; }));
  ASSERT_TRUE(service_->ModifySplitDownloadNum(id, 2));
  EXPECT_TRUE(WaitUntil([&] { return service_->GetConnectionCount(id) == 2; }));
  ASSERT_TRUE(service_->StopDownloadingJob(id));
  EXPECT_EQ(kStatusStopped, WaitEnd(id));
  // What the stopped connections had was given back, not lost: the resume completes.
  auto p = Params(id);
  ASSERT_TRUE(service_->AddDownload(id, 5, std::move(p)));
  ASSERT_TRUE(service_->ModifySplitDownloadNum(id, 8));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(body, ReadFileText(Downloads() + "/split.bin"));
}

TEST_F(ServiceTest, HundredDownloadsWithTenActive) {
  const std::string body = RandomBytes(64 * 1024, 47);
  RangeServerOptions o;
  // Each 64 KiB file takes about 31 ms, so samples 1 ms apart can catch downloads overlapping.
  o.bytesPerSecond = 2 * 1024 * 1024;
  RangeServer server(body, o);
  SetMax(10);
  std::vector<uint32_t> ids;
  for (int i = 0; i < 100; ++i) ids.push_back(AddRecord(server.Url("/s" + std::to_string(i)), "s" + std::to_string(i)));
  std::atomic<bool> done{false};
  std::atomic<uint32_t> mostActive{0};
  std::thread watch([&] {
    while (!done) {
      mostActive = std::max(mostActive.load(), service_->ActiveCount());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (uint32_t id : ids) ASSERT_TRUE(Start(id));
  for (uint32_t id : ids) EXPECT_EQ(kStatusCompleted, WaitEnd(id));
  done = true;
  watch.join();
  EXPECT_LE(mostActive.load(), 10u);
  // Sampling can miss the peak, so only some overlap is demanded here, while the limit of 10 above
  // is strict.
  EXPECT_GE(mostActive.load(), 2u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(body, ReadFileText(Downloads() + "/s" + std::to_string(i))) << i;
}

TEST_F(ServiceTest, ShutdownStopsWaitingAndRunningDownloads) {
  const std::string body = RandomBytes(4 * 1024 * 1024, 53);
  RangeServerOptions o;
  o.bytesPerSecond = 512 * 1024;
  RangeServer server(body, o);
  SetMax(1);
  const uint32_t running = AddRecord(server.Url("/a"), "a", 2);
  const uint32_t waiting = AddRecord(server.Url("/b"), "b", 2);
  ASSERT_TRUE(Start(running));
  ASSERT_TRUE(Start(waiting));
  ASSERT_TRUE(WaitUntil([&] { return Record(running).TotalBytesReceived > 100000; }));
  service_->Shutdown();
  // Read without waiting: both records must be final by the time Shutdown returns.
  EXPECT_EQ(kStatusStopped, Record(running).Status);
  // The block list of the partial file has to be saved with the stop.
  EXPECT_FALSE(Record(running).BlockInfo.empty());
  EXPECT_EQ(kStatusStopped, Record(waiting).Status);
  EXPECT_EQ(0, service_->HasActiveJobs());
}

}  // namespace
}  // namespace zvtest
