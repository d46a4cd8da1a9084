/*
 * Listens on a loopback port and copies bytes both ways between each client and the loopback port
 * that target_ picks for it. AcceptLoop runs on one thread and starts a Relay thread per client,
 * kept in threads_ under mutex_ until the destructor joins them. They all poll stopFd_, so one
 * write there ends them.
 */
#include "tests/support/TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zvtest {
namespace {

int ConnectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Moves what is readable on from to to. false once from ended or either broke.
bool Pump(int from, int to) {
  char buf[65536];
  const ssize_t n = ::recv(from, buf, sizeof buf, 0);
  // A recv of 0 means the sender has finished and gives false, upon which Relay closes both sides;
  // an interrupted call gives true, so the caller polls again.
  if (n <= 0) return n < 0 && (errno == EINTR || errno == EAGAIN);
  for (ssize_t sent = 0; sent < n;) {
    // send may take only part: if 40000 of 65536 bytes go first, the next round sends the other
    // 25536. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could kill
    // the process.
    const ssize_t w = ::send(to, buf + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += w;
  }
  return true;
}

}  // namespace

TcpRelay::TcpRelay(Target target) : target_(std::move(target)) {
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || stopFd_ < 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    ::close(fd);
    return;
  }
  // bind was given port 0, so the kernel chose one, and getsockname has written it into sa.
  port_ = ntohs(sa.sin_port);
  listenFd_ = fd;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TcpRelay::~TcpRelay() {
  if (stopFd_ >= 0) {
    // The relay threads never read the eventfd, so it stays readable and also stops a thread that
    // polls it later.
    const uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
  }
  // The accept thread is joined first because it alone adds to threads_; after that the swap
  // catches every relay thread. The descriptors are closed last, when no thread can still poll
  // them.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

void TcpRelay::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents != 0) return;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // fetch_add returns the count before this client, so each call to target_ gets its own number.
    // It runs on the accept thread, and a slow target_ delays later clients.
    const uint16_t to = target_(accepted_.fetch_add(1));
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.emplace_back([this, client, to] { Relay(client, to); });
  }
}

void TcpRelay::Relay(int client, uint16_t targetPort) {
  const int server = ConnectTo(targetPort);
  if (server >= 0) {
    for (;;) {
      pollfd p[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (::poll(p, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[2].revents != 0) break;
      // Any event counts, not just POLLIN: a hangup or error must reach recv, which reports it and
      // ends the loop.
      if (p[0].revents != 0 && !Pump(client, server)) break;
      if (p[1].revents != 0 && !Pump(server, client)) break;
    }
    ::shutdown(server, SHUT_RDWR);
    ::close(server);
  }
  ::shutdown(client, SHUT_RDWR);
  ::close(client);
}

}  // namespace zvtest
