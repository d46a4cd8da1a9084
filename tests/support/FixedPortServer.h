// A scripted TCP server on a fixed port of 127.0.0.1, for clients that always
// connect to a well-known port (80, 1755). Only for use inside a private
// network namespace (see PrivateNetwork.h), where such ports are free and
// nothing of the machine's own is disturbed. Connections run the handler on
// threads of their own, like FakeTcpServer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FakeServer.h"

namespace zvtest {

class FixedPortServer {
 public:
  FixedPortServer(uint16_t port, FakeTcpServer::Handler handler);
  ~FixedPortServer();
  FixedPortServer(const FixedPortServer&) = delete;
  FixedPortServer& operator=(const FixedPortServer&) = delete;

  bool Listening() const { return listenFd_ >= 0; }
  int Connections() const;
  bool WaitHandled(int n, int timeoutMs = kDefaultWaitMs);
  std::string Transcript(size_t i) const;
  void Stop();

 private:
  void AcceptLoop();

  FakeTcpServer::Handler handler_;
  int listenFd_ = -1;
  int stopFd_ = -1;
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<FakeConn>> conns_;
  std::vector<std::thread> threads_;
  int handled_ = 0;
  std::atomic<bool> stopped_{false};
};

}  // namespace zvtest
