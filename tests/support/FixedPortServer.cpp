/*
 * Runs a scripted TCP server on a given loopback port. One thread accepts connections and gives
 * each a handler thread; mutex_ guards the connections, the threads and the handled count. Stop
 * wakes the threads through a shared eventfd and joins them, after which the descriptors can go.
 */
#include "tests/support/FixedPortServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zvtest {

FixedPortServer::FixedPortServer(uint16_t port, FakeTcpServer::Handler handler) : handler_(std::move(handler)) {
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    // listenFd_ stays -1 and no thread starts, so Listening() tells the test that the port was not
    // to be had.
    return;
  }
  listenFd_ = fd;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

FixedPortServer::~FixedPortServer() {
  Stop();
  if (stopFd_ >= 0) ::close(stopFd_);
}

void FixedPortServer::Stop() {
  // Lets an explicit Stop and the destructor's call follow each other; the second does nothing.
  if (stopped_.exchange(true)) return;
  // Nobody here reads the eventfd back, so it stays readable for every poll on it.
  uint64_t one = 1;
  (void)!::write(stopFd_, &one, sizeof one);
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  // The accept thread has ended, so the list no longer grows. Joining happens outside the lock
  // because each handler thread takes mutex_ before it ends.
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void FixedPortServer::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || p[1].revents != 0 || stopped_) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto conn = std::make_shared<FakeConn>(fd, stopFd_);
    std::lock_guard<std::mutex> lock(mutex_);
    conns_.push_back(conn);
    threads_.emplace_back([this, conn] {
      handler_(*conn);
      conn->Close();
      std::lock_guard<std::mutex> l(mutex_);
      // Counted after the handler returned and the connection closed, so WaitHandled sees finished
      // connections.
      ++handled_;
      cv_.notify_all();
    });
  }
}

int FixedPortServer::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(conns_.size());
}

bool FixedPortServer::WaitHandled(int n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return handled_ >= n; });
}

std::string FixedPortServer::Transcript(size_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return i < conns_.size() ? conns_[i]->Received() : std::string();
}

}  // namespace zvtest
