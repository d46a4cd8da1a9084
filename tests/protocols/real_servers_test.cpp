// The clients against the servers users meet, started on 127.0.0.1 by the
// tests: nginx (ranges, chunked bodies, redirects, basic auth), tinyproxy as
// the HTTP proxy, vsftpd in passive and active mode.
#include <gtest/gtest.h>

#include <random>

#include "protocols/Ftp.h"
#include "protocols/Http.h"
#include "tests/support/RealServers.h"

using namespace protocols;

namespace {

// Runs the HTTP and FTP clients against real servers and compares the bodies with seeded random
// data placed there by the fixtures. Nginx and Vsftpd each start a server per test; the tests then
// call Open and, if it succeeds, read from the same client object. Chunked bodies take their own
// path, a size and then its data, until a size of 0. Several tests reopen one client, so a
// finished or refused transfer must not spoil the next.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

struct Result {
  int64_t code = 0;
  uint32_t canBeResumed = 0, serverSupportsResume = 0;
  uint64_t length = 0;
  std::string location, fileName;
};

// Takes the base class, so CHTTP and CFTP share it. The meaning of code differs after a restart:
// HTTP gives the bytes that remain, FTP the size of the whole file.
Result Open(CGenericProtocol& p, const std::string& url, uint32_t start = 0, const std::string& user = "",
            const std::string& password = "", const ProxySettings& proxy = ProxySettings()) {
  Result r;
  r.code = p.Open(r.canBeResumed, r.serverSupportsResume, proxy, url, start, 0, user, password, 60, r.location,
                  r.fileName, r.length, "", "");
  return r;
}

// A read shorter than asked counts as a failure, so n must not exceed what the server will send.
// The returned error text never matches the expected data and names the offset.
std::string ReadN(CGenericProtocol& p, uint32_t n) {
  std::string s(n, '\0');
  uint32_t done = 0;
  while (done < n) {
    uint32_t piece = std::min<uint32_t>(n - done, 16384);
    if (p.Read(s.data() + done, piece, 60) != piece) return "<read failed at " + std::to_string(done) + ">";
    done += piece;
  }
  return s;
}

class Nginx : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    nginx_ = zvtest::NginxServer::Start(why);
    ZV_REQUIRE_SERVER(nginx_, why);
    data_ = RandomBytes(300000, 7);
    nginx_->WriteFile("files/data.bin", data_);
    nginx_->WriteFile("auth/secret.bin", data_.substr(0, 1000));
  }
  std::unique_ptr<zvtest::NginxServer> nginx_;
  std::string data_;
};

}  // namespace

TEST_F(Nginx, WholeFileAsARangeFromZero) {
  CHTTP http;
  Result r = Open(http, nginx_->Url("/files/data.bin"));
  EXPECT_EQ(r.code, 300000);
  // Resume support is known even for a start at 0, so a later restart need not probe for it.
  EXPECT_EQ(r.serverSupportsResume, 1u);
  EXPECT_EQ(r.canBeResumed, 1u);
  EXPECT_EQ(ReadN(http, 300000), data_);
}

TEST_F(Nginx, RangeFromTheMiddleAndBoundedRange) {
  CHTTP http;
  Result r = Open(http, nginx_->Url("/files/data.bin"), 123457);
  ASSERT_EQ(r.code, 300000 - 123457);
  EXPECT_EQ(r.serverSupportsResume, 1u);
  EXPECT_EQ(ReadN(http, 300000 - 123457), data_.substr(123457));
  // A reconnect's range ends at the file size, which servers take as the rest.
  uint32_t a = 0, b = 0;
  uint64_t len = 0;
  std::string loc, name;
  // The end passed here is 300000 although the last byte has offset 299999. The answer still
  // covers the rest of the file, 300000 - 65536 = 234464 bytes.
  int64_t code = http.Open(a, b, ProxySettings(), nginx_->Url("/files/data.bin"), 65536, 300000, "", "", 60, loc, name,
                           len, "", "");
  ASSERT_EQ(code, 300000 - 65536);
  EXPECT_EQ(ReadN(http, 1000), data_.substr(65536, 1000));
}

TEST_F(Nginx, ChunkedAnswer) {
  CHTTP http;
  Result r = Open(http, nginx_->Url("/chunked/files/data.bin"));
  ASSERT_EQ(r.code, kResultChunked);
  // A chunked answer announces no total length and is not offered for resuming.
  EXPECT_EQ(r.canBeResumed, 0u);
  std::string body;
  for (;;) {
    uint32_t size = 0;
    // Size and data calls must alternate, and the whole chunk is taken before the next size is
    // read. The size of 0 marks the end of the body and has no data call.
    ASSERT_EQ(http.ReadChunkSize(size, 60), 1);
    if (size == 0) break;
    std::string chunk(size, '\0');
    ASSERT_EQ(http.ReadChunkData(chunk.data(), size, 60), 1);
    body += chunk;
  }
  EXPECT_EQ(body, data_);
}

TEST_F(Nginx, RedirectsAbsoluteAndRelative) {
  for (const char* kind : {"abs", "rel"}) {
    CHTTP http;
    Result r = Open(http, nginx_->Url(std::string("/redirect/") + kind + "/files/data.bin"));
    EXPECT_EQ(r.code, kResultRedirect) << kind;
    // Open does not follow the redirect; it hands back the target. A relative one is completed to
    // a full address, so a caller can open both kinds the same way.
    EXPECT_EQ(r.location, nginx_->Url("/files/data.bin")) << kind;
  }
}

TEST_F(Nginx, BasicAuthentication) {
  CHTTP http;
  // Missing and wrong credentials give the same result, and the client can be opened again after
  // either.
  EXPECT_EQ(Open(http, nginx_->Url("/auth/secret.bin")).code, kResultAuthRequired);
  EXPECT_EQ(Open(http, nginx_->Url("/auth/secret.bin"), 0, "zvuser", "wrong").code, kResultAuthRequired);
  Result r = Open(http, nginx_->Url("/auth/secret.bin"), 0, "zvuser", "zvpass");
  ASSERT_EQ(r.code, 1000);
  EXPECT_EQ(ReadN(http, 1000), data_.substr(0, 1000));
}

TEST_F(Nginx, MissingFile) {
  CHTTP http;
  EXPECT_EQ(Open(http, nginx_->Url("/files/none.bin")).code, kResultNotFound);
}

TEST_F(Nginx, ThroughTinyproxy) {
  std::string why;
  auto proxy = zvtest::HttpProxyServer::Start(why);
  ZV_REQUIRE_SERVER(proxy, why);
  ProxySettings settings;
  settings.httpEnabled = 1;
  settings.httpHost = "127.0.0.1";
  settings.httpPort = proxy->Port();
  CHTTP http;
  Result r = Open(http, nginx_->Url("/files/data.bin"), 1000, "", "", settings);
  // 300000 - 1000: the range request passes through the proxy unchanged. The proxy's log is
  // printed if it does not.
  ASSERT_EQ(r.code, 299000) << proxy->Log();
  EXPECT_EQ(ReadN(http, 299000), data_.substr(1000));
}

TEST_F(Nginx, ThroughTinyproxyWithLogin) {
  std::string why;
  zvtest::HttpProxyServer::Options options;
  options.authUser = "pxuser";
  options.authPassword = "pxpass";
  auto proxy = zvtest::HttpProxyServer::Start(why, options);
  ZV_REQUIRE_SERVER(proxy, why);
  ProxySettings settings;
  settings.httpEnabled = 1;
  settings.httpHost = "127.0.0.1";
  settings.httpPort = proxy->Port();
  CHTTP http;
  // Without httpLogin the proxy refuses, and the result names the proxy rather than the web server
  // as the one asking.
  EXPECT_EQ(Open(http, nginx_->Url("/files/data.bin"), 0, "", "", settings).code, kResultProxyAuthRequired);
  settings.httpLogin = 1;
  settings.httpUserName = "pxuser";
  settings.httpPassword = "pxpass";
  Result r = Open(http, nginx_->Url("/files/data.bin"), 0, "", "", settings);
  ASSERT_EQ(r.code, 300000) << proxy->Log();
  // The start of the body is enough here, since the login is what this test is about.
  EXPECT_EQ(ReadN(http, 4096), data_.substr(0, 4096));
}

class Vsftpd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ftp_ = zvtest::FtpServer::Start(why);
    ZV_REQUIRE_SERVER(ftp_, why);
    data_ = RandomBytes(200000, 11);
    ftp_->WriteFile("pub/a.iso", data_);
  }
  std::unique_ptr<zvtest::FtpServer> ftp_;
  std::string data_;
};

TEST_F(Vsftpd, PassiveWholeFileAndRestart) {
  CFTP ftp;
  ASSERT_EQ(Open(ftp, ftp_->Url("/pub/a.iso")).code, 200000);
  EXPECT_EQ(ReadN(ftp, 200000), data_);
  // The restart reuses the client after a complete transfer. The result is still the full 200000,
  // while only 200000 - 150001 = 49999 bytes are left to read.
  ASSERT_EQ(Open(ftp, ftp_->Url("/pub/a.iso"), 150001).code, 200000);
  EXPECT_EQ(ReadN(ftp, 200000 - 150001), data_.substr(150001));
}

TEST_F(Vsftpd, ActiveModeAtAnOffset) {
  CFTP ftp;
  ProxySettings settings;
  // Turns passive mode off, so the server connects back to the client for the data.
  settings.pasvMode = 0;
  ASSERT_EQ(Open(ftp, ftp_->Url("/pub/a.iso"), 4096, "", "", settings).code, 200000);
  EXPECT_EQ(ReadN(ftp, 200000 - 4096), data_.substr(4096));
}

TEST_F(Vsftpd, MissingFileAndFolder) {
  CFTP ftp;
  // A missing file and a missing folder lead to the same result, and the first failure leaves the
  // client usable for the second.
  EXPECT_EQ(Open(ftp, ftp_->Url("/pub/none.iso")).code, kResultNotFound);
  EXPECT_EQ(Open(ftp, ftp_->Url("/nowhere/a.iso")).code, kResultNotFound);
}
