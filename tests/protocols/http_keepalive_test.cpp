// Connections kept between HTTP requests, on the wire: a server that keeps
// its connection open gets the next request on it; one that closes it, says
// it will, speaks HTTP/1.0, or whose answer was not read to its end gets a
// new connection; a kept connection that the server drops as the next
// request arrives costs that request nothing but a new connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "protocols/Http.h"
#include "protocols/HttpConnectionPool.h"
#include "tests/support/FakeServer.h"

using namespace protocols;
using ::testing::HasSubstr;

namespace {

constexpr char kBody[] = "0123456789";

int64_t Open(CHTTP& http, uint16_t port, uint64_t start, uint64_t end = 0, int timeoutSec = 30) {
  uint32_t canBeResumed = 0, supports = 0;
  uint64_t length = 0;
  std::string location, fileName;
  return http.Open(canBeResumed, supports, ProxySettings(), "http://127.0.0.1:" + std::to_string(port) + "/f", start,
                   end, "", "", timeoutSec, location, fileName, length, "", "");
}

// The part of kBody a request's Range asks for, as a 206 answer in the given
// protocol version with the extra header lines.
std::string PartAnswer(const std::string& request, const std::string& version, const std::string& extra) {
  const size_t r = request.find("Range: bytes=");
  const uint64_t from = r == std::string::npos ? 0 : std::stoull(request.substr(r + 13));
  uint64_t to = sizeof kBody - 2;
  const size_t dash = request.find('-', r + 13);
  if (r != std::string::npos && std::isdigit(static_cast<unsigned char>(request[dash + 1])))
    to = std::stoull(request.substr(dash + 1));
  return version + " 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) +
         "/" + std::to_string(sizeof kBody - 1) + "\r\nContent-Length: " + std::to_string(to - from + 1) + "\r\n" +
         extra + "\r\n" + std::string(kBody + from, to - from + 1);
}

class KeepAlive : public ::testing::Test {
 protected:
  void SetUp() override { HttpConnectionPool::Instance().Clear(); }
  void TearDown() override { HttpConnectionPool::Instance().Clear(); }
};

struct ServerCase {
  const char* name;
  std::string version;    // of the answers
  std::string extra;      // header lines added to each answer
  bool closeAfterAnswer;  // the server closes each connection after its answer
  bool readWholeBody;     // the client reads the first answer to its end
  int connections;        // what the second request finds
};

class KeepAliveServers : public KeepAlive, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(KeepAliveServers, SecondRequestGoesWhereTheServerAllows) {
  const ServerCase& c = GetParam();
  zvtest::FakeTcpServer server([&c](zvtest::FakeConn& conn) {
    for (;;) {
      const std::string request = conn.ReadUntil("\r\n\r\n", 10000);
      if (request.empty()) return;
      conn.Send(PartAnswer(request, c.version, c.extra));
      if (c.closeAfterAnswer) return;
    }
  });
  CHTTP http;
  char buf[16] = {};
  ASSERT_EQ(Open(http, server.Port(), 2, 6), 8);  // the size from the first byte asked for
  EXPECT_FALSE(http.ReusedConnection());
  const uint32_t first = c.readWholeBody ? 5 : 2;
  ASSERT_EQ(http.Read(buf, first, 10), first);
  EXPECT_EQ(std::string(buf, first), std::string(kBody + 2, first));

  // The next request, from another client object as the next download of the same server makes it.
  CHTTP next;
  ASSERT_EQ(Open(next, server.Port(), 7), 3);
  ASSERT_EQ(next.Read(buf, 3, 10), 3u);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(next.ReusedConnection(), c.connections == 1);
  EXPECT_EQ(server.Connections(), c.connections);
  EXPECT_THAT(server.Transcript(c.connections - 1), HasSubstr("Range: bytes=7-\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    All, KeepAliveServers,
    ::testing::Values(ServerCase{"KeptOpen", "HTTP/1.1", "", false, true, 1},
                      ServerCase{"ClosedAfterTheAnswer", "HTTP/1.1", "", true, true, 2},
                      ServerCase{"ConnectionClose", "HTTP/1.1", "Connection: close\r\n", false, true, 2},
                      ServerCase{"Http10", "HTTP/1.0", "", false, true, 2},
                      ServerCase{"Http10KeepAlive", "HTTP/1.0", "Connection: keep-alive\r\n", false, true, 2},
                      ServerCase{"BodyNotReadToItsEnd", "HTTP/1.1", "", false, false, 2}),
    [](const ::testing::TestParamInfo<ServerCase>& i) { return std::string(i.param.name); });

TEST_F(KeepAlive, ServerThatDropsAKeptConnectionAtTheNextRequest) {
  // The server reads the second request on the kept connection and closes
  // it without an answer: the request goes again on a new connection.
  zvtest::FakeTcpServer server([](zvtest::FakeConn& conn) {
    const std::string request = conn.ReadUntil("\r\n\r\n", 10000);
    if (request.empty()) return;
    conn.Send(PartAnswer(request, "HTTP/1.1", ""));
    if (request.find("bytes=0-") == std::string::npos) return;  // a request on a new connection is answered
    conn.ReadUntil("\r\n\r\n", 10000);
  });
  char buf[16];
  {
    CHTTP http;
    ASSERT_EQ(Open(http, server.Port(), 0), 10);
    ASSERT_EQ(http.Read(buf, 10, 10), 10u);
  }
  EXPECT_EQ(HttpConnectionPool::Instance().IdleCount(), 1u);
  CHTTP next;
  ASSERT_EQ(Open(next, server.Port(), 4, 5), 6);
  ASSERT_EQ(next.Read(buf, 2, 10), 2u);
  EXPECT_EQ(std::string(buf, 2), "45");
  EXPECT_FALSE(next.ReusedConnection());
  ASSERT_EQ(server.Connections(), 2);
  EXPECT_THAT(server.Transcript(0), HasSubstr("Range: bytes=4-5\r\n"));  // went out first on the kept one
  EXPECT_THAT(server.Transcript(1), HasSubstr("Range: bytes=4-5\r\n"));
}

TEST_F(KeepAlive, KeptConnectionsArePerServerAndNeverShared) {
  auto serve = [](zvtest::FakeConn& conn) {
    for (;;) {
      const std::string request = conn.ReadUntil("\r\n\r\n", 10000);
      if (request.empty() || !conn.Send(PartAnswer(request, "HTTP/1.1", ""))) return;
    }
  };
  zvtest::FakeTcpServer a(serve), b(serve);
  char buf[16];
  // Two requests at once to one server need two connections; both are kept.
  CHTTP one, two;
  ASSERT_EQ(Open(one, a.Port(), 0), 10);
  ASSERT_EQ(Open(two, a.Port(), 0), 10);
  ASSERT_EQ(one.Read(buf, 10, 10), 10u);
  ASSERT_EQ(two.Read(buf, 10, 10), 10u);
  EXPECT_EQ(HttpConnectionPool::Instance().IdleCount(), 2u);
  // Another server never gets them.
  CHTTP other;
  ASSERT_EQ(Open(other, b.Port(), 0), 10);
  EXPECT_FALSE(other.ReusedConnection());
  EXPECT_EQ(b.Connections(), 1);
  // Each kept one is taken by one request only.
  CHTTP three, four, five;
  ASSERT_EQ(Open(three, a.Port(), 1), 9);
  ASSERT_EQ(Open(four, a.Port(), 2), 8);
  ASSERT_EQ(Open(five, a.Port(), 3), 7);
  EXPECT_TRUE(three.ReusedConnection());
  EXPECT_TRUE(four.ReusedConnection());
  EXPECT_FALSE(five.ReusedConnection());
  EXPECT_EQ(a.Connections(), 3);
  ASSERT_EQ(five.Read(buf, 7, 10), 7u);
  EXPECT_EQ(std::string(buf, 7), "3456789");
}

}  // namespace
