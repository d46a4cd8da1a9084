// A TCP relay on 127.0.0.1 that sends each accepted connection on to a port
// of the test's choice, bytes unchanged both ways: for a download whose
// connections must meet different servers behind one address (the first a
// good one, the later ones a server that refuses), as behind a load balancer.
//
//   zvtest::TcpRelay relay([&](int index) { return index == 0 ? good : bad; });
//   ... connect to 127.0.0.1:relay.Port() ...
//
// The destructor closes the listener and every relayed connection and joins
// the threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zvtest {

class TcpRelay {
 public:
  // Picks the port on 127.0.0.1 for the connection accepted as number index (from 0).
  using Target = std::function<uint16_t(int index)>;
  explicit TcpRelay(Target target);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  uint16_t Port() const { return port_; }
  bool Listening() const { return listenFd_ >= 0; }
  // Connections accepted so far.
  int Connections() const { return accepted_.load(); }

 private:
  void AcceptLoop();
  void Relay(int client, uint16_t targetPort);

  Target target_;
  int listenFd_ = -1;
  int stopFd_ = -1;  // eventfd, readable once stopping
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace zvtest
