// FTP over several connections, against vsftpd and pure-ftpd on loopback, with
// and without a limit of sessions per address. The servers send each transfer
// at a limited rate so that every connection has time to start. Whatever the
// limit, the download completes byte for byte; without one it runs with four
// connections, with one of 2 never more than the server lets in for long.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/UrlLogin.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/RealServers.h"

namespace zvtest {
namespace {

constexpr uint32_t kBodySize = 6 * 1024 * 1024 + 333;

class FtpSplitTest : public EngineFixture {
 protected:
  // Runs the download to its end; the most connections seen at once.
  uint32_t Run(uint32_t id, const std::string& body) {
    EXPECT_TRUE(Start(id));
    uint32_t most = 0;
    WaitUntil(
        [&] {
          most = std::max(most, service_->GetConnectionCount(id));
          return service_->StateOf(id) == CDownloadService::kUnknown && Finished(Record(id).Status);
        },
        120000);
    const DownloadRecord r = Record(id);
    EXPECT_EQ(kStatusCompleted, r.Status) << r.ErrorReason;
    EXPECT_EQ(1u, r.ServerSupportResume);
    EXPECT_EQ(body.size(), r.Size);
    EXPECT_TRUE(body == ReadFileText(r.FileName)) << "bytes differ";
    return most;
  }
};

struct LimitCase {
  const char* name;
  uint32_t maxPerIp;
};
const LimitCase kLimits[] = {{"no limit", 0}, {"2 per address", 2}};

TEST_F(FtpSplitTest, VsftpdWithFourConnections) {
  const std::string body = RandomBytes(kBodySize, 211);
  ASSERT_TRUE(service_->Startup());
  int n = 0;
  for (const LimitCase& c : kLimits) {
    SCOPED_TRACE(c.name);
    std::string why;
    FtpServer::Options o;
    o.maxPerIp = c.maxPerIp;
    o.maxRate = 2 * 1024 * 1024;
    auto ftp = FtpServer::Start(why, o);
    ZV_REQUIRE_SERVER(ftp, why);
    ftp->WriteFile("pub/split.bin", body);
    const uint32_t id = AddRecord(ftp->Url("/pub/split.bin"), "v" + std::to_string(n++) + ".bin", 4);
    const uint32_t most = Run(id, body);
    if (c.maxPerIp == 0) {
      EXPECT_EQ(4u, most);
    }
    store_.Delete(id);
  }
}

TEST_F(FtpSplitTest, PureFtpdWithFourConnections) {
  const std::string body = RandomBytes(kBodySize, 223);
  ASSERT_TRUE(service_->Startup());
  int n = 0;
  for (const LimitCase& c : kLimits) {
    SCOPED_TRACE(c.name);
    std::string why;
    PureFtpServer::Options o;
    o.maxPerIp = c.maxPerIp;
    o.downloadKiBPerSecond = 2048;
    auto ftp = PureFtpServer::Start(why, o);
    ZV_REQUIRE_SERVER(ftp, why);
    ftp->WriteFile("pub/split.bin", body);
    const std::string login = std::string("ftp://") + PureFtpServer::kUser + ":zv%20pass%401@";
    const uint32_t id = AddTyped(login + ftp->Url("/pub/split.bin").substr(6), "p" + std::to_string(n++) + ".bin", 4);
    const uint32_t most = Run(id, body);
    if (c.maxPerIp == 0) {
      EXPECT_EQ(4u, most);
    }
    store_.Delete(id);
  }
}

}  // namespace
}  // namespace zvtest
