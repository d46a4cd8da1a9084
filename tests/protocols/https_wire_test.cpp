// The https client on the wire: nginx with a certificate of a test authority
// made for this run, tinyproxy's CONNECT tunnel with and without its login,
// and aborts from another thread while the TLS socket waits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <random>
#include <thread>

#include "protocols/Http.h"
#include "protocols/TcpSocket.h"
#include "tests/support/FakeServer.h"
#include "tests/support/RealServers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

using namespace protocols;

namespace {

// Downloads over TLS from a local nginx and compares what arrives with seeded random bytes that
// the fixture wrote into the server's tree. The fixture first makes an authority and a server
// certificate, then names that authority in SSL_CERT_FILE, and starts nginx last, so a client
// opened in a test body finds both sides ready. Most tests go through Open and then ReadN on one
// CHTTP; the abort test also drives a bare TcpSocket through its handshake. The fixed seed makes a
// mismatch repeatable.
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

// On success code is the number of bytes still to come, so start 1000 in a 500000-byte file gives
// 499000; otherwise it is one of the kResult values. Both share one field, so a test must check
// code before it reads.
Result Open(CHTTP& p, const std::string& url, uint32_t start = 0, const ProxySettings& proxy = ProxySettings()) {
  Result r;
  r.code = p.Open(r.canBeResumed, r.serverSupportsResume, proxy, url, start, 0, "", "", 60, r.location, r.fileName,
                  r.length, "", "");
  return r;
}

// Asks for at most 65536 bytes at a time and treats a short read as a failure. For 499000 bytes
// that is seven full pieces and one of 40248. A failure returns a text with the offset reached,
// which cannot equal the expected data, so the caller's comparison fails and shows where.
std::string ReadN(CHTTP& p, uint32_t n) {
  std::string s(n, '\0');
  uint32_t done = 0;
  while (done < n) {
    uint32_t piece = std::min<uint32_t>(n - done, 65536);
    if (p.Read(s.data() + done, piece, 60) != piece) return "<read failed at " + std::to_string(done) + ">";
    done += piece;
  }
  return s;
}

class Https : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ca_ = zvtest::TestCa::Make(dir_.Path() + "/ca", why);
    ASSERT_TRUE(ca_) << why;
    zvtest::CertFiles cert;
    ASSERT_TRUE(ca_->Issue(zvtest::CertSpec{}, dir_.Path() + "/server", cert, why)) << why;
    // Set before a test body creates its client, so that the certificate signed by the test
    // authority can be verified.
    setenv("SSL_CERT_FILE", ca_->CertPath().c_str(), 1);
    zvtest::NginxServer::Options o;
    o.tlsCertificate = cert.certificate;
    o.tlsKey = cert.key;
    // The long read timeout keeps nginx from answering 504 by itself after its default 60 seconds,
    // so a request under /stall/ stays open until the client gives up.
    o.extraLocations = "    location /stall/ { proxy_pass http://127.0.0.1:" + std::to_string(upstream_.Port()) +
                       "; proxy_read_timeout 300s; }\n";
    nginx_ = zvtest::NginxServer::Start(why, o);
    ZV_REQUIRE_SERVER(nginx_, why);
    data_ = RandomBytes(500000, 17);
    nginx_->WriteFile("files/data.bin", data_);
  }
  // The environment belongs to the whole process, so the variable must not outlast the test. This
  // also runs when SetUp stopped at an assertion, where unsetting an absent variable does no harm.
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  // Declared first and therefore destroyed last: the certificate and key that nginx_ was started
  // with lie in this directory.
  zvtest::TempDir dir_;
  zvtest::FakeListener upstream_;  // accepts nothing: a request sent on to it is never answered
  std::unique_ptr<zvtest::TestCa> ca_;
  std::unique_ptr<zvtest::NginxServer> nginx_;
  std::string data_;
};

}  // namespace

TEST_F(Https, RangeByNameAndByAddress) {
  const std::string port = std::to_string(nginx_->Port());
  // The name goes through SNI and the name check, the address through the
  // certificate's IP entry.
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    // A new client for each host, so the second handshake cannot lean on a connection left from
    // the first.
    CHTTP http;
    Result r = Open(http, "https://" + host + ":" + port + "/files/data.bin", 1000);
    ASSERT_EQ(r.code, 499000) << host;
    EXPECT_EQ(r.serverSupportsResume, 1u);
    EXPECT_EQ(ReadN(http, 499000), data_.substr(1000)) << host;
  }
}

TEST_F(Https, CredentialsAndServerNamedFiles) {
  nginx_->WriteFile("auth/secret.bin", data_.substr(0, 1000));
  CHTTP http;
  uint32_t canBeResumed = 0, supports = 0;
  uint64_t length = 0;
  std::string location, name;
  // The lambda writes into the variables above, so each call overwrites the results of the one
  // before. All three calls use the same client, which must stay usable after a refused login.
  auto open = [&](const std::string& path, const std::string& user, const std::string& password) {
    return http.Open(canBeResumed, supports, ProxySettings(), nginx_->Url(path), 0, 0, user, password, 60, location,
                     name, length, "", "");
  };
  EXPECT_EQ(kResultAuthRequired, open("/auth/secret.bin", "", ""));
  EXPECT_EQ(kResultAuthRequired, open("/auth/secret.bin", "zvuser", "wrong"));
  ASSERT_EQ(1000, open("/auth/secret.bin", "zvuser", "zvpass"));
  EXPECT_EQ(ReadN(http, 1000), data_.substr(0, 1000));
}

TEST_F(Https, TunnelThroughTheProxyWithItsLogin) {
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
  // The proxy wants a login and none is set yet. The refusal must come back as the proxy's own
  // result, distinct from the kResultAuthRequired of a web server.
  EXPECT_EQ(Open(http, nginx_->Url("/files/data.bin"), 0, settings).code, kResultProxyAuthRequired);
  settings.httpLogin = 1;
  settings.httpUserName = "pxuser";
  settings.httpPassword = "pxpass";
  // The same client tries again with the login. Starting at 250000 of 500000 leaves 250000 bytes,
  // and makes nginx log the 206 looked for below.
  Result r = Open(http, nginx_->Url("/files/data.bin"), 250000, settings);
  ASSERT_EQ(r.code, 250000) << proxy->Log();
  EXPECT_EQ(ReadN(http, 250000), data_.substr(250000));
  // The server saw the plain request inside the tunnel, not a proxy request.
  EXPECT_NE(std::string::npos, nginx_->AccessLog().find("GET /files/data.bin HTTP/1.1 206")) << nginx_->AccessLog();
  EXPECT_NE(std::string::npos, proxy->Log().find("CONNECT")) << proxy->Log();
}

TEST_F(Https, AbortEndsAHandshakeAndAReadThatWait) {
  // A handshake nobody answers: a listener that never accepts.
  zvtest::FakeListener silent;
  TcpSocket handshake;
  // Connecting succeeds although nobody accepts, because the kernel completes TCP connections for
  // a listening socket. This assertion stands before the thread starts: returning with a joinable
  // std::thread would terminate the program.
  ASSERT_TRUE(handshake.Connect("127.0.0.1", silent.Port()));
  std::thread stopper([&] {
    // The pause lets StartTls reach its wait, so the abort hits a blocked handshake.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    handshake.Abort();
  });
  // A plain EXPECT, so that a failure still reaches the join below.
  EXPECT_EQ(0, handshake.StartTls("localhost", silent.Port(), -1));
  stopper.join();
  EXPECT_EQ(TlsFailure::kBroken, handshake.TlsFailureReason());
  // The cancelled state is reported as ECANCELED, which tells an abort from a network error.
  EXPECT_EQ(static_cast<uint32_t>(ECANCELED), handshake.LastError());

  // A finished handshake, then an answer that never comes.
  CHTTP http;
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    http.Abort();
  });
  uint32_t canBeResumed = 0, supports = 0;
  uint64_t length = 0;
  std::string location, name;
  // nginx completes the TLS handshake itself and only then forwards the request to upstream_, so
  // the abort lands while the client waits for the response head.
  const int64_t r = http.Open(canBeResumed, supports, ProxySettings(), nginx_->Url("/stall/x"), 0, 0, "", "", -1,
                              location, name, length, "", "");
  aborter.join();
  EXPECT_EQ(kResultConnectFailed, r);
  // The abort leaves its mark on the client after Open has returned.
  EXPECT_TRUE(http.IsBroken());
}
