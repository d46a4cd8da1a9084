// Servers that drop connections in the middle of a cell, stall, answer 503 or
// answer a range request with the whole file: every download either ends with
// the exact file or fails with the reason of what went wrong.
#include <gtest/gtest.h>

#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"

namespace zvtest {
namespace {

class FaultTest : public EngineFixture {};

TEST_F(FaultTest, MisbehavingServersGiveTheExactFileOrTheRightReason) {
  ASSERT_TRUE(service_->Startup());
  const std::string body = RandomBytes(1536 * 1024 + 777, 61);
  int completed = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RangeServerOptions o;
    o.seed = seed;
    o.dropChance = 0.3;
    o.stallChance = 0.05;
    o.unavailableChance = 0.1;
    o.ignoreRangeChance = 0.15;
    RangeServer server(body, o);
    const uint32_t id = AddRecord(server.Url("/f" + std::to_string(seed)), "f" + std::to_string(seed), 4);
    auto p = Params(id);
    p->readTimeout = 2;  // stalls end quickly
    p->retryCount = 20;
    ASSERT_TRUE(service_->AddDownload(id, 5, std::move(p)));
    const int32_t status = WaitEnd(id, 180000);
    if (status == kStatusCompleted) {
      ++completed;
      EXPECT_EQ(body, ReadFileText(Record(id).FileName));
    } else {
      ASSERT_EQ(kStatusFailed, status);
      // 503 to the first request, or a server that kept ignoring ranges.
      const uint32_t reason = Record(id).ErrorReason;
      EXPECT_TRUE(reason == kReasonNotFound || reason == kReasonRangesLost) << reason;
      EXPECT_FALSE(FileExists(Record(id).FileName));
    }
  }
  EXPECT_GE(completed, 3);
}

TEST_F(FaultTest, ServerThatStopsHonouringRangesGoesOnOneConnectionAndNeverCorrupts) {
  ASSERT_TRUE(service_->Startup());
  const std::string body = RandomBytes(3 * 1024 * 1024, 67);
  RangeServerOptions o;
  o.bytesPerSecond = 256 * 1024;
  RangeServer server(body, o);
  const uint32_t id = AddRecord(server.Url(), "ranges.bin", 4);
  ASSERT_TRUE(Start(id));
  ASSERT_TRUE(WaitUntil([&] { return server.Requests() >= 1; }));
  // After the first answer, half of the range requests get the whole file, and
  // connections break.
  server.SetFaults(0.5, 0, 0, 0.5);
  const int32_t status = WaitEnd(id, 180000);
  const DownloadRecord r = Record(id);
  if (status == kStatusCompleted) {
    EXPECT_EQ(body, ReadFileText(r.FileName));
  } else {
    ASSERT_EQ(kStatusFailed, status);
    EXPECT_EQ(kReasonRangesLost, r.ErrorReason);
  }
  if (server.IgnoredRanges() > 0) EXPECT_EQ(1u, r.SplitDownloadNum);
}

TEST_F(FaultTest, BrokenConnectionContinuesItsBlockAtTheFirstMissingCell) {
  ASSERT_TRUE(service_->Startup());
  const std::string body = RandomBytes(200000, 71);
  // The first answer stops 10000 bytes in: two whole cells and part of a third.
  std::atomic<int> n{0};
  FakeTcpServer server([&](FakeConn& c) {
    const std::string head = c.ReadUntil("\r\n\r\n");
    if (n++ == 0) {
      c.Send("HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nContent-Range: bytes 0-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) +
             "\r\n\r\n" + body.substr(0, 10000));
      c.Close();
      return;
    }
    const size_t r = head.find("Range: bytes=");
    const size_t from = r == std::string::npos ? 0 : std::stoul(head.substr(r + 13));
    c.Send("HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size() - from) +
           "\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
           std::to_string(body.size()) + "\r\n\r\n" + body.substr(from));
  });
  const uint32_t id = AddRecord("http://127.0.0.1:" + std::to_string(server.Port()) + "/b.bin", "b.bin", 1);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(body, ReadFileText(Downloads() + "/b.bin"));
  // The whole-block read failed, so the reconnect asks for the block's start again
  // (nothing of it was counted), never for a byte past what was written.
  EXPECT_NE(std::string::npos, server.Transcript(1).find("Range: bytes=0-"));
}

}  // namespace
}  // namespace zvtest
