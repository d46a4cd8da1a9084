// Hostile servers: a login, cookie or extra header given for one site never
// reaches another site a redirect leads to (another host, port or scheme), and
// names a server chooses never make hidden files, carry control characters or
// exceed what the file system takes.
#include <gtest/gtest.h>

#include "engine/EngineEnvironment.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/FakeFtpServer.h"

namespace zvtest {
namespace {

const std::string kBody = RandomBytes(20000, 31);

std::string Ok(const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody.size()) + "\r\n" + extra + "\r\n" + kBody;
}

// Answers one request per connection with answer(head).
class Scripted {
 public:
  explicit Scripted(std::function<std::string(const std::string&)> answer)
      : answer_(std::move(answer)), server_([this](FakeConn& c) {
          const std::string head = c.ReadUntil("\r\n\r\n");
          if (!head.empty()) c.Send(answer_(head));
        }) {}
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.Port()) + path; }
  std::string AllReceived() const {
    std::string all;
    for (int i = 0; i < server_.Connections(); ++i) all += server_.Transcript(static_cast<size_t>(i));
    return all;
  }

 private:
  std::function<std::string(const std::string&)> answer_;
  FakeTcpServer server_;
};

class HostileTest : public EngineFixture {
 protected:
  uint32_t AddWithLogin(const std::string& url, const std::string& name) {
    DownloadRecord r;
    r.URLorg = r.URL = url;
    r.FileName = Downloads() + "/" + name;
    r.Status = kStatusManual;
    r.UserName = "siteuser";
    r.Passwd = "sitepass";
    r.Cookie = "session=secret";
    uint32_t id = 0;
    EXPECT_EQ(0, store_.Add(r, id));
    return id;
  }
  std::string accountSite_;  // the site the stored account is for
};

TEST_F(HostileTest, LoginAndCookieStayWithTheSiteTheyWereGivenFor) {
  // Stored accounts, looked up by site.
  env_.siteAccount = [this](const std::string& site, std::string& user, std::string& pass) {
    if (site != accountSite_) return 0;
    user = "other";
    pass = "otherpass";
    return 1;
  };
  service_ = std::make_unique<CDownloadService>(env_);
  ASSERT_TRUE(service_->Startup());
  Scripted other([](const std::string&) { return Ok(); });
  FakeFtpScript script;
  script.content = kBody;
  script.fileName = "f.bin";
  FakeFtpServer ftp(script);
  const std::string siteLogin = "Authorization: Basic c2l0ZXVzZXI6c2l0ZXBhc3M=";  // siteuser:sitepass
  const std::string otherLogin = "Authorization: Basic b3RoZXI6b3RoZXJwYXNz";     // other:otherpass

  struct Case {
    std::string target;  // where the first server redirects to
    bool sameSite;
    bool otherHasAccount;
  };
  const std::string otherSite = other.Url("/");
  for (const Case& c : {Case{"/same/f.bin", true, false}, Case{other.Url("/f.bin"), false, false},
                        Case{other.Url("/f.bin"), false, true}, Case{ftp.Url("/pub/f.bin"), false, false}}) {
    SCOPED_TRACE(c.target + (c.otherHasAccount ? " (stored account)" : ""));
    accountSite_ = c.otherHasAccount ? otherSite : std::string();
    const std::string before = other.AllReceived();
    Scripted first([&](const std::string& head) {
      if (head.find("GET /same/") == 0) return Ok();
      return "HTTP/1.1 302 Found\r\nLocation: " + c.target + "\r\nContent-Length: 0\r\n\r\n";
    });
    const uint32_t id = AddWithLogin(first.Url("/start.bin"), "f.bin");
    ASSERT_TRUE(Start(id));
    ASSERT_EQ(kStatusCompleted, WaitEnd(id)) << Record(id).ErrorReason;
    EXPECT_EQ(kBody, ReadFileText(Record(id).FileName));
    DeleteFile(Record(id).FileName);
    const std::string firstGot = first.AllReceived();
    EXPECT_NE(std::string::npos, firstGot.find(siteLogin)) << firstGot;
    EXPECT_NE(std::string::npos, firstGot.find("Cookie: session=secret")) << firstGot;
    if (c.sameSite) {
      // Within the site the login goes along: the first request and the one after the redirect.
      EXPECT_NE(firstGot.find(siteLogin), firstGot.rfind(siteLogin)) << firstGot;
      continue;
    }
    if (c.target.rfind("ftp:", 0) == 0) {
      const auto commands = ftp.Commands();
      EXPECT_EQ(commands.end(), std::find(commands.begin(), commands.end(), "USER siteuser"));
      EXPECT_EQ(commands.end(), std::find(commands.begin(), commands.end(), "PASS sitepass"));
      EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "USER anonymous"));
      continue;
    }
    const std::string otherGot = other.AllReceived().substr(before.size());
    EXPECT_EQ(std::string::npos, otherGot.find(siteLogin)) << otherGot;
    EXPECT_EQ(std::string::npos, otherGot.find("session=secret")) << otherGot;
    EXPECT_EQ(c.otherHasAccount, otherGot.find(otherLogin) != std::string::npos) << otherGot;
  }
}

TEST_F(HostileTest, NamesChosenByTheServerArePlainVisibleAndShortEnough) {
  ASSERT_TRUE(service_->Startup());
  const std::string longName = std::string(300, 'n') + ".bin";
  struct Case {
    std::string disposition;  // "" : the name comes from a redirect's address
    std::string location;
    std::string saved;
  };
  const Case cases[] = {
      {"attachment; filename=\".bash_profile\"", "", "_bash_profile"},
      {"attachment; filename=\"\x1b]0;owned\x07 x\tname.bin\"", "", "]0;owned xname.bin"},
      {"attachment; filename=\"" + longName + "\"", "", std::string(236, 'n') + ".bin"},
      {"", "/.bashrc", "_bashrc"},
      {"", "/a%09b%1B.bin", "ab.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    Scripted server([&](const std::string& head) {
      if (!c.location.empty() && head.find("GET /start") == 0)
        return "HTTP/1.1 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n";
      return Ok(c.disposition.empty() ? "" : "Content-Disposition: " + c.disposition + "\r\n");
    });
    const uint32_t id = AddRecord(server.Url("/start"), "start");
    ASSERT_TRUE(Start(id));
    ASSERT_EQ(kStatusCompleted, WaitEnd(id)) << Record(id).ErrorReason;
    EXPECT_EQ(Downloads() + "/" + c.saved, Record(id).FileName);
    EXPECT_EQ(kBody, ReadFileText(Downloads() + "/" + c.saved));
  }
}

}  // namespace
}  // namespace zvtest
