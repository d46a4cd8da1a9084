// A scripted TCP server on 127.0.0.1 for protocol tests: each accepted
// connection runs the test's handler on a thread of its own, which reads what
// the client sent and answers exact bytes, stalls, or drops the connection.
// Everything a connection received is kept for assertions.
//
//   zvtest::FakeTcpServer server([](zvtest::FakeConn& c) {
//     c.ReadUntil("\r\n\r\n");
//     c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
//   });
//   ... connect to 127.0.0.1:server.Port() ...
//   EXPECT_THAT(server.Transcript(0), HasSubstr("Range: bytes=0-"));
//
// The destructor stops the server: the listener closes, every connection is
// shut down (a stalled handler wakes up) and the handler threads are joined.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

constexpr int kDefaultWaitMs = 30000;

// One connection: the server side of an accepted one, or one a test opened
// (ConnectLoopback, for servers that connect back like FTP's active mode).
class FakeConn {
 public:
  FakeConn(int fd, int stopFd);
  ~FakeConn();
  FakeConn(const FakeConn&) = delete;
  FakeConn& operator=(const FakeConn&) = delete;

  // Reads until terminator has arrived; returns everything read up to and
  // including it, or "" when the peer closed, the wait timed out or the server stopped.
  std::string ReadUntil(const std::string& terminator, int timeoutMs = kDefaultWaitMs);
  // One line without its CR LF; "" on close/time-out (see also LastReadOk).
  std::string ReadLine(int timeoutMs = kDefaultWaitMs);
  // Exactly n bytes (fewer when the peer closed first).
  std::string ReadExact(size_t n, int timeoutMs = kDefaultWaitMs);
  // Everything until the peer closes.
  std::string ReadToClose(int timeoutMs = kDefaultWaitMs);
  bool LastReadOk() const { return lastReadOk_; }

  bool Send(const std::string& bytes);
  // Shuts the connection down and closes it (a drop).
  void Close();
  // Stalls: waits until the peer closes or the server stops, sending nothing.
  void WaitPeerClose(int timeoutMs = 120000);

  // All bytes received so far.
  std::string Received() const;
  uint16_t LocalPort() const;
  uint32_t PeerAddressNbo() const;

 private:
  int WaitReadable(int timeoutMs);  // 1 readable, 0 time-out, -1 stopped/closed
  bool Fill(int timeoutMs);         // reads more into pending_

  int fd_;
  int stopFd_;
  std::string pending_;  // read but not yet handed out
  mutable std::mutex mutex_;
  std::string received_;
  bool lastReadOk_ = true;
};

class FakeTcpServer {
 public:
  using Handler = std::function<void(FakeConn&)>;
  // Listens on 127.0.0.1 on a free port and starts accepting.
  explicit FakeTcpServer(Handler handler);
  // Listens on 127.0.0.1:port, for clients that always use a well-known port
  // (80, 1755): only inside a private network namespace (PrivateNetwork.h),
  // where such ports are free and nothing of the machine's own is disturbed.
  FakeTcpServer(uint16_t port, Handler handler);
  ~FakeTcpServer();
  FakeTcpServer(const FakeTcpServer&) = delete;
  FakeTcpServer& operator=(const FakeTcpServer&) = delete;

  uint16_t Port() const { return port_; }
  bool Listening() const { return listenFd_ >= 0; }
  // Connections accepted so far.
  int Connections() const;
  // Waits until n connections were accepted and their handlers have returned.
  bool WaitHandled(int n, int timeoutMs = kDefaultWaitMs);
  // Bytes received on connection i (in order of acceptance).
  std::string Transcript(size_t i) const;
  void Stop();

 private:
  void AcceptLoop();

  Handler handler_;
  int listenFd_ = -1;
  int stopFd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<FakeConn>> conns_;
  std::vector<std::thread> threads_;
  int handled_ = 0;
  std::atomic<bool> stopped_{false};
};

// A listening socket on 127.0.0.1 (an FTP server's passive data port).
class FakeListener {
 public:
  FakeListener();
  ~FakeListener();
  uint16_t Port() const { return port_; }
  // The next connection, or nullptr after timeoutMs.
  std::unique_ptr<FakeConn> Accept(int timeoutMs = kDefaultWaitMs);

 private:
  int fd_ = -1;
  int stopFd_ = -1;
  uint16_t port_ = 0;
};

// Connects to 127.0.0.1:port (an FTP server's active data connection); nullptr on failure.
std::unique_ptr<FakeConn> ConnectLoopback(uint16_t port);

// A port on 127.0.0.1 that was free a moment ago.
uint16_t FreeLoopbackPort();

}  // namespace zvtest
