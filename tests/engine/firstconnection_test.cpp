// How the first connection of a download reacts to each kind of answer:
// the error reasons, redirects, credentials and server-named files.
#include <gtest/gtest.h>

#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/FakeVideoSite.h"
#include "webanalysis/HtmlPeeker.h"

namespace zvtest {
namespace {

class FirstConnectionTest : public EngineFixture {};

struct ReasonCase {
  const char* name;
  std::string status;  // empty: a scripted answer below
  std::string rawAnswer;
  uint32_t reason;
};

TEST_F(FirstConnectionTest, EachFailureEndsWithItsReason) {
  const std::vector<ReasonCase> cases = {
      {"not found", "404 Not Found", "", kReasonNotFound},
      {"server error", "500 Internal Server Error", "", kReasonNotFound},
      {"other client error", "403 Forbidden", "", kReasonNotFound},
      {"credentials wanted", "401 Unauthorized", "", kReasonAuth},
      {"proxy credentials wanted", "407 Proxy Authentication Required", "", kReasonProxyAuth},
      {"unclassified answer", "", "HTTP/1.1 600 Odd\r\nContent-Length: 0\r\n\r\n", kReasonRetriesSend},
      {"more than 2^63 - 1 bytes", "", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n",
       kReasonNotFound},
  };
  ASSERT_TRUE(service_->Startup());
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<RangeServer> ranged;
    std::unique_ptr<FakeTcpServer> raw;
    std::string url;
    if (!c.status.empty()) {
      RangeServerOptions o;
      o.status = c.status;
      ranged = std::make_unique<RangeServer>("", o);
      url = ranged->Url(std::string("/") + std::to_string(&c - cases.data()));
    } else {
      const std::string answer = c.rawAnswer;
      raw = std::make_unique<FakeTcpServer>([answer](FakeConn& conn) {
        conn.ReadUntil("\r\n\r\n");
        conn.Send(answer);
        conn.Close();
      });
      url = "http://127.0.0.1:" + std::to_string(raw->Port()) + "/x" + std::to_string(&c - cases.data());
    }
    const uint32_t id = AddRecord(url, "f.bin");
    ASSERT_TRUE(Start(id));
    ASSERT_EQ(kStatusFailed, WaitEnd(id));
    EXPECT_EQ(c.reason, Record(id).ErrorReason);
    EXPECT_FALSE(FileExists(Downloads() + "/f.bin"));
  }
}

TEST_F(FirstConnectionTest, UnreachableServerFailsAfterTheRetryCount) {
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/f.bin", "f.bin");
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusFailed, WaitEnd(id));
  EXPECT_EQ(kReasonRetriesConnect, Record(id).ErrorReason);
}

TEST_F(FirstConnectionTest, RetryForeverGoesOnUntilStopped) {
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/f.bin", "f.bin");
  auto p = Params(id);
  p->retryForever = 1;
  ASSERT_TRUE(service_->AddDownload(id, 5, std::move(p)));
  // Far more attempts than the retry count of 3 pass without an end.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(CDownloadService::kActive, service_->StateOf(id));
  ASSERT_TRUE(service_->StopDownloadingJob(id));
  EXPECT_EQ(kStatusStopped, WaitEnd(id, 10000));
}

TEST_F(FirstConnectionTest, RedirectChainEndsAtTheLastLocationAndNamesTheFile) {
  const std::string body = RandomBytes(200000, 21);
  RangeServer final(body, {});
  RangeServerOptions hop2;
  hop2.status = "302 Found";
  hop2.extraHeaders = "Location: " + final.Url("/final.bin") + "\r\n";
  RangeServer second("", hop2);
  RangeServerOptions hop1;
  hop1.status = "301 Moved Permanently";
  hop1.extraHeaders = "Location: " + second.Url("/second") + "\r\n";
  RangeServer first("", hop1);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(first.Url("/start"), "start", 2);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(Downloads() + "/final.bin", Record(id).FileName);
  EXPECT_EQ(body, ReadFileText(Downloads() + "/final.bin"));
}

TEST_F(FirstConnectionTest, RedirectLoopEndsWithReasonOne) {
  // The server sends every request back to itself.
  FakeTcpServer self([&](FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
    c.Close();
  });
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord("http://127.0.0.1:" + std::to_string(self.Port()) + "/loop", "loop");
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusFailed, WaitEnd(id));
  EXPECT_EQ(kReasonNotFound, Record(id).ErrorReason);
  EXPECT_LE(self.Connections(), 25);
}

TEST_F(FirstConnectionTest, RedirectToAnUnsupportedSchemeFailsWithItsReason) {
  RangeServerOptions o;
  o.status = "302 Found";
  o.extraHeaders = "Location: gopher://127.0.0.1/secure.bin\r\n";
  RangeServer server("", o);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url("/plain.bin"), "plain.bin");
  ASSERT_TRUE(Start(id));
  // Not "stopped": running it again would only end the same way.
  EXPECT_EQ(kStatusFailed, WaitEnd(id));
  EXPECT_EQ(kReasonUnsupportedAddress, Record(id).ErrorReason);
}

TEST_F(FirstConnectionTest, ServerNamedFileReplacesTheName) {
  const std::string body = RandomBytes(50000, 23);
  RangeServerOptions o;
  o.extraHeaders = "Content-Disposition: attachment; filename=\"report.pdf\"\r\n";
  RangeServer server(body, o);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url("/get?id=1"), "get", 2);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(Downloads() + "/report.pdf", Record(id).FileName);
  EXPECT_EQ(body, ReadFileText(Downloads() + "/report.pdf"));
}

TEST_F(FirstConnectionTest, PageAddressLeadsToTheVideoItCarries) {
  const std::string video = RandomBytes(120000, 37);
  RangeServer videoServer(video, {});
  const std::string html = WatchPage("Clip One", "22|" + videoServer.Url("/stream?id=3"));
  // Our download requests end their lines in CR LF, the page analysis' in LF.
  FakeTcpServer site([&](FakeConn& c) {
    for (;;) {
      const std::string line = c.ReadUntil("\n");
      if (line.empty()) return;
      if (line == "\n" || line == "\r\n") break;
    }
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(html.size()) + "\r\n\r\n" + html);
  });
  // The page analysis fetches pages on the site's usual port, so it reaches
  // ours through its proxy setting.
  protocols::ProxySettings proxy;
  proxy.httpEnabled = 1;
  proxy.httpHost = "127.0.0.1";
  proxy.httpPort = site.Port();
  webanalysis::SetPeekerProxySettings(proxy);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord("http://127.0.0.1:" + std::to_string(site.Port()) + "/clip.html", "clip.html", 2);
  ASSERT_TRUE(Start(id));
  const int32_t status = WaitEnd(id);
  webanalysis::SetPeekerProxySettings(protocols::ProxySettings());
  ASSERT_EQ(kStatusCompleted, status) << Record(id).ErrorReason;
  const DownloadRecord r = Record(id);
  EXPECT_EQ(Downloads() + "/[YOUTUBE-HD]-Clip_One.mp4", r.FileName);
  EXPECT_TRUE(video == ReadFileText(r.FileName));
}

// Answers 401 until the request carries the expected Basic credentials.
class AuthServer {
 public:
  explicit AuthServer(std::string body)
      : body_(std::move(body)), server_([this](FakeConn& c) {
          const std::string head = c.ReadUntil("\r\n\r\n");
          // "zv:secret" in Base64.
          if (head.find("Authorization: Basic enY6c2VjcmV0") == std::string::npos) {
            c.Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
            return;
          }
          c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n" + body_);
        }) {}
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.Port()) + "/private.bin"; }

 private:
  std::string body_;
  FakeTcpServer server_;
};

TEST_F(FirstConnectionTest, CredentialsFromTheUserAreUsedAndStored) {
  const std::string body = RandomBytes(30000, 29);
  AuthServer server(body);
  std::string askedSite;
  env_.askCredentials = [&](CredentialsRequest& q) {
    askedSite = q.site;
    q.userName = "zv";
    q.password = "secret";
    return 1;
  };
  service_ = std::make_unique<CDownloadService>(env_);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url(), "private.bin");
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(body, ReadFileText(Downloads() + "/private.bin"));
  EXPECT_EQ(server.Url().substr(0, server.Url().rfind('/') + 1), askedSite);
  EXPECT_EQ("zv", Record(id).UserName);
  EXPECT_EQ("secret", Record(id).Passwd);
}

TEST_F(FirstConnectionTest, StoredAccountIsTakenWithoutAsking) {
  const std::string body = RandomBytes(30000, 31);
  AuthServer server(body);
  int asked = 0;
  env_.askCredentials = [&](CredentialsRequest&) { return ++asked, 0; };
  env_.siteAccount = [](const std::string&, std::string& u, std::string& p) {
    u = "zv";
    p = "secret";
    return 1;
  };
  service_ = std::make_unique<CDownloadService>(env_);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url(), "private.bin");
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(0, asked);
}

TEST_F(FirstConnectionTest, WrongStoredAccountDoesNotLoop) {
  AuthServer server("x");
  env_.siteAccount = [](const std::string&, std::string& u, std::string& p) {
    u = "zv";
    p = "wrong";
    return 1;
  };
  service_ = std::make_unique<CDownloadService>(env_);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url(), "private.bin");
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusFailed, WaitEnd(id));
  EXPECT_EQ(kReasonAuth, Record(id).ErrorReason);
}

}  // namespace
}  // namespace zvtest
