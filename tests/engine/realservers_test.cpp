// Downloads from the servers a user would meet, started on loopback: nginx
// (ranges, chunked bodies, redirects) and vsftpd.
#include <gtest/gtest.h>

#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/RealServers.h"

namespace zvtest {
namespace {

class RealServerTest : public EngineFixture {};

TEST_F(RealServerTest, NginxRangesChunksAndRedirects) {
  std::string why;
  auto nginx = NginxServer::Start(why);
  ZV_REQUIRE_SERVER(nginx, why);
  const std::string body = RandomBytes(2 * 1024 * 1024 + 99, 101);
  nginx->WriteFile("data/big.bin", body);
  ASSERT_TRUE(service_->Startup());
  struct Case {
    std::string path;
    std::string name;  // the file the download ends in
    uint32_t resumable;
  };
  const std::vector<Case> cases = {
      {"/data/big.bin", "big.bin", 1},
      {"/chunked/data/big.bin", "big (1).bin", 0},
      {"/redirect/abs/data/big.bin", "big (2).bin", 1},
      {"/redirect/rel/data/big.bin", "big (3).bin", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const uint32_t id = AddRecord(nginx->Url(c.path), "big.bin", 4);
    ASSERT_TRUE(Start(id));
    ASSERT_EQ(kStatusCompleted, WaitEnd(id));
    EXPECT_EQ(Downloads() + "/" + c.name, Record(id).FileName);
    EXPECT_EQ(body, ReadFileText(Record(id).FileName));
    EXPECT_EQ(c.resumable, Record(id).CanbeResumed);
  }
}

TEST_F(RealServerTest, VsftpdDownload) {
  std::string why;
  auto ftp = FtpServer::Start(why);
  ZV_REQUIRE_SERVER(ftp, why);
  const std::string body = RandomBytes(3 * 1024 * 1024 + 17, 103);
  ftp->WriteFile("pub/file.bin", body);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(ftp->Url("/pub/file.bin"), "file.bin", 2);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id)) << Record(id).ErrorReason << " " << ftp->Url("/pub/file.bin");
  EXPECT_EQ(body, ReadFileText(Downloads() + "/file.bin"));
}

}  // namespace
}  // namespace zvtest
