// A port of 127.0.0.1 whose connection attempts go unanswered, as behind a
// firewall that drops packets: a listener that never accepts, with its
// accept queue filled by a connection of its own, so the kernel drops every
// further SYN and a client's connect waits for its retries to run out. No
// firewall tool is needed. Only for use inside a private network namespace
// (PrivateNetwork.h) when the port is a well-known one.
#pragma once

#include <cstdint>

namespace zvtest {

class DroppingPort {
 public:
  explicit DroppingPort(uint16_t port);
  ~DroppingPort();
  DroppingPort(const DroppingPort&) = delete;
  DroppingPort& operator=(const DroppingPort&) = delete;
  // The listener is up and its queue is full.
  bool Ready() const { return ready_; }

 private:
  int listenFd_ = -1;
  int fillerFd_ = -1;
  bool ready_ = false;
};

}  // namespace zvtest
