// CHTTP on the wire against scripted servers: the exact request, how each kind
// of answer is classified, chunked bodies, time limits and Abort.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Diag.h"
#include "protocols/Http.h"
#include "protocols/UserAgent.h"
#include "tests/support/FakeServer.h"

using namespace protocols;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct Outcome {
  int64_t result = 0;
  uint32_t canBeResumed = 9;
  uint32_t serverSupportsResume = 9;
  uint64_t length = 9;
  std::string location;
  std::string fileName;
};

struct OpenArgs {
  ProxySettings proxy;
  uint64_t start = 0;
  uint64_t end = 0;
  std::string user, password, extra, cookie;
  int timeoutSec = 60;
};

Outcome DoOpen(CHTTP& http, const std::string& url, const OpenArgs& a = OpenArgs()) {
  Outcome o;
  o.result = http.Open(o.canBeResumed, o.serverSupportsResume, a.proxy, url, a.start, a.end, a.user, a.password,
                       a.timeoutSec, o.location, o.fileName, o.length, a.extra, a.cookie);
  return o;
}

std::string Base(const zvtest::FakeTcpServer& s) { return "http://127.0.0.1:" + std::to_string(s.Port()); }

// A server that reads one request and sends answer as it stands, then waits for the client to go.
zvtest::FakeTcpServer::Handler Answer(std::string answer) {
  return [answer](zvtest::FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send(answer);
    c.WaitPeerClose(60000);
  };
}

// The same, then the server closes the connection.
zvtest::FakeTcpServer::Handler AnswerAndClose(std::string answer) {
  return [answer](zvtest::FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send(answer);
  };
}

class DiagCapture {
 public:
  DiagCapture() {
    platform::SetDiagSink([this](std::string_view l) {
      std::lock_guard<std::mutex> lock(m_);
      lines_.emplace_back(l);
    });
  }
  ~DiagCapture() { platform::SetDiagSink(nullptr); }
  std::string All() {
    std::lock_guard<std::mutex> lock(m_);
    std::string s;
    for (auto& l : lines_) s += l;
    return s;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST(HttpWire, SendsTheExactRequestWithPortAndPath) {
  SetUserAgentString("");
  zvtest::FakeTcpServer server(Answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"));
  CHTTP http;
  Outcome o = DoOpen(http, Base(server) + "/dir/file.zip");
  EXPECT_EQ(o.result, 3);
  const std::string port = std::to_string(server.Port());
  EXPECT_EQ(server.Transcript(0),
            "GET /dir/file.zip HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + port + "\r\n"
            "Accept: */*\r\n"
            "Range: bytes=0-\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
            "Pragma: no-cache\r\n"
            "Cache-Control: no-cache\r\n"
            "Connection: Keep-Alive\r\n\r\n");
  char body[3];
  EXPECT_EQ(http.Read(body, 3, 30), 3u);
  EXPECT_EQ(std::string(body, 3), "abc");
  EXPECT_EQ(http.IsBroken(), 0);
}

TEST(HttpWire, NoPathRequestsRootAndUsesTheUserAgentSetting) {
  SetUserAgentString("Zelvo Download Manager 4.0 (test)");
  zvtest::FakeTcpServer server(Answer("HTTP/1.1 200 OK\r\n\r\n"));
  CHTTP http;
  OpenArgs a;
  a.start = 655360;
  a.end = 1048576;
  EXPECT_EQ(DoOpen(http, Base(server), a).result, 0);
  SetUserAgentString("");
  const std::string t = server.Transcript(0);
  EXPECT_THAT(t, ::testing::StartsWith("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"));
  EXPECT_THAT(t, HasSubstr("\r\nRange: bytes=655360-1048576\r\n"));
  EXPECT_THAT(t, HasSubstr("\r\nUser-Agent: Zelvo Download Manager 4.0 (test)\r\n"));
}

TEST(HttpWire, ProxyGetsTheAbsoluteUrlAndItsLogin) {
  zvtest::FakeTcpServer proxy(Answer("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"));
  CHTTP http;
  OpenArgs a;
  a.proxy.httpEnabled = 1;
  a.proxy.httpHost = "127.0.0.1";
  a.proxy.httpPort = proxy.Port();
  a.proxy.httpLogin = 1;
  a.proxy.httpUserName = "proxyuser";
  a.proxy.httpPassword = "proxypass";
  EXPECT_EQ(DoOpen(http, "http://files.example.invalid:8080/pub/a.bin?x=1", a).result, 1);
  const std::string t = proxy.Transcript(0);
  EXPECT_THAT(t, ::testing::StartsWith("GET http://files.example.invalid:8080/pub/a.bin?x=1 HTTP/1.1\r\n"
                                       "Host: files.example.invalid:8080\r\n"));
  EXPECT_THAT(t, HasSubstr("\r\nProxy-Authorization: Basic cHJveHl1c2VyOnByb3h5cGFzcw==\r\n"));
}

TEST(HttpWire, UnreachableServerAndProxy) {
  DiagCapture diag;
  const uint16_t closed = zvtest::FreeLoopbackPort();
  CHTTP http;
  OpenArgs a;
  a.user = "someone";
  a.password = "TopSecret1";
  EXPECT_EQ(DoOpen(http, "http://127.0.0.1:" + std::to_string(closed) + "/f", a).result, kResultConnectFailed);
  a.proxy.httpEnabled = 1;
  a.proxy.httpHost = "127.0.0.1";
  a.proxy.httpPort = closed;
  a.proxy.httpLogin = 1;
  a.proxy.httpUserName = "pu";
  a.proxy.httpPassword = "ProxySecret2";
  EXPECT_EQ(DoOpen(http, "http://files.example.invalid/f", a).result, kResultProxyConnectFailed);
  const std::string lines = diag.All();
  EXPECT_THAT(lines, HasSubstr("Initial Connect Failed\r\n"));
  EXPECT_THAT(lines, Not(HasSubstr("TopSecret1")));
  EXPECT_THAT(lines, Not(HasSubstr("ProxySecret2")));
}

struct AnswerCase {
  const char* name;
  std::string answer;
  int64_t result;
  uint32_t canBeResumed;
  uint32_t serverSupportsResume;
  uint64_t length;
  std::string location;  // "~" + path: relative to the fake server
  std::string fileName;
};

class HttpAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(HttpAnswers, Classified) {
  const AnswerCase& c = GetParam();
  // A head that never ends is ended by the server going away.
  const bool headEnds = c.answer.find("\r\n\r\n") != std::string::npos;
  zvtest::FakeTcpServer server(headEnds ? Answer(c.answer) : AnswerAndClose(c.answer));
  CHTTP http;
  Outcome o = DoOpen(http, Base(server) + "/dir/file.zip", OpenArgs());
  EXPECT_EQ(o.result, c.result);
  EXPECT_EQ(o.canBeResumed, c.canBeResumed);
  EXPECT_EQ(o.serverSupportsResume, c.serverSupportsResume);
  if (c.length != 9) {
    EXPECT_EQ(o.length, c.length);
  }
  std::string location = c.location;
  if (!location.empty() && location[0] == '~') location = Base(server) + location.substr(1);
  EXPECT_EQ(o.location, location);
  EXPECT_EQ(o.fileName, c.fileName);
}

INSTANTIATE_TEST_SUITE_P(
    All, HttpAnswers,
    ::testing::Values(
        AnswerCase{"Partial", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/1000\r\nContent-Length: 1000\r\n\r\n",
                   1000, 1, 1, 1000, "", ""},
        AnswerCase{"PlainOk", "HTTP/1.0 200 OK\r\nContent-Length: 42\r\n\r\n", 42, 1, 0, 42, "", ""},
        // A part that covers less than asked: the size is the range's total,
        // the length the part's own.
        AnswerCase{"PartialShort", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/5000\r\nContent-Length: 100\r\n\r\n",
                   5000, 1, 1, 100, "", ""},
        AnswerCase{"PartialElsewhere",
                   "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/5000\r\nContent-Length: 100\r\n\r\n",
                   kResultSendFailed, 1, 1, 100, "", ""},
        AnswerCase{"PartialWithoutRange", "HTTP/1.1 206 Partial Content\r\nContent-Length: 100\r\n\r\n",
                   kResultSendFailed, 1, 0, 100, "", ""},
        AnswerCase{"PartialMultipart",
                   "HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=B\r\n"
                   "Content-Length: 300\r\n\r\n",
                   kResultSendFailed, 1, 0, 300, "", ""},
        AnswerCase{"Redirect307", "HTTP/1.1 307 Temporary Redirect\r\nLocation: /t.zip\r\n\r\n", kResultRedirect, 1, 0,
                   9, "~/t.zip", ""},
        AnswerCase{"Redirect308", "HTTP/1.1 308 Permanent Redirect\r\nLocation: /p.zip\r\n\r\n", kResultRedirect, 1, 0,
                   9, "~/p.zip", ""},
        AnswerCase{"ExtendedFileNameFirst",
                   "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"plain.zip\"; "
                   "filename*=UTF-8''na%C3%AFve%20file.zip\r\nContent-Length: 3\r\n\r\n",
                   kResultFileName, 1, 0, 3, "", "na\xc3\xafve file.zip"},
        AnswerCase{"LeadingZeroIsDecimal", "HTTP/1.1 200 OK\r\nContent-Length: 010\r\n\r\n", 10, 1, 0, 10, "", ""},
        AnswerCase{"FiveGiB", "HTTP/1.1 200 OK\r\nContent-Length: 5368709120\r\n\r\n", 5368709120LL, 1, 0,
                   5368709120ull, "", ""},
        AnswerCase{"Largest", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n",
                   9223372036854775807LL, 1, 0, 9223372036854775807ull, "", ""},
        AnswerCase{"TooLarge", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", kResultClientError, 1,
                   0, 0, "", ""},
        AnswerCase{"Largest32Bit", "HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\n", 4294967295LL, 1, 0,
                   4294967295u, "", ""},
        AnswerCase{"Chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", kResultChunked, 0, 0, 0, "", ""},
        AnswerCase{"RedirectAbsolute", "HTTP/1.1 302 Found\r\nLocation: http://other.example/x.zip\r\n\r\n",
                   kResultRedirect, 1, 0, 9, "http://other.example/x.zip", ""},
        AnswerCase{"RedirectPath", "HTTP/1.1 301 Moved\r\nLocation: /new/f.zip\r\n\r\n", kResultRedirect, 1, 0, 9,
                   "~/new/f.zip", ""},
        AnswerCase{"RedirectRelative", "HTTP/1.1 303 See Other\r\nLocation: g.zip\r\n\r\n", kResultRedirect, 1, 0, 9,
                   "~/dir/g.zip", ""},
        AnswerCase{"RedirectNetworkPath", "HTTP/1.1 302 Found\r\nLocation: //cdn.example/f\r\n\r\n", kResultRedirect, 1,
                   0, 9, "http://cdn.example/f", ""},
        AnswerCase{"RedirectWithoutLocation", "HTTP/1.1 302 Found\r\nContent-Length: 5\r\n\r\n", 5, 1, 0, 5, "", ""},
        AnswerCase{"ContentLocationIsNoRedirect",
                   "HTTP/1.1 302 Found\r\nContent-Location: /elsewhere\r\nContent-Length: 0\r\n\r\n", 0, 1, 0, 0, "", ""},
        AnswerCase{"QuotedFileName",
                   "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"my file.zip\"\r\nContent-Length: 1234\r\n\r\n",
                   kResultFileName, 1, 0, 1234, "", "my file.zip"},
        AnswerCase{"FileNameIsNoPath",
                   "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"../../x.sh\"\r\nContent-Length: 1\r\n\r\n",
                   kResultFileName, 1, 0, 1, "", "x.sh"},
        AnswerCase{"InterimContinue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n", 7, 1, 0,
                   7, "", ""},
        AnswerCase{"Unauthorized", "HTTP/1.1 401 Unauthorized\r\n\r\n", kResultAuthRequired, 1, 0, 9, "", ""},
        AnswerCase{"Forbidden", "HTTP/1.1 403 Forbidden\r\n\r\n", kResultClientError, 1, 0, 9, "", ""},
        AnswerCase{"NotFound", "HTTP/1.1 404 Not Found since 2005\r\n\r\n", kResultNotFound, 1, 0, 9, "", ""},
        AnswerCase{"ProxyAuth", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", kResultProxyAuthRequired, 1, 0, 9,
                   "", ""},
        AnswerCase{"Unavailable", "HTTP/1.1 503 Service Unavailable\r\n\r\n", kResultServerError, 1, 0, 9, "", ""},
        AnswerCase{"NotModified", "HTTP/1.1 304 Not Modified\r\n\r\n", kResultOtherStatus, 1, 0, 9, "", ""},
        AnswerCase{"UnknownStatus", "HTTP/1.1 429 Too Many Requests\r\n\r\n", kResultSendFailed, 1, 0, 9, "", ""},
        AnswerCase{"MalformedStatus", "SSH-2.0-OpenSSH\r\n\r\n", kResultSendFailed, 1, 0, 9, "", ""},
        AnswerCase{"NothingAtAll", "", kResultSendFailed, 1, 0, 9, "", ""},
        AnswerCase{"HeadCutOff", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", kResultSendFailed, 1, 0, 9, "", ""},
        AnswerCase{"OverlongLine", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n",
                   kResultSendFailed, 1, 0, 9, "", ""},
        AnswerCase{"EndlessHead", [] {
                     std::string s = "HTTP/1.1 200 OK\r\n";
                     for (int i = 0; i < 600; ++i) s += "X-H: " + std::to_string(i) + "\r\n";
                     return s + "\r\n";
                   }(), kResultSendFailed, 1, 0, 9, "", ""},
        AnswerCase{"EndlessInterim", [] {
                     std::string s;
                     for (int i = 0; i < 600; ++i) s += "HTTP/1.1 100 Continue\r\n\r\n";
                     return s;
                   }(), kResultSendFailed, 1, 0, 9, "", ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

TEST(HttpWire, ChunkedBodyIsReadToItsZeroChunk) {
  zvtest::FakeTcpServer server(Answer(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\n\r\n"));
  CHTTP http;
  ASSERT_EQ(DoOpen(http, Base(server) + "/c").result, kResultChunked);
  std::string body;
  for (;;) {
    uint32_t size = 0;
    ASSERT_EQ(http.ReadChunkSize(size, 30), 1);
    if (size == 0) break;
    std::string chunk(size, '\0');
    ASSERT_EQ(http.ReadChunkData(chunk.data(), size, 30), 1);
    body += chunk;
  }
  EXPECT_EQ(body, "Wikipedia");
}

TEST(HttpWire, BrokenChunkFramingFails) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const std::string& bad : {std::string("fffffffff\r\n"), std::string("zz\r\n"), std::string("\r\n"),
                                 std::string(5000, '1') + "\r\n", std::string("")}) {
    zvtest::FakeTcpServer server(AnswerAndClose(head + bad));
    CHTTP http;
    ASSERT_EQ(DoOpen(http, Base(server) + "/c").result, kResultChunked);
    uint32_t size = 0;
    EXPECT_EQ(http.ReadChunkSize(size, 30), 0) << bad.substr(0, 20);
  }
  // Data that does not end where its size says.
  zvtest::FakeTcpServer server(AnswerAndClose(head + "3\r\nabcdef\r\n"));
  CHTTP http;
  ASSERT_EQ(DoOpen(http, Base(server) + "/c").result, kResultChunked);
  uint32_t size = 0;
  ASSERT_EQ(http.ReadChunkSize(size, 30), 1);
  ASSERT_EQ(size, 3u);
  char buf[3];
  EXPECT_EQ(http.ReadChunkData(buf, size, 30), 0);
}

TEST(HttpWire, QuietServerEndsTheHeadAtTheTimeLimit) {
  zvtest::FakeTcpServer server([](zvtest::FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send("HTTP/1.1 200 OK\r\n");
    c.WaitPeerClose();
  });
  CHTTP http;
  OpenArgs a;
  a.timeoutSec = 1;
  EXPECT_EQ(DoOpen(http, Base(server) + "/slow", a).result, kResultSendFailed);
}

TEST(HttpWire, ReadFailsWhenTheConnectionDrops) {
  zvtest::FakeTcpServer server([](zvtest::FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    c.Close();
  });
  CHTTP http;
  ASSERT_EQ(DoOpen(http, Base(server) + "/f").result, 100);
  char buf[10];
  EXPECT_EQ(http.Read(buf, 10, 30), 10u);
  EXPECT_EQ(http.IsBroken(), 0);
  EXPECT_EQ(http.Read(buf, 10, 30), 0u);
  EXPECT_EQ(http.IsBroken(), 1);
}

TEST(HttpWire, AbortFromAnotherThreadBreaksABlockedRead) {
  std::promise<void> bodyStarted;
  zvtest::FakeTcpServer server([&](zvtest::FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    bodyStarted.set_value();
    c.WaitPeerClose();
  });
  CHTTP http;
  ASSERT_EQ(DoOpen(http, Base(server) + "/f").result, 100);
  auto reader = std::async(std::launch::async, [&] {
    char buf[100];
    auto t0 = std::chrono::steady_clock::now();
    uint32_t n = http.Read(buf, 100, 600);
    return std::make_pair(n, std::chrono::steady_clock::now() - t0);
  });
  bodyStarted.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the read block; either way it must fail
  http.Abort();
  auto [n, took] = reader.get();
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(http.IsBroken(), 1);
  // Far below the read's own 600 s limit: the abort, not a time-out, ended it.
  EXPECT_LT(took, std::chrono::seconds(120));
}

TEST(HttpWire, AbortBreaksAnOpenWaitingForTheAnswer) {
  std::promise<void> requestRead;
  zvtest::FakeTcpServer server([&](zvtest::FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    requestRead.set_value();
    c.WaitPeerClose();
  });
  CHTTP http;
  auto opener = std::async(std::launch::async, [&] {
    OpenArgs a;
    a.timeoutSec = 600;
    return DoOpen(http, Base(server) + "/f", a).result;
  });
  requestRead.get_future().wait();
  // Abort until the Open is seen to end; an abort that lands before the Open
  // cleared its flags would otherwise be lost.
  while (opener.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) http.Abort();
  EXPECT_EQ(opener.get(), kResultConnectFailed);
  EXPECT_EQ(http.IsBroken(), 1);
}

TEST(HttpWire, EachOpenStartsANewConnection) {
  zvtest::FakeTcpServer server(Answer("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\nfghij"));
  CHTTP http;
  OpenArgs a;
  a.start = 5;
  EXPECT_EQ(DoOpen(http, Base(server) + "/f", a).result, 5);
  EXPECT_EQ(DoOpen(http, Base(server) + "/f", a).result, 5);
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_THAT(server.Transcript(1), HasSubstr("Range: bytes=5-\r\n"));
  // A part that starts elsewhere than asked is no answer to the request.
  a.start = 0;
  EXPECT_EQ(DoOpen(http, Base(server) + "/f", a).result, kResultSendFailed);
}
