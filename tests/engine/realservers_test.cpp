// Downloads from the servers a user would meet, started on loopback: nginx
// (ranges, chunked bodies, redirects), apache2 and lighttpd (redirects of
// every kind, logins written into the address), vsftpd and pure-ftpd (a
// user's own account, paths with blanks).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "foundation/UrlLogin.h"

#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/RealServers.h"

namespace zvtest {
namespace {

class RealServerTest : public EngineFixture {
 protected:
  struct Case {
    std::string url;
    int32_t status;
    uint32_t reason;  // when failed
  };
  // Every case ends byte-identical in a file of its own, or fails with its reason.
  void RunCases(const std::vector<Case>& cases, const std::string& body) {
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.url);
      const uint32_t id = AddTyped(c.url, "f" + std::to_string(n++) + ".bin", 3);
      ASSERT_TRUE(Start(id));
      ASSERT_EQ(c.status, WaitEnd(id, 60000)) << Record(id).ErrorReason;
      if (c.status == kStatusCompleted) {
        EXPECT_EQ(body, ReadFileText(Record(id).FileName));
      } else {
        EXPECT_EQ(c.reason, Record(id).ErrorReason);
      }
      // The same address comes again with another login.
      store_.Delete(id);
    }
  }
};

TEST_F(RealServerTest, ApacheRedirectsLoginsAndMissingFiles) {
  std::string why;
  auto apache = ApacheServer::Start(why);
  ZV_REQUIRE_SERVER(apache, why);
  const std::string body = RandomBytes(1024 * 1024 + 333, 107);
  apache->WriteFile("data/file.bin", body);
  apache->WriteFile("auth/file.bin", body);
  ASSERT_TRUE(service_->Startup());
  const std::string host = apache->Url("").substr(7);
  RunCases({{apache->Url("/data/file.bin"), kStatusCompleted, 0},
            {apache->Url("/r301/data/file.bin"), kStatusCompleted, 0},
            {apache->Url("/r302/data/file.bin"), kStatusCompleted, 0},
            {apache->Url("/r303/data/file.bin"), kStatusCompleted, 0},
            {apache->Url("/r307/data/file.bin"), kStatusCompleted, 0},
            {apache->Url("/r308/data/file.bin"), kStatusCompleted, 0},
            {"http://zvuser:zvpass@" + host + "/auth/file.bin", kStatusCompleted, 0},
            {"http://zvuser:wrong@" + host + "/auth/file.bin", kStatusFailed, kReasonAuth},
            {apache->Url("/auth/file.bin"), kStatusFailed, kReasonAuth},
            {apache->Url("/data/missing.bin"), kStatusFailed, kReasonNotFound}},
           body);
}

TEST_F(RealServerTest, LighttpdRedirectsAndLogins) {
  std::string why;
  auto lighttpd = LighttpdServer::Start(why);
  ZV_REQUIRE_SERVER(lighttpd, why);
  const std::string body = RandomBytes(1024 * 1024 + 555, 109);
  lighttpd->WriteFile("data/file.bin", body);
  lighttpd->WriteFile("auth/file.bin", body);
  ASSERT_TRUE(service_->Startup());
  const std::string host = lighttpd->Url("").substr(7);
  RunCases({{lighttpd->Url("/data/file.bin"), kStatusCompleted, 0},
            {lighttpd->Url("/redirect/data/file.bin"), kStatusCompleted, 0},
            {"http://zvuser:zvpass@" + host + "/auth/file.bin", kStatusCompleted, 0},
            {"http://zvuser:wrong@" + host + "/auth/file.bin", kStatusFailed, kReasonAuth},
            {lighttpd->Url("/data/missing.bin"), kStatusFailed, kReasonNotFound}},
           body);
}

TEST_F(RealServerTest, PureFtpdUserAccountAndPathsWithBlanks) {
  std::string why;
  auto ftp = PureFtpServer::Start(why);
  ZV_REQUIRE_SERVER(ftp, why);
  const std::string body = RandomBytes(2 * 1024 * 1024 + 77, 113);
  ftp->WriteFile("dir with blanks/file one.bin", body);
  ASSERT_TRUE(service_->Startup());
  // "zv pass@1" written into an address: the blank and the "@" encoded.
  const std::string login = std::string("ftp://") + PureFtpServer::kUser + ":zv%20pass%401@";
  const std::string place = ftp->Url("/dir%20with%20blanks/file%20one.bin").substr(6);
  RunCases({{login + place, kStatusCompleted, 0},
            {std::string("ftp://") + PureFtpServer::kUser + ":wrong@" + place, kStatusFailed, kReasonAuth},
            // No anonymous account on this server: without the login it fails.
            {"ftp://" + place, kStatusFailed, kReasonAuth}},
           body);
}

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

// The connections an nginx access log names (its lines end in " c" and the
// connection's number), with the requests each carried.
std::map<std::string, int> RequestsPerConnection(const std::string& log) {
  std::map<std::string, int> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t c = line.rfind(" c");
    if (c != std::string::npos) ++out[line.substr(c + 2)];
  }
  return out;
}

TEST_F(RealServerTest, NginxDownloadsInARowGoOverOneConnection) {
  std::string why;
  auto nginx = NginxServer::Start(why);
  ZV_REQUIRE_SERVER(nginx, why);
  const std::vector<size_t> sizes = {1, 4096, 65536, 65537, 300001};
  for (size_t i = 0; i < sizes.size(); ++i)
    nginx->WriteFile("small/f" + std::to_string(i), RandomBytes(sizes[i], 200 + static_cast<uint32_t>(i)));
  ASSERT_TRUE(service_->Startup());
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string name = "f" + std::to_string(i);
    const uint32_t id = AddRecord(nginx->Url("/small/" + name), name, 1);
    ASSERT_TRUE(Start(id));
    ASSERT_EQ(kStatusCompleted, WaitEnd(id)) << Record(id).ErrorReason;
    EXPECT_EQ(RandomBytes(sizes[i], 200 + static_cast<uint32_t>(i)), ReadFileText(Downloads() + "/" + name));
  }
  const std::string log = nginx->AccessLog();
  const auto connections = RequestsPerConnection(log);
  ASSERT_EQ(connections.size(), 1u) << log;
  EXPECT_EQ(connections.begin()->second, static_cast<int>(sizes.size())) << log;
}

// What nginx sent for each request of a path: from where, whether the
// request named its end, and how many bytes.
struct Sent {
  uint64_t from = 0;
  bool bounded = false;
  uint64_t bytes = 0;
};
std::vector<Sent> SentFor(const std::string& log, const std::string& path) {
  std::vector<Sent> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t request = line.find("\"GET " + path + " ");
    const size_t range = line.rfind("\"bytes=");
    if (request == std::string::npos || range == std::string::npos) continue;
    Sent s;
    int status = 0;
    std::istringstream(line.substr(line.find("\" ", request + 1) + 2)) >> status >> s.bytes;
    const std::string asked = line.substr(range + 7, line.find('"', range + 1) - range - 7);
    s.from = std::stoull(asked);
    s.bounded = asked.back() != '-';
    out.push_back(s);
  }
  return out;
}

// Eight connections at 1 MiB/s each, long enough for idle connections to
// take over the far part of others' requests at the end. nginx sends a
// throttled answer in bursts of up to a second's worth, so a connection that
// read on to its cut would have the next burst sent past it. Every request
// after the first names its end, and what crosses the wire twice is only what
// the first request had on its way when it was dropped (a few cells more at
// most: a connection leaving its answer drops a partly arrived cell).
TEST_F(RealServerTest, NginxSendsEachByteOnceButForTheFirstRequest) {
  std::string why;
  NginxServer::Options o;
  o.extraLocations = "    location /slow/ { limit_rate 1m; sendfile on; }\n";
  auto nginx = NginxServer::Start(why, o);
  ZV_REQUIRE_SERVER(nginx, why);
  const std::string body = RandomBytes(24 * 1024 * 1024 + 123, 211);
  nginx->WriteFile("slow/file.bin", body);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(nginx->Url("/slow/file.bin"), "slow.bin", 8);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id)) << Record(id).ErrorReason;
  EXPECT_EQ(body, ReadFileText(Downloads() + "/slow.bin"));
  const std::string log = nginx->AccessLog();
  std::vector<Sent> sent = SentFor(log, "/slow/file.bin");
  ASSERT_GE(sent.size(), 4u) << log;
  std::sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.from < b.from; });
  EXPECT_FALSE(sent[0].bounded) << log;  // the first request, as it always was
  EXPECT_EQ(sent[0].from, 0u);
  const uint64_t firstPast = sent[0].bytes > sent[1].from ? sent[0].bytes - sent[1].from : 0;
  uint64_t total = sent[0].bytes;
  for (size_t i = 1; i < sent.size(); ++i) {
    EXPECT_TRUE(sent[i].bounded) << sent[i].from;
    total += sent[i].bytes;
  }
  EXPECT_LE(total, body.size() + firstPast + 16 * 4096) << log;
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
