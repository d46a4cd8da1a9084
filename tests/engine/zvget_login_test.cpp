// A login written into the address: zvget takes it out, logs in with it (HTTP
// Basic and FTP USER/PASS), and no printed line or list line shows the password.
#include <gtest/gtest.h>

#include "downloadlist/DownloadListStore.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ZvgetFixture.h"

namespace zvtest {
namespace {

// "zv user" / "p@ss:w", written into addresses with "%20", "%40" and "%3A".
const std::string kLogin = "zv%20user:p%40ss%3Aw@";
const std::string kPassword = "p@ss:w";
const std::string kBasic = "Authorization: Basic enYgdXNlcjpwQHNzOnc=\r\n";

class ZvgetLoginTest : public ZvgetFixture {
 protected:
  static void ExpectNoPassword(const ProgramResult& r) {
    for (const std::string& secret : {kPassword, std::string("p%40ss")}) {
      EXPECT_EQ(std::string::npos, r.out.find(secret)) << r.out;
      EXPECT_EQ(std::string::npos, r.err.find(secret)) << r.err;
    }
  }
};

// Answers 200 only to the right Basic login, 401 to anything else.
void ServeWithLogin(FakeConn& c, const std::string& body) {
  const std::string head = c.ReadUntil("\r\n\r\n");
  if (head.find(kBasic) == std::string::npos) {
    c.Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"zv\"\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST_F(ZvgetLoginTest, HttpLoginFromTheAddressIsSentAndNeverShown) {
  const std::string body = RandomBytes(30000, 7);
  FakeTcpServer server([&](FakeConn& c) { ServeWithLogin(c, body); });
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.Port()) + "/secret.bin";
  const std::string withLogin = "http://" + kLogin + plain.substr(7);
  ProgramResult r = RunProgram({kZvget, "-d", Out(), withLogin});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(body, ReadFileText(Out() + "/secret.bin"));
  ExpectNoPassword(r);
  EXPECT_NE(std::string::npos, server.Transcript(0).find("GET /secret.bin HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, server.Transcript(0).find(kBasic));
  r = RunProgram({kZvget, "--list"});
  EXPECT_NE(std::string::npos, r.out.find(plain)) << r.out;
  ExpectNoPassword(r);

  // A wrong password fails with the server's reason, still without showing it.
  const std::string wrong = "http://zv%20user:n0t-" + kPassword + "@" + plain.substr(7, plain.size() - 7 - 10) +
                            "other.bin";
  r = RunProgram({kZvget, "-d", Out(), wrong});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("wants a user name and password")) << r.out;
  ExpectNoPassword(r);
  EXPECT_EQ(std::string::npos, r.out.find("n0t-")) << r.out;
}

TEST_F(ZvgetLoginTest, FtpLogsInAsTheUserOfTheAddress) {
  FakeFtpScript script;
  script.content = RandomBytes(20000, 9);
  script.fileName = "f.bin";
  FakeFtpServer ftp(script);
  const ProgramResult r = RunProgram({kZvget, "-d", Out(), "ftp://" + kLogin + ftp.Url("/pub/f.bin").substr(6)});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(script.content, ReadFileText(Out() + "/f.bin"));
  ExpectNoPassword(r);
  const auto commands = ftp.Commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ("USER zv user", commands[0]);
  EXPECT_EQ("PASS " + kPassword, commands[1]);
  for (const auto& c : commands) EXPECT_EQ(std::string::npos, c.find("anonymous")) << c;
}

// The reason zvget prints is the one its list shows later, in another run; a
// redirect to an address of a kind that cannot be fetched says which can.
TEST_F(ZvgetLoginTest, ListShowsTheReasonThatWasPrinted) {
  FakeTcpServer server([](FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send("HTTP/1.1 301 Moved Permanently\r\nLocation: gopher://127.0.0.1/x.bin\r\nContent-Length: 0\r\n\r\n");
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/x.bin";
  ProgramResult r = RunProgram({kZvget, "-d", Out(), url});
  EXPECT_EQ(1, r.exitCode);
  const std::string reason = "https:// is not supported)";
  EXPECT_NE(std::string::npos, r.out.find("failed: " + url + ": ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(reason)) << r.out;
  r = RunProgram({kZvget, "--list"});
  EXPECT_NE(std::string::npos, r.out.find(reason + ")")) << r.out;
}

}  // namespace
}  // namespace zvtest
