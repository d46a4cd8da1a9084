// CFTP on the wire against a scripted FTP server: the command sequence, login
// through the three proxy styles, sizes from SIZE or the 150 reply, multi-line
// replies, refusals mapped to result codes, passive and active data connections.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "platform/Diag.h"
#include "protocols/Ftp.h"
#include "tests/support/FakeFtpServer.h"

using namespace protocols;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Inputs of an open that tests change. Left alone they mean offset 0 and an empty login, for which
// the client sends USER anonymous with kAnonymousPassword.
struct FtpOpen {
  ProxySettings proxy;
  uint32_t start = 0;
  std::string user, password;
};

// Passes on what CFTP::Open returns: the size of the whole file when positive, else a result code.
// The size doesn't shrink with the start offset: from byte 7 of 20 it is still 20.
int64_t OpenFtp(CFTP& ftp, const std::string& url, const FtpOpen& a = FtpOpen()) {
  // Both flags start at 9, a value no check below accepts, so an Open that leaves one unset fails
  // the test.
  uint32_t canResume = 9, serverResume = 9;
  uint64_t length = 0;
  std::string location, fileName;
  int64_t r = ftp.Open(canResume, serverResume, a.proxy, url, a.start, 0, a.user, a.password, 120, location, fileName,
                       length, "", "");
  // Expected of failed opens too, even those whose address is refused; only serverResume depends
  // on the outcome.
  EXPECT_EQ(canResume, 1u);
  // Every open restarts with REST: an open that succeeded found the server
  // serving offsets, so further connections may fetch parts.
  EXPECT_EQ(serverResume, r > 0 ? 1u : 0u);
  return r;
}

// A short read comes back as a marker text, so the caller's comparison fails and prints it. The 5
// goes to Read along with the length.
std::string ReadAll(CFTP& ftp, uint32_t n) {
  std::string s(n, '\0');
  if (ftp.Read(s.data(), n, 5) != n) return "<read failed>";
  return s;
}

// Twenty different characters, so a read from a wrong offset shows: offset 7 must begin with '7',
// offset 10 with 'a'. The bare 20s in the tests below are this length.
const std::string kContent = "0123456789abcdefghij";

}  // namespace

// The split has to be done before connecting, as the open fails and the folder and file name are
// still expected to be filled in.
TEST(FtpUrl, SplitsFolderAndFile) {
  // Nothing listens on the port, so the split is seen without a server (and no
  // name is looked up).
  const std::string base = "ftp://127.0.0.1:" + std::to_string(zvtest::FreeLoopbackPort());
  // The second address ends in a blank that must not end up in the file name; the last one has a
  // folder but no file, which leaves the name empty.
  struct Case {
    std::string url, dir, file;
  } cases[] = {{base + "/pub/a.iso", "/pub/", "a.iso"},
               {base + "/pub/a.iso ", "/pub/", "a.iso"},
               {base + "/deep/er/file.bin", "/deep/er/", "file.bin"},
               {base + "/", "/", ""}};
  for (const auto& c : cases) {
    CFTP ftp;
    EXPECT_EQ(OpenFtp(ftp, c.url), kResultConnectFailed) << c.url;
    EXPECT_EQ(ftp.Directory(), c.dir) << c.url;
    EXPECT_EQ(ftp.FileName(), c.file) << c.url;
  }
  // A port above 65535 and an address with no slash after the host give a different code from the
  // refused connections above.
  CFTP ftp;
  EXPECT_EQ(OpenFtp(ftp, "ftp://127.0.0.1:99999/a.iso"), kResultSendFailed);
  EXPECT_EQ(OpenFtp(ftp, "ftp://127.0.0.1"), kResultSendFailed);
}

TEST(FtpWire, PassiveDownloadSendsTheExpectedCommands) {
  zvtest::FakeFtpScript script;
  script.content = kContent;
  zvtest::FakeFtpServer server(script);
  CFTP ftp;
  ASSERT_EQ(OpenFtp(ftp, server.Url("/pub/a.iso")), static_cast<int64_t>(kContent.size()));
  EXPECT_EQ(ReadAll(ftp, 20), kContent);
  EXPECT_EQ(ftp.IsBroken(), 0);
  // ElementsAre wants exactly these commands in this order, so an extra or moved one fails. REST
  // goes out even for offset 0: its reply is how the client learns that the server can serve
  // parts.
  EXPECT_THAT(server.Commands(),
              ElementsAre("USER anonymous", std::string("PASS ") + kAnonymousPassword, "CWD /pub/", "TYPE I",
                          "SIZE a.iso", "TYPE I", "PASV", "REST 0", "RETR a.iso"));
}

TEST(FtpWire, RestartsAtTheRangeStartWithTheUsersLogin) {
  zvtest::FakeFtpScript script;
  script.content = kContent;
  zvtest::FakeFtpServer server(script);
  CFTP ftp;
  FtpOpen a;
  a.start = 7;
  a.user = "bob";
  a.password = "s3cret";
  // The result is the full 20, while only 20 - 7 = 13 bytes are left to read.
  ASSERT_EQ(OpenFtp(ftp, server.Url("/pub/a.iso"), a), 20);
  EXPECT_EQ(ReadAll(ftp, 13), kContent.substr(7));
  auto cmds = server.Commands();
  EXPECT_EQ(cmds[0], "USER bob");
  EXPECT_EQ(cmds[1], "PASS s3cret");
  EXPECT_THAT(cmds, ::testing::Contains("REST 7"));
}

TEST(FtpWire, SizeFromThe150ReplyWhenSizeIsRefused) {
  zvtest::FakeFtpScript script;
  script.content = kContent;
  script.replies["SIZE"] = "550 Could not get file size.";
  // The number in brackets differs from the 20 bytes of content on purpose: 1048576 can only have
  // come from this reply.
  script.retrReply = "150 Opening BINARY mode data connection for A.ISO (1048576 bytes).";
  zvtest::FakeFtpServer server(script);
  CFTP ftp;
  EXPECT_EQ(OpenFtp(ftp, server.Url("/pub/a.iso")), 1048576);
}

// RETR is accepted here, but without a size from either reply the open still fails and leaves the
// connection broken.
TEST(FtpWire, NoSizeAnywhereIsNotFound) {
  zvtest::FakeFtpScript script;
  script.content = kContent;
  script.replies["SIZE"] = "550 Could not get file size.";
  script.retrReply = "150 Here it comes.";
  zvtest::FakeFtpServer server(script);
  CFTP ftp;
  EXPECT_EQ(OpenFtp(ftp, server.Url("/pub/a.iso")), kResultNotFound);
  EXPECT_EQ(ftp.IsBroken(), 1);
}

// "010" must give 10, not the 8 of an octal reading. 4294967296 is 2^32, one more than 32 bits
// hold; 9223372036854775807 is the largest int64_t, and one more must be refused instead of
// wrapping to a negative size.
TEST(FtpWire, SizeIsDecimalAndMustFit) {
  struct Case {
    const char* sizeReply;
    int64_t result;
  } cases[] = {{"213 010", 10},
               {"213 4294967296", 4294967296LL},
               {"213 9223372036854775807", 9223372036854775807LL},
               {"213 9223372036854775808", kResultNotFound}};
  for (const auto& c : cases) {
    zvtest::FakeFtpScript script;
    script.content = kContent;
    script.replies["SIZE"] = c.sizeReply;
    // Has no number in it, so the fallback to this reply can't supply a size and hide a refused
    // SIZE value.
    script.retrReply = "150 Opening data connection.";
    zvtest::FakeFtpServer server(script);
    CFTP ftp;
    EXPECT_EQ(OpenFtp(ftp, server.Url("/a.iso")), c.result) << c.sizeReply;
  }
}

// One way for the server to say no. An empty greeting keeps the script's own; replies maps a
// command word to the answer that replaces the usual one. The name becomes part of the test name,
// so it must be unique and free of blanks and punctuation.
struct RefusalCase {
  const char* name;
  std::string greeting;
  std::map<std::string, std::string> replies;
  int64_t result;
};

class FtpRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FtpRefusals, MapToResultCodes) {
  const RefusalCase& c = GetParam();
  zvtest::FakeFtpScript script;
  script.content = kContent;
  if (!c.greeting.empty()) script.greeting = c.greeting;
  script.replies = c.replies;
  zvtest::FakeFtpServer server(script);
  CFTP ftp;
  EXPECT_EQ(OpenFtp(ftp, server.Url("/pub/a.iso")), c.result);
  EXPECT_EQ(ftp.IsBroken(), 1);
}

// The code depends on the step as well as the reply: 530 to PASS asks for a login, 421 to PASS
// counts as a failed connection, and a reply too short for a three-digit code is a failed send.
// REST needs an intermediate 3xx reply, so even 200 is refused. The PASV address needs both its
// brackets and six numbers.
INSTANTIATE_TEST_SUITE_P(
    All, FtpRefusals,
    ::testing::Values(RefusalCase{"PasswordRefused", "", {{"PASS", "530 Login incorrect."}}, kResultAuthRequired},
                      RefusalCase{"BusyGreeting", "421 Too many connections.", {}, kResultConnectFailed},
                      RefusalCase{"OddGreeting", "120 Wait a bit.", {}, kResultConnectFailed},
                      RefusalCase{"UserRefused", "", {{"USER", "500 No."}}, kResultConnectFailed},
                      RefusalCase{"PassOtherFailure", "", {{"PASS", "421 Bye."}}, kResultConnectFailed},
                      RefusalCase{"ShortReply", "", {{"PASS", "2"}}, kResultSendFailed},
                      RefusalCase{"NoFolder", "", {{"CWD", "550 Failed to change directory."}}, kResultNotFound},
                      RefusalCase{"TypeRefused", "", {{"TYPE", "504 No."}}, kResultSendFailed},
                      RefusalCase{"PasvRefused", "", {{"PASV", "502 No passive."}}, kResultSendFailed},
                      RefusalCase{"PasvWithoutAddress", "", {{"PASV", "227 Entering Passive Mode 127,0,0,1,1,1"}},
                                  kResultSendFailed},
                      RefusalCase{"PasvWithFiveNumbers", "", {{"PASV", "227 Entering (127,0,0,1,1)"}}, kResultSendFailed},
                      RefusalCase{"RestRefused", "", {{"REST", "502 REST not implemented."}}, kResultSendFailed},
                      RefusalCase{"RestNotIntermediate", "", {{"REST", "200 OK."}}, kResultSendFailed}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST(FtpWire, RetrRefusedIsNotFound) {
  // The server refuses after the data connection was made.
  zvtest::FakeFtpScript script;
  script.content = kContent;
  script.retrReply = "550 Failed to open file.";
  zvtest::FakeFtpServer server(script);
  CFTP ftp;
  EXPECT_EQ(OpenFtp(ftp, server.Url("/pub/a.iso")), kResultNotFound);
}

TEST(FtpWire, MultiLineRepliesAreReadWhole) {
  zvtest::FakeFtpScript script;
  script.content = kContent;
  // Only a line starting with the code and a blank ends the reply, so "220-" lines and the
  // indented 220 must be read past. Stopping early would leave lines behind to be taken for the
  // answer to the next command.
  script.greeting = "220-Welcome to the archive\r\n220-Second line\r\n   220 not the end (indented)\r\n220 Ready";
  script.replies["CWD"] = "250-Directory changed\r\n250-It has files\r\n250 Done";
  zvtest::FakeFtpServer server(script);
  CFTP ftp;
  ASSERT_EQ(OpenFtp(ftp, server.Url("/pub/a.iso")), 20);
  EXPECT_EQ(ReadAll(ftp, 20), kContent);
}

TEST(FtpWire, ActiveModeSendsPortWithCommas) {
  zvtest::FakeFtpScript script;
  script.content = kContent;
  zvtest::FakeFtpServer server(script);
  CFTP ftp;
  FtpOpen a;
  // Turns passive mode off: the client listens and names its port in PORT, and the server connects
  // back to it.
  a.proxy.pasvMode = 0;
  a.start = 3;
  ASSERT_EQ(OpenFtp(ftp, server.Url("/pub/a.iso"), a), 20);
  EXPECT_EQ(ReadAll(ftp, 17), kContent.substr(3));
  // Stays empty if no PORT was sent; sscanf then doesn't return 2 and the test stops there.
  std::string port;
  for (const auto& c : server.Commands())
    if (c.rfind("PORT ", 0) == 0) port = c;
  unsigned p1 = 0, p2 = 0;
  ASSERT_EQ(std::sscanf(port.c_str(), "PORT 127,0,0,1,%u,%u", &p1, &p2), 2) << port;
  // PORT carries the port as high and low byte: 22,168 would be 22 * 256 + 168 = 5800, the lowest
  // one accepted below.
  const unsigned dataPort = p1 * 256 + p2;
  EXPECT_GE(dataPort, 5800u);
  EXPECT_LE(dataPort, 10799u);
  EXPECT_EQ(server.ActivePortUsed(), dataPort);
  EXPECT_THAT(server.Commands(), ::testing::Contains("REST 3"));
}

// With ftpLogin set, each style first logs in to the proxy itself. Type 3 then puts host and port
// into USER, while types 4 and 5 name the host in OPEN or SITE, without the port, before the
// user's own login.
TEST(FtpWire, ProxyStylesLogInThroughTheProxy) {
  struct Case {
    uint32_t type;
    std::vector<std::string> login;
  };
  // The fake server plays the proxy; the real host is never contacted.
  const std::vector<Case> cases = {
      {3, {"USER pxuser", "PASS pxpass", "USER bob@ftp.example.invalid:2121", "PASS s3cret"}},
      {4, {"USER pxuser", "PASS pxpass", "OPEN ftp.example.invalid", "USER bob", "PASS s3cret"}},
      {5, {"USER pxuser", "PASS pxpass", "SITE ftp.example.invalid", "USER bob", "PASS s3cret"}},
  };
  for (const auto& c : cases) {
    zvtest::FakeFtpScript script;
    script.content = kContent;
    zvtest::FakeFtpServer proxy(script);
    CFTP ftp;
    FtpOpen a;
    a.user = "bob";
    a.password = "s3cret";
    a.proxy.ftpType = c.type;
    a.proxy.ftpHost = "127.0.0.1";
    a.proxy.ftpPort = proxy.Port();
    a.proxy.ftpLogin = 1;
    a.proxy.ftpUserName = "pxuser";
    a.proxy.ftpPassword = "pxpass";
    // Names under .invalid never resolve, so the open can only succeed if the client leaves the
    // host name to the proxy.
    ASSERT_EQ(OpenFtp(ftp, "ftp://ftp.example.invalid:2121/pub/a.iso", a), 20) << c.type;
    EXPECT_EQ(ReadAll(ftp, 20), kContent);
    auto cmds = proxy.Commands();
    ASSERT_GE(cmds.size(), c.login.size());
    EXPECT_EQ(std::vector<std::string>(cmds.begin(), cmds.begin() + static_cast<long>(c.login.size())), c.login)
        << c.type;
    // Once logged in, the session goes on as it does without a proxy.
    EXPECT_EQ(cmds[c.login.size()], "CWD /pub/");
  }
}

// Proxy trouble has codes of its own, apart from those for the server: unreachable, then login
// refused. A proxy that is reached but refuses the host in SITE gives the plain connect failure.
TEST(FtpWire, ProxyFailures) {
  FtpOpen a;
  a.proxy.ftpType = 3;
  a.proxy.ftpHost = "127.0.0.1";
  a.proxy.ftpPort = zvtest::FreeLoopbackPort();
  {
    CFTP ftp;
    EXPECT_EQ(OpenFtp(ftp, "ftp://ftp.example.invalid/a.iso", a), kResultProxyConnectFailed);
  }
  zvtest::FakeFtpScript script;
  script.replies["PASS"] = "530 Proxy login refused.";
  zvtest::FakeFtpServer proxy(script);
  a.proxy.ftpPort = proxy.Port();
  a.proxy.ftpLogin = 1;
  a.proxy.ftpUserName = "pxuser";
  a.proxy.ftpPassword = "wrong";
  CFTP ftp;
  EXPECT_EQ(OpenFtp(ftp, "ftp://ftp.example.invalid/a.iso", a), kResultProxyAuthRequired);
  zvtest::FakeFtpScript refuseSite;
  refuseSite.replies["SITE"] = "500 Unknown host.";
  zvtest::FakeFtpServer proxy5(refuseSite);
  // The settings carry over from the case before, so type, port and login are all set again for
  // the new proxy.
  a.proxy.ftpType = 5;
  a.proxy.ftpPort = proxy5.Port();
  a.proxy.ftpLogin = 0;
  CFTP ftp5;
  EXPECT_EQ(OpenFtp(ftp5, "ftp://ftp.example.invalid/a.iso", a), kResultConnectFailed);
}

TEST(FtpWire, DropMidTransferBreaksTheRead) {
  zvtest::FakeFtpScript script;
  script.content = kContent;
  script.dropAfter = 5;
  zvtest::FakeFtpServer server(script);
  CFTP ftp;
  // The open succeeds, as the connection drops only after 5 of the 20 bytes.
  ASSERT_EQ(OpenFtp(ftp, server.Url("/pub/a.iso")), 20);
  char buf[10];
  // Five bytes were sent, yet a read of 10 reports 0 and not 5: a part of what was asked for
  // doesn't count as read.
  EXPECT_EQ(ftp.Read(buf, 10, 5), 0u);
  EXPECT_EQ(ftp.IsBroken(), 1);
}

// A line break ends an FTP command, so passed on as it is, the rest of the name would reach the
// server as a DELE command of its own.
TEST(FtpWire, LineBreaksInUrlOrLoginSendNothing) {
  zvtest::FakeFtpScript script;
  script.content = kContent;
  zvtest::FakeFtpServer server(script);
  CFTP ftp;
  EXPECT_EQ(OpenFtp(ftp, server.Url("/pub/a.iso\r\nDELE a.iso")), kResultSendFailed);
  FtpOpen a;
  a.user = "bob\r\nDELE x";
  EXPECT_EQ(OpenFtp(ftp, server.Url("/pub/a.iso"), a), kResultSendFailed);
  // Covers both opens: the refusal has to come before even USER is sent.
  EXPECT_TRUE(server.Commands().empty());
}

TEST(FtpWire, PasswordsNeverReachDiagnostics) {
  std::mutex m;
  std::string lines;
  // The sink refers to the two locals above, so it must be taken out before they go. That is why
  // the open is checked with EXPECT: a failing ASSERT would return with the sink still set.
  platform::SetDiagSink([&](std::string_view l) {
    std::lock_guard<std::mutex> lock(m);
    lines += l;
  });
  zvtest::FakeFtpScript script;
  script.replies["PASS"] = "530 Login incorrect.";
  zvtest::FakeFtpServer server(script);
  CFTP ftp;
  FtpOpen a;
  a.user = "bob";
  a.password = "VerySecret9";
  EXPECT_EQ(OpenFtp(ftp, server.Url("/a.iso"), a), kResultAuthRequired);
  platform::SetDiagSink(nullptr);
  EXPECT_THAT(lines, Not(HasSubstr("VerySecret9")));
}

TEST(FtpWire, AbortBreaksAnOpenWaitingForAReply) {
  // Set once the server has read USER, which it never answers, so the aborts start when the open
  // is under way and not before it has connected.
  std::promise<void> userSeen;
  zvtest::FakeTcpServer server([&](zvtest::FakeConn& c) {
    c.Send("220 Hi\r\n");
    c.ReadLine();
    userSeen.set_value();
    // Keeps the connection open from this side, so the open can't end because the server hung up.
    c.WaitPeerClose();
  });
  CFTP ftp;
  // Declared after ftp, so on leaving the test the future waits for its thread before the client
  // object is destroyed.
  auto opener = std::async(std::launch::async, [&] {
    return OpenFtp(ftp, "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/a.iso");
  });
  userSeen.get_future().wait();
  while (opener.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) ftp.Abort();
  EXPECT_LT(opener.get(), 0);
  EXPECT_EQ(ftp.IsBroken(), 1);
}

TEST(FtpWire, PassiveDataGoesToTheControlPeerWhateverTheReplySays) {
  // The reply names another loopback address where nothing listens; the data
  // connection must still reach the server we are talking to.
  zvtest::FakeTcpServer server([&](zvtest::FakeConn& c) {
    c.Send("220 Hi\r\n");
    zvtest::FakeListener data;
    for (;;) {
      std::string line = c.ReadLine();
      if (!c.LastReadOk()) return;
      const std::string verb = line.substr(0, line.find(' '));
      // 230 to USER means logged in already, so this server needs no branch for PASS.
      if (verb == "USER") c.Send("230 OK\r\n");
      else if (verb == "CWD" || verb == "TYPE") c.Send("250 OK\r\n");
      else if (verb == "SIZE") c.Send("213 20\r\n");
      else if (verb == "REST") c.Send("350 OK\r\n");
      else if (verb == "PASV")
        c.Send("227 Entering Passive Mode (127,0,0,2," + std::to_string(data.Port() / 256) + "," +
               std::to_string(data.Port() % 256) + ")\r\n");
      else if (verb == "RETR") {
        // Comes back empty if the client didn't connect here; the 425 then makes the open fail
        // instead of leaving it to wait.
        auto d = data.Accept();
        if (!d) {
          c.Send("425 No data connection\r\n");
          continue;
        }
        // Gives no size, so the 20 expected below comes from the SIZE reply.
        c.Send("150 Here\r\n");
        d->Send(kContent);
        d->Close();
        c.Send("226 Done\r\n");
      } else {
        c.Send("502 No\r\n");
      }
    }
  });
  CFTP ftp;
  ASSERT_EQ(OpenFtp(ftp, "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/a.iso"), 20);
  EXPECT_EQ(ReadAll(ftp, 20), kContent);
}
