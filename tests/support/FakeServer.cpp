/*
 * Runs loopback TCP servers and connections for tests. FakeTcpServer accepts in one thread and
 * runs the handler for each connection in another; FakeConn gives that handler buffered reads with
 * time-outs, all of which go through Fill. Unread input waits in pending_, which belongs to the
 * reading thread, while received_ keeps a full copy under a mutex for the test to inspect. An
 * eventfd shared by a server and its connections ends their waits when Stop is called.
 * FakeListener and ConnectLoopback make single connections without a server, whose waits end by
 * time-out alone.
 */
#include "tests/support/FakeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zvtest {
namespace {

// Listens on 127.0.0.1:port, or on a free port when port is 0 (port then
// tells which).
int ListenLoopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Allows a fixed port to be bound again while old connections on it linger in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    ::close(fd);
    return -1;
  }
  // getsockname has overwritten sa with the bound address, so a request for port 0 now yields the
  // port the kernel picked.
  port = ntohs(sa.sin_port);
  return fd;
}

// 1 when fd is readable, 0 on time-out, -1 when stopFd fired.
int PollTwo(int fd, int stopFd, int timeoutMs) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  // A negative stopFd means there is nothing to stop on, and only fd is polled.
  const nfds_t n = stopFd >= 0 ? 2 : 1;
  // A fixed deadline keeps repeated EINTR from stretching the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left < 0) left = 0;
    int r = ::poll(p, n, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // Checked before fd, so a stop wins even when data is waiting.
    if (n == 2 && p[1].revents != 0) return -1;
    if (r == 0) return 0;
    // A hang-up or error on fd counts as readable too; the recv or accept that follows then
    // reports it.
    return 1;
  }
}

}  // namespace

FakeConn::FakeConn(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}

FakeConn::~FakeConn() {
  if (fd_ >= 0) ::close(fd_);
}

int FakeConn::WaitReadable(int timeoutMs) {
  if (fd_ < 0) return -1;
  return PollTwo(fd_, stopFd_, timeoutMs);
}

bool FakeConn::Fill(int timeoutMs) {
  if (WaitReadable(timeoutMs) != 1) return false;
  char buf[4096];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  // The peer's close (0) and an error (negative) look the same to callers: no more input.
  if (n <= 0) return false;
  pending_.append(buf, static_cast<size_t>(n));
  // Transcript may read received_ from the test's thread during a transfer, hence the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  received_.append(buf, static_cast<size_t>(n));
  return true;
}

std::string FakeConn::ReadUntil(const std::string& terminator, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The buffer is searched before the clock is checked. If "USER a\r\nPASS b\r\n" arrives at
    // once, the first call returns "USER a\r\n" and the second finds its line without touching the
    // socket. On failure, the unfinished input stays in pending_.
    size_t at = pending_.find(terminator);
    if (at != std::string::npos) {
      std::string out = pending_.substr(0, at + terminator.size());
      pending_.erase(0, at + terminator.size());
      lastReadOk_ = true;
      return out;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !Fill(static_cast<int>(left))) {
      lastReadOk_ = false;
      return std::string();
    }
  }
}

std::string FakeConn::ReadLine(int timeoutMs) {
  std::string line = ReadUntil("\r\n", timeoutMs);
  // A successful read has at least the two terminator bytes; a failed one is empty and stays so.
  if (line.size() >= 2) line.resize(line.size() - 2);
  return line;
}

std::string FakeConn::ReadExact(size_t n, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (pending_.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !Fill(static_cast<int>(left))) break;
  }
  // On time-out or close this hands out and consumes what did arrive: 5 bytes when 12 were wanted,
  // with lastReadOk_ false.
  std::string out = pending_.substr(0, n);
  pending_.erase(0, out.size());
  lastReadOk_ = out.size() == n;
  return out;
}

// Ends on the peer's close, an error, a stop or the time-out, without telling which; lastReadOk_
// is left alone.
std::string FakeConn::ReadToClose(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !Fill(static_cast<int>(left))) break;
  }
  std::string out;
  out.swap(pending_);
  return out;
}

bool FakeConn::Send(const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    if (fd_ < 0) return false;
    // send may take only part of the bytes, so off advances by what it took. MSG_NOSIGNAL turns a
    // write to a closed peer into an error instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

void FakeConn::Close() {
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Makes a second Close harmless and lets later reads and sends fail at once.
    fd_ = -1;
  }
}

void FakeConn::WaitPeerClose(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Input that arrives while waiting is still stored, so it shows up in Received.
    if (left <= 0 || !Fill(static_cast<int>(left))) return;
  }
}

std::string FakeConn::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

uint16_t FakeConn::LocalPort() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

// The address stays in network byte order; 0 when closed or on failure.
uint32_t FakeConn::PeerAddressNbo() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return sa.sin_addr.s_addr;
}

FakeTcpServer::FakeTcpServer(Handler handler) : FakeTcpServer(0, std::move(handler)) {}

FakeTcpServer::FakeTcpServer(uint16_t port, Handler handler) : handler_(std::move(handler)), port_(port) {
  // Must exist before the accept thread starts, which polls it. If listening fails, no thread is
  // started.
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  listenFd_ = ListenLoopback(port_);
  if (listenFd_ >= 0) acceptThread_ = std::thread([this] { AcceptLoop(); });
}

FakeTcpServer::~FakeTcpServer() {
  Stop();
  if (stopFd_ >= 0) ::close(stopFd_);
}

void FakeTcpServer::Stop() {
  // Only the first call does the work, so the destructor may follow an explicit Stop.
  if (stopped_.exchange(true)) return;
  // Nothing reads the eventfd back, so it stays readable and wakes all waiting threads, including
  // those that poll later.
  uint64_t one = 1;
  (void)!::write(stopFd_, &one, sizeof one);
  // Joined first: afterwards nobody polls listenFd_ and no new handler threads are added.
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Handler threads take mutex_ when they finish, so joining them with it held would deadlock;
    // they are moved out and joined unlocked.
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void FakeTcpServer::AcceptLoop() {
  for (;;) {
    if (PollTwo(listenFd_, stopFd_, 1000000) != 1) {
      // stopped_ is set before the eventfd is written, so a wake-up by Stop finds it true; a mere
      // time-out polls again.
      if (stopped_) return;
      continue;
    }
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Shared by conns_ and the handler's thread, so the transcript outlives the handler.
    auto conn = std::make_shared<FakeConn>(fd, stopFd_);
    std::lock_guard<std::mutex> lock(mutex_);
    conns_.push_back(conn);
    threads_.emplace_back([this, conn] {
      handler_(*conn);
      // Closed before it is counted: once WaitHandled succeeds, those connections are shut.
      conn->Close();
      std::lock_guard<std::mutex> l(mutex_);
      ++handled_;
      cv_.notify_all();
    });
    cv_.notify_all();
  }
}

int FakeTcpServer::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(conns_.size());
}

bool FakeTcpServer::WaitHandled(int n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts handlers that have returned, whereas Connections counts those accepted.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return handled_ >= n; });
}

std::string FakeTcpServer::Transcript(size_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Connections are indexed in the order accepted; an index past the last gives "".
  return i < conns_.size() ? conns_[i]->Received() : std::string();
}

FakeListener::FakeListener() {
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  fd_ = ListenLoopback(port_);
}

FakeListener::~FakeListener() {
  if (fd_ >= 0) ::close(fd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

std::unique_ptr<FakeConn> FakeListener::Accept(int timeoutMs) {
  // Null on time-out or failure. Clients can connect before this call, since the kernel queues
  // them on the listening socket.
  if (fd_ < 0 || PollTwo(fd_, -1, timeoutMs) != 1) return nullptr;
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<FakeConn>(fd, -1);
}

std::unique_ptr<FakeConn> ConnectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FakeConn>(fd, -1);
}

uint16_t FreeLoopbackPort() {
  uint16_t port = 0;
  int fd = ListenLoopback(port);
  // Nothing listens on the port any more on return; 0 means that listening failed.
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace zvtest
