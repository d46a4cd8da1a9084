// https downloads end to end against nginx with certificates of a test
// authority made for this run: several connections on resumed sessions, stop
// and resume, every kind of refused certificate, servers that drop or stall
// around the handshake, redirects between http and https.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>

#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/FakeServer.h"
#include "tests/support/RunProgram.h"
#include "tests/support/RealServers.h"
#include "tests/support/TcpRelay.h"
#include "tests/support/TestCa.h"

namespace zvtest {
namespace {

// The connections (each line ends in " c" and the connection's number) on
// which requests were answered with the given status and TLS session mark.
size_t Connections(const std::string& log, const std::string& mark) {
  std::set<std::string> seen;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t c = line.rfind(" c");
    if (c != std::string::npos && c >= mark.size() && line.compare(c - mark.size(), mark.size(), mark) == 0)
      seen.insert(line.substr(c + 2));
  }
  return seen.size();
}

class HttpsTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    std::string why;
    pki_ = dir_.Path() + "/pki";
    ca_ = TestCa::Make(pki_, why);
    ASSERT_TRUE(ca_) << why;
    ASSERT_TRUE(ca_->Issue(CertSpec{}, pki_ + "/good", good_, why)) << why;
    // The test authority is the one trusted; the system's store stays in use
    // beside it as OpenSSL's default paths.
    setenv("SSL_CERT_FILE", ca_->CertPath().c_str(), 1);
  }
  void TearDown() override {
    EngineFixture::TearDown();
    unsetenv("SSL_CERT_FILE");
  }

  std::unique_ptr<NginxServer> StartTls(const CertFiles& cert, const std::string& extra, std::string& why) {
    NginxServer::Options o;
    o.tlsCertificate = cert.certificate;
    o.tlsKey = cert.key;
    o.extraLocations = extra;
    return NginxServer::Start(why, o);
  }

  std::string pki_;
  std::unique_ptr<TestCa> ca_;
  CertFiles good_;
};

TEST_F(HttpsTest, SeveralConnectionsGiveTheExactFileOnResumedSessions) {
  std::string why;
  // Held to 4 MiB/s per connection, so that every connection gets its share.
  auto nginx = StartTls(good_, "    location /data/ { limit_rate 4m; }\n", why);
  ZV_REQUIRE_SERVER(nginx, why);
  const std::string body = RandomBytes(3 * 1024 * 1024 + 4321, 131);
  nginx->WriteFile("data/big.bin", body);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(nginx->Url("/data/big.bin"), "big.bin", 4);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id)) << Record(id).ErrorReason;
  EXPECT_EQ(body, ReadFileText(Downloads() + "/big.bin"));
  // The first connection pays the full handshake; the later ones take up
  // sessions of the earlier ones. (The server may still refuse one now and
  // then, so one more full handshake is allowed.) A connection may carry
  // several requests.
  const std::string log = nginx->AccessLog();
  const size_t full = Connections(log, " 206 ."), resumed = Connections(log, " 206 r");
  EXPECT_GE(full, 1u) << log;
  EXPECT_LE(full, 2u) << log;
  EXPECT_GE(resumed, 3u) << log;
}

TEST_F(HttpsTest, StopAndResumeGiveTheExactFile) {
  std::string why;
  // Each connection is held to 1 MiB/s so that the stop comes part way.
  auto nginx = StartTls(good_, "    location /slow/ { limit_rate 1m; }\n", why);
  ZV_REQUIRE_SERVER(nginx, why);
  const std::string body = RandomBytes(6 * 1024 * 1024 + 77, 137);
  nginx->WriteFile("slow/file.bin", body);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(nginx->Url("/slow/file.bin"), "file.bin", 2);
  ASSERT_TRUE(Start(id));
  ASSERT_TRUE(WaitUntil([&] { return Record(id).TotalBytesReceived >= 1024 * 1024; }));
  ASSERT_TRUE(service_->StopDownloadingJob(id));
  ASSERT_EQ(kStatusStopped, WaitEnd(id));
  const DownloadRecord stopped = Record(id);
  ASSERT_LT(stopped.TotalBytesReceived, body.size());
  EXPECT_FALSE(FileExists(stopped.FileName));
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id)) << Record(id).ErrorReason;
  EXPECT_EQ(body, ReadFileText(Record(id).FileName));
  EXPECT_EQ(body.size(), Record(id).TotalBytesReceived);
}

TEST_F(HttpsTest, RefusedCertificatesFailWithTheirReasonAndReachNoServer) {
  std::string why;
  auto stranger = TestCa::Make(pki_ + "/stranger", why);
  ASSERT_TRUE(stranger) << why;
  CertSpec expired;
  expired.notBefore = -30L * 24 * 3600;
  expired.notAfter = -24L * 3600;
  CertSpec otherHost;
  otherHost.dnsNames = {"other.example"};
  otherHost.ipAddresses = {"10.1.2.3"};
  using Make = std::function<int(const std::string& base, CertFiles& out, std::string& why)>;
  struct Case {
    std::string name;
    Make make;
    uint32_t reason;
  };
  const Case cases[] = {
      {"expired", [&](const std::string& b, CertFiles& o, std::string& w) { return ca_->Issue(expired, b, o, w); }, kReasonCertExpired},
      {"wronghost", [&](const std::string& b, CertFiles& o, std::string& w) { return ca_->Issue(otherHost, b, o, w); }, kReasonCertWrongHost},
      {"selfsigned", [&](const std::string& b, CertFiles& o, std::string& w) { return TestCa::SelfSigned(CertSpec{}, b, o, w); },
       kReasonCertSelfSigned},
      {"unknownissuer", [&](const std::string& b, CertFiles& o, std::string& w) { return stranger->Issue(CertSpec{}, b, o, w); },
       kReasonCertUnknownIssuer},
  };
  ASSERT_TRUE(service_->Startup());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& name = c.name;
    CertFiles cert;
    ASSERT_TRUE(c.make(pki_ + "/" + name, cert, why)) << why;
    auto nginx = StartTls(cert, "", why);
    ZV_REQUIRE_SERVER(nginx, why);
    nginx->WriteFile(name + ".bin", RandomBytes(100000, 139));
    const uint32_t id = AddRecord(nginx->Url("/" + name + ".bin"), name + ".bin", 2);
    ASSERT_TRUE(Start(id));
    ASSERT_EQ(kStatusFailed, WaitEnd(id));
    EXPECT_EQ(c.reason, Record(id).ErrorReason);
    EXPECT_FALSE(FileExists(Downloads() + "/" + name + ".bin"));
    // Never a fall back to an unverified connection: no request was sent.
    EXPECT_EQ(std::string::npos, nginx->AccessLog().find("GET ")) << nginx->AccessLog();
  }
}

TEST_F(HttpsTest, ACertificateRefusedOnALaterConnectionFailsTheDownloadAtOnce) {
  // Two servers behind one address: the first connection meets the good
  // certificate, every later one an expired certificate of the same name.
  std::string why;
  auto good = StartTls(good_, "    location /data/ { limit_rate 512k; }\n", why);
  ZV_REQUIRE_SERVER(good, why);
  CertSpec expired;
  expired.notBefore = -30L * 24 * 3600;
  expired.notAfter = -24L * 3600;
  CertFiles old;
  ASSERT_TRUE(ca_->Issue(expired, pki_ + "/old", old, why)) << why;
  auto bad = StartTls(old, "", why);
  ZV_REQUIRE_SERVER(bad, why);
  const std::string body = RandomBytes(4 * 1024 * 1024 + 17, 157);
  good->WriteFile("data/f.bin", body);
  bad->WriteFile("data/f.bin", body);
  const uint16_t goodPort = good->Port(), badPort = bad->Port();
  TcpRelay relay([=](int index) { return index == 0 ? goodPort : badPort; });
  ASSERT_TRUE(relay.Listening());
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord("https://localhost:" + std::to_string(relay.Port()) + "/data/f.bin", "f.bin", 4);
  auto p = Params(id);
  // Retries that would outlast the first connection's whole file: only a
  // failure without retries ends the download before it.
  p->retryCount = 1000;
  p->retryDelayMs = 100;
  ASSERT_TRUE(service_->AddDownload(id, 5, std::move(p)));
  ASSERT_EQ(kStatusFailed, WaitEnd(id));
  EXPECT_EQ(kReasonCertExpired, Record(id).ErrorReason);
  EXPECT_FALSE(FileExists(Downloads() + "/f.bin"));
  // Each later connection met the refused certificate once and was not tried
  // again; none of them sent a request past it.
  EXPECT_LE(relay.Connections(), 4);
  EXPECT_EQ(std::string::npos, bad->AccessLog().find("GET ")) << bad->AccessLog();
}

TEST_F(HttpsTest, EveryRequestCarriesTheReferrerAsItsOneLine) {
  // The server answers only requests that name the page; the stored referrer
  // tries to add a header line of its own, which must not reach the server.
  std::string why;
  auto nginx = StartTls(good_,
                        "    location /ref/ { limit_rate 2m;\n"
                        "      if ($http_referer != \"https://page.test/list?id=1X-Extra: 1\") { return 403; }\n"
                        "      if ($http_x_extra) { return 400; } }\n",
                        why);
  ZV_REQUIRE_SERVER(nginx, why);
  const std::string body = RandomBytes(2 * 1024 * 1024 + 99, 163);
  nginx->WriteFile("ref/f.bin", body);
  ASSERT_TRUE(service_->Startup());
  DownloadRecord r;
  r.URLorg = r.URL = nginx->Url("/ref/f.bin");
  r.FileName = Downloads() + "/f.bin";
  r.Status = kStatusManual;
  r.SplitDownloadNum = 3;
  r.Referrer = "https://page.test/list?id=1\r\nX-Extra: 1";
  uint32_t id = 0;
  ASSERT_EQ(0, store_.Add(r, id));
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id)) << Record(id).ErrorReason << nginx->AccessLog();
  EXPECT_EQ(body, ReadFileText(Downloads() + "/f.bin"));
  // Several requests, each let through by the referrer alone.
  const std::string log = nginx->AccessLog();
  EXPECT_GE(Connections(log, " 206 .") + Connections(log, " 206 r"), 2u) << log;
  EXPECT_EQ(std::string::npos, log.find(" 403 ")) << log;
}

TEST_F(HttpsTest, StopEndsAStalledHandshakeAndAStalledAnswerAtOnce) {
  // A listener that never accepts: the connection is made, the handshake
  // never answered.
  FakeListener silent;
  // A TLS server whose answer never comes: nginx waits for an upstream that
  // holds every connection without a word.
  FakeListener upstream;
  std::string why;
  auto nginx = StartTls(good_,
                        "    location /stall/ { proxy_pass http://127.0.0.1:" + std::to_string(upstream.Port()) +
                            "; proxy_read_timeout 300s; }\n",
                        why);
  ZV_REQUIRE_SERVER(nginx, why);
  ASSERT_TRUE(service_->Startup());
  const std::string urls[] = {"https://localhost:" + std::to_string(silent.Port()) + "/f.bin",
                              nginx->Url("/stall/f.bin")};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    const uint32_t id = AddRecord(url, "f.bin");
    auto p = Params(id);
    p->answerTimeout = 600;  // only the stop can end the wait in time
    ASSERT_TRUE(service_->AddDownload(id, 5, std::move(p)));
    ASSERT_TRUE(WaitUntil([&] { return Record(id).Status == kStatusConnecting; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(CDownloadService::kActive, service_->StateOf(id));
    ASSERT_TRUE(service_->StopDownloadingJob(id));
    EXPECT_EQ(kStatusStopped, WaitEnd(id, 10000));
  }
}

TEST_F(HttpsTest, ServerDroppingTheHandshakeIsRetriedAsAConnectionFailure) {
  FakeTcpServer dropper([](FakeConn& c) {
    c.ReadExact(5);  // the start of the client's hello
    c.Close();
  });
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord("https://localhost:" + std::to_string(dropper.Port()) + "/f.bin", "f.bin");
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusFailed, WaitEnd(id));
  EXPECT_EQ(kReasonRetriesConnect, Record(id).ErrorReason);
  // The first attempt and the retries of the retry count.
  EXPECT_GE(dropper.Connections(), 2);
  EXPECT_FALSE(FileExists(Downloads() + "/f.bin"));
}

TEST_F(HttpsTest, RedirectsFromHttpToHttpsAndBack) {
  const std::string go = "    location = /go { return 302 $arg_to; }\n";
  std::string why;
  NginxServer::Options plainOptions;
  plainOptions.extraLocations = go;
  auto plain = NginxServer::Start(why, plainOptions);
  ZV_REQUIRE_SERVER(plain, why);
  auto secure = StartTls(good_, go, why);
  ZV_REQUIRE_SERVER(secure, why);
  const std::string body = RandomBytes(1024 * 1024 + 5, 149);
  plain->WriteFile("data/final.bin", body);
  ASSERT_TRUE(service_->Startup());
  const std::string url = plain->Url("/go?to=" + secure->Url("/go?to=" + plain->Url("/data/final.bin")));
  const uint32_t id = AddRecord(url, "go", 2);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id)) << Record(id).ErrorReason;
  EXPECT_EQ(Downloads() + "/final.bin", Record(id).FileName);
  EXPECT_EQ(body, ReadFileText(Downloads() + "/final.bin"));
  EXPECT_NE(std::string::npos, secure->AccessLog().find("GET /go?to=http://127.0.0.1:")) << secure->AccessLog();
}

TEST_F(HttpsTest, ZvgetFetchesOverHttpsAndSaysWhyACertificateIsRefused) {
  const std::string zvget = std::string(ZV_BUILD_DIR) + "/tools/zvget/zvget";
  std::string why;
  auto nginx = StartTls(good_, "", why);
  ZV_REQUIRE_SERVER(nginx, why);
  CertFiles self;
  ASSERT_TRUE(TestCa::SelfSigned(CertSpec{}, pki_ + "/self", self, why)) << why;
  auto stranger = StartTls(self, "", why);
  ZV_REQUIRE_SERVER(stranger, why);
  const std::string body = RandomBytes(2 * 1024 * 1024 + 3, 151);
  nginx->WriteFile("z.bin", body);
  stranger->WriteFile("z.bin", body);
  const std::string out = dir_.Path() + "/zvget-out";
  MakeFolder(out);
  ProgramResult r = RunProgram({zvget, "-n", "4", "-d", out, nginx->Url("/z.bin")});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(body, ReadFileText(out + "/z.bin"));
  r = RunProgram({zvget, "-d", out, "-o", "refused.bin", stranger->Url("/z.bin")});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos,
            r.out.find("failed: " + stranger->Url("/z.bin") + ": the server's certificate is self-signed"))
      << r.out << r.err;
  EXPECT_FALSE(FileExists(out + "/refused.bin"));
}

}  // namespace
}  // namespace zvtest
