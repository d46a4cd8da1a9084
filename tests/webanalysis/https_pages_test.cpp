// Pages fetched over https from nginx with a certificate of a test authority
// made for this run: a harvested page keeps its https links, and the video
// page analysis takes https watch pages.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "protocols/TcpSocket.h"
#include "tests/support/RealServers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "webanalysis/LinkHarvester.h"
#include "webanalysis/PageFetch.h"
#include "webanalysis/VideoPage.h"

namespace {

// Both tests run against a private nginx that serves TLS with a certificate issued in SetUp. A
// failed ASSERT there ends SetUp and gtest then skips the test body, so the tests may use nginx_
// without checking it.
class HttpsPages : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ca_ = zvtest::TestCa::Make(dir_.Path() + "/ca", why);
    ASSERT_TRUE(ca_) << why;
    zvtest::CertFiles cert;
    ASSERT_TRUE(ca_->Issue(zvtest::CertSpec{}, dir_.Path() + "/server", cert, why)) << why;
    // The page code runs inside this process and is given no authority of its own, so the test
    // authority is made known through OpenSSL's environment variable. It applies to the whole
    // process, which is why TearDown removes it again.
    setenv("SSL_CERT_FILE", ca_->CertPath().c_str(), 1);
    zvtest::NginxServer::Options o;
    o.tlsCertificate = cert.certificate;
    o.tlsKey = cert.key;
    nginx_ = zvtest::NginxServer::Start(why, o);
    ZV_REQUIRE_SERVER(nginx_, why);
  }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  // Members are destroyed in reverse order: nginx_ goes first and dir_ last, so the directory with
  // the certificate and key outlives the server that was started with them.
  zvtest::TempDir dir_;
  std::unique_ptr<zvtest::TestCa> ca_;
  std::unique_ptr<zvtest::NginxServer> nginx_;
};

}  // namespace

TEST_F(HttpsPages, HarvestedPageKeepsItsHttpsLinks) {
  // Of the four link forms, "//cdn.example/b.zip" names no scheme and must take the page's own,
  // giving https. The full http link must stay http.
  nginx_->WriteFile("site/index.html",
                    "<a href=\"/files/a.zip\">a</a><a href=\"//cdn.example/b.zip\">b</a>"
                    "<a href=\"http://plain.example/c.zip\">c</a><a href=\"https://other.example/d.zip\">d</a>");
  harvest::CLinkHarvester h;
  harvest::HarvestRequest req;
  req.pageAddress = nginx_->Url("/site/index.html");
  harvest::HarvestResult res;
  ASSERT_EQ(h.Run(req, res), harvest::kHarvestDone);
  std::vector<std::string> addresses;
  for (const auto& i : res.items) addresses.push_back(i.address);
  EXPECT_EQ(addresses, (std::vector<std::string>{nginx_->Url("/files/a.zip"), "https://cdn.example/b.zip",
                                                 "http://plain.example/c.zip", "https://other.example/d.zip"}));
}

TEST_F(HttpsPages, WatchPageOverHttps) {
  // IsYouTubeWatchUrl also rewrites its argument in place: "watch#v=Abc" becomes "watch?v=Abc", so
  // it needs a modifiable string.
  std::string url = "https://www.youtube.com/watch#v=Abc";
  EXPECT_TRUE(webanalysis::IsYouTubeWatchUrl(url));
  EXPECT_EQ(url, "https://www.youtube.com/watch?v=Abc");
  std::string host, path;
  bool secure = false;
  ASSERT_EQ(webanalysis::SplitPageUrl("https://www.youtube.com/watch?v=Abc", host, path, &secure), 1);
  EXPECT_TRUE(secure);
  EXPECT_EQ(host, "www.youtube.com");
  EXPECT_EQ(path, "/watch?v=Abc");

  const std::string page = "<html><title>A clip</title>watch page text</html>";
  // The query is not part of the file name, so a request for /watch?v=Abc is answered from the
  // file "watch".
  nginx_->WriteFile("watch", page);
  protocols::TcpSocket socket;
  std::atomic<bool> cancelled{false};
  std::string text;
  ASSERT_EQ(1, webanalysis::FetchVideoPage(socket, nginx_->Url("/watch?v=Abc"), protocols::ProxySettings(), "",
                                           cancelled, text));
  EXPECT_EQ(page, text);
}
