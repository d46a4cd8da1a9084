// The socket layer: connect, exact receives with their time limit, the
// listening side, and Abort from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "protocols/TcpSocket.h"
#include "tests/support/FakeServer.h"
#include "tests/support/PrivateNetworkTest.h"

using protocols::TcpSocket;

TEST(TcpSocket, SendsAndReceivesExactly) {
  zvtest::FakeTcpServer server([](zvtest::FakeConn& c) {
    std::string got = c.ReadExact(10000);
    c.Send(got.substr(0, 3));
    c.Send(got.substr(3));  // in two pieces; the receiver must join them
  });
  TcpSocket s;
  ASSERT_EQ(s.Connect("127.0.0.1", server.Port()), 1);
  EXPECT_TRUE(s.IsConnected());
  EXPECT_EQ(TcpSocket::AddressText(s.PeerAddress()), "127.0.0.1");
  std::string out(10000, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i * 7);
  ASSERT_EQ(s.SendAll(out.data(), out.size()), 1);
  std::string in(10000, '\0');
  ASSERT_EQ(s.ReceiveExact(in.data(), in.size(), 30), 1);
  EXPECT_EQ(in, out);
  // The peer is gone now: a further receive fails instead of waiting.
  char c;
  EXPECT_EQ(s.ReceiveExact(&c, 1, 30), 0);
}

// Small reads are served from a read-ahead buffer; whatever it took from the
// connection must reach later reads of any size, in order, and nothing more.
TEST(TcpSocket, ReadAheadHandsEveryByteOnInOrder) {
  std::string body(300000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) % 251);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n";
  zvtest::FakeTcpServer server([&](zvtest::FakeConn& c) {
    c.Send(head + body);  // head and body in one piece
    c.WaitPeerClose();
  });
  TcpSocket s;
  ASSERT_EQ(s.Connect("127.0.0.1", server.Port()), 1);
  std::string gotHead;
  while (gotHead.size() < head.size()) {
    char c;
    ASSERT_EQ(s.ReceiveExact(&c, 1, 30), 1);
    gotHead.push_back(c);
  }
  EXPECT_EQ(gotHead, head);
  std::string got(body.size(), '\0');
  size_t at = 0;
  // A mix of sizes: small (buffered), one cell, larger than the buffer, and
  // whatever one receive brings.
  for (size_t piece : {size_t{7}, size_t{4096}, size_t{100000}, size_t{1}}) {
    ASSERT_EQ(s.ReceiveExact(got.data() + at, piece, 30), 1);
    at += piece;
  }
  while (at < got.size()) {
    const size_t n = s.ReceiveSome(got.data() + at, got.size() - at, 30);
    ASSERT_GT(n, 0u);
    at += n;
  }
  EXPECT_EQ(got, body);
  // Nothing is left over: the next receive waits and times out.
  char c;
  EXPECT_EQ(s.ReceiveExact(&c, 1, 1), 0);
}

TEST(TcpSocket, QuietPeerFailsAtTheTimeLimit) {
  zvtest::FakeTcpServer server([](zvtest::FakeConn& c) {
    c.Send("ab");
    c.WaitPeerClose();
  });
  TcpSocket s;
  ASSERT_EQ(s.Connect("127.0.0.1", server.Port()), 1);
  char buf[3];
  EXPECT_EQ(s.ReceiveExact(buf, 3, 1), 0);
  EXPECT_NE(s.LastError(), 0u);
}

TEST(TcpSocket, RefusedAndInvalidTargets) {
  TcpSocket s;
  EXPECT_EQ(s.Connect("127.0.0.1", zvtest::FreeLoopbackPort()), 0);
  EXPECT_NE(s.LastError(), 0u);
  EXPECT_EQ(s.Connect("127.0.0.1", 0), 0);
  EXPECT_EQ(s.Connect("127.0.0.1", 70000), 0);
  EXPECT_EQ(s.Connect("", 80), 0);
}

TEST(TcpSocket, ListensAndAccepts) {
  TcpSocket listener;
  uint32_t loopback = 0;
  ASSERT_EQ(TcpSocket::ParseAddress("127.0.0.1", loopback), 1);
  ASSERT_EQ(listener.Bind(loopback, 0), 1);
  ASSERT_EQ(listener.Listen(5), 1);
  uint32_t addr = 0, port = 0;
  ASSERT_EQ(listener.LocalAddress(addr, port), 1);
  auto client = std::async(std::launch::async, [port] {
    auto c = zvtest::ConnectLoopback(static_cast<uint16_t>(port));
    if (c) c->Send("hello");
    return c != nullptr;
  });
  TcpSocket data;
  ASSERT_EQ(listener.Accept(data, 30), 1);
  EXPECT_TRUE(client.get());
  char buf[5];
  ASSERT_EQ(data.ReceiveExact(buf, 5, 30), 1);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(data.PeerAddress(), loopback);
  // Nobody else connects: the wait ends at its limit.
  TcpSocket none;
  EXPECT_EQ(listener.Accept(none, 1), 0);
}

TEST(TcpSocket, AbortBreaksBlockedCallsAndStaysUntilCleared) {
  TcpSocket listener;
  uint32_t loopback = 0;
  ASSERT_EQ(TcpSocket::ParseAddress("127.0.0.1", loopback), 1);
  ASSERT_EQ(listener.Bind(loopback, 0), 1);
  ASSERT_EQ(listener.Listen(5), 1);
  auto waiting = std::async(std::launch::async, [&] {
    TcpSocket data;
    return listener.Accept(data, -1);
  });
  while (waiting.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) listener.Abort();
  EXPECT_EQ(waiting.get(), 0);
  EXPECT_TRUE(listener.IsAborted());

  zvtest::FakeTcpServer server([](zvtest::FakeConn& c) { c.WaitPeerClose(); });
  TcpSocket s;
  s.Abort();
  EXPECT_EQ(s.Connect("127.0.0.1", server.Port()), 0);  // aborted before it began
  s.ClearAbort();
  ASSERT_EQ(s.Connect("127.0.0.1", server.Port()), 1);
  auto reading = std::async(std::launch::async, [&] {
    char c;
    return s.ReceiveExact(&c, 1, -1);
  });
  while (reading.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) s.Abort();
  EXPECT_EQ(reading.get(), 0);
}

// A name server that never answers must not keep a connection from stopping.
TEST(TcpSocketLookup, AbortEndsAHangingNameLookup) {
  PRIVATE_NETWORK_CHILD(std::string(ZV_TEST_BIN_DIR) + "/slowlookup_child");
}
