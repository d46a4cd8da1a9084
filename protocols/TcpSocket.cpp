/*
 * Runs a TCP connection over non-blocking IPv4 descriptors and does its waiting in poll, where a
 * second descriptor, an eventfd, lets Abort from another thread end the wait. Connect resolves the
 * name and makes the connection; StartTls then puts a TLS stream over the same descriptor, and
 * RawSend and RawReceive route the bytes through it while keeping the result style of send and
 * recv. Short exact reads fill a read-ahead buffer, which has to be emptied before the socket is
 * read again. The mutex guards the descriptors and the aborted flag against the aborting thread.
 * Detach and Attach move a quiet connection, TLS state included, from one socket object to
 * another.
 */
#include "protocols/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/Diag.h"

namespace protocols {
namespace {

// The most SendAll offers in one call: 10000 bytes go as 4096, 4096 and 1808 when each piece is
// taken whole.
constexpr size_t kSendPiece = 4096;

// Seconds to poll's milliseconds. Any negative value becomes -1, no limit; 0 stays 0, a check
// without waiting. 2147484 seconds would overflow an int when multiplied, so it gives INT_MAX.
int TimeoutMs(int timeoutSec) {
  if (timeoutSec < 0) return -1;
  if (timeoutSec > INT_MAX / 1000) return INT_MAX;
  return timeoutSec * 1000;
}

// The address is in network byte order already, the port is not. Callers check the port's range
// first, since the cast would turn 65616 into 80.
sockaddr_in MakeAddress(uint32_t addressNbo, uint32_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addressNbo;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  return sa;
}

// One name lookup, shared by the connecting thread and the thread that runs
// it; whichever lets go last frees it.
struct Lookup {
  std::string host;
  int doneFd = -1;  // eventfd, readable once the lookup ended
  uint32_t address = 0;
  int found = 0;
  // Stored last, with release order, so that a thread that loads true also sees found and address.
  std::atomic<bool> done{false};
  ~Lookup() {
    if (doneFd >= 0) ::close(doneFd);
  }
};

}  // namespace

TcpSocket::TcpSocket() = default;

// Close keeps the wake descriptor, so an abort still pending also ends the waits of the next
// connection; only here does it go.
TcpSocket::~TcpSocket() {
  Close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

int TcpSocket::Create() {
  // Close takes the mutex itself, so it has to run before the lock below.
  Close();
  std::lock_guard<std::mutex> lock(mutex_);
  if (aborted_) {
    lastError_ = ECANCELED;
    return 0;
  }
  // Non-blocking, so that connect, recv and send return at once and the waiting is left to Wait,
  // which an abort can end.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    lastError_ = static_cast<uint32_t>(errno);
    return 0;
  }
  fd_ = fd;
  return 1;
}

void TcpSocket::Close() {
  // TLS goes first: its shutdown still needs the open descriptor for the closing alert.
  if (tls_) {
    tls_->Shutdown();
    tls_.reset();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Closed under the lock that Abort holds for its shutdown, which therefore cannot hit a
  // descriptor number that has been given out again.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connected_ = false;
  readFilled_ = false;
  readPos_ = readEnd_ = 0;
}

// With 10 bytes buffered, a request for 4 gets 4; a following request for 20 gets the other 6 and
// sets both positions back to 0.
size_t TcpSocket::TakeBuffered(char* p, size_t length) {
  const size_t n = std::min(length, readEnd_ - readPos_);
  if (n == 0) return 0;
  std::memcpy(p, readAhead_.get() + readPos_, n);
  readPos_ += n;
  if (readPos_ == readEnd_) readPos_ = readEnd_ = 0;
  return n;
}

// An estimate of what can be read without waiting: read-ahead bytes, bytes queued in the kernel
// and bytes TLS has decrypted. Queued TLS bytes are counted low: 100000 give 100000 - 390 - 16448
// = 83162, and 16448 or fewer give 0.
size_t TcpSocket::Available() const {
  size_t n = readEnd_ - readPos_;
  int queued = 0;
  if (fd_ >= 0 && ::ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0) {
    size_t raw = static_cast<size_t>(queued);
    if (tls_ != nullptr) {
      // Records carry a few dozen bytes each beyond their contents, and the
      // last one may not be whole yet.
      raw = raw > 16448 ? raw - raw / 256 - 16448 : 0;
    }
    n += raw;
  }
  if (tls_ != nullptr) n += tls_->Decrypted();
  return n;
}

// Made on first use. An abort that came before had no descriptor to signal, so its signal is
// written here; otherwise the first wait would sleep through it. Returns -1 when none can be made.
int TcpSocket::WakeFd() {
  if (wakeFd_ >= 0) return wakeFd_;
  // Only the owning thread makes it, under the lock an abort takes to signal it.
  std::lock_guard<std::mutex> lock(mutex_);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ >= 0 && aborted_) {
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
  return wakeFd_;
}

// The signal is written once per abort and nothing but ClearAbort takes it away, so later waits
// fail at once as well, not just the one in progress.
void TcpSocket::Abort() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!aborted_) {
    aborted_ = true;
    uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
  }
  // Also breaks a peer that waits on us; the descriptor itself is released by
  // the owning thread, so its number cannot be reused under a blocked call.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// One read sets the eventfd's counter back to 0. A connection that Abort has shut down stays shut;
// the next one needs a new descriptor.
void TcpSocket::ClearAbort() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!aborted_) return;  // the signal is readable only while aborted
  aborted_ = false;
  uint64_t v;
  if (wakeFd_ >= 0) (void)!::read(wakeFd_, &v, sizeof v);
}

bool TcpSocket::IsAborted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return aborted_;
}

// 1 when the socket is ready, 0 on timeout, -1 on an abort or error, with the error set in the
// last two cases. A negative timeoutMs waits without limit.
int TcpSocket::Wait(short events, int timeoutMs) {
  if (fd_ < 0) {
    Fail(EBADF);
    return -1;
  }
  pollfd p[2] = {{fd_, events, 0}, {WakeFd(), POLLIN, 0}};
  if (p[1].fd < 0) {
    Fail(errno);
    return -1;
  }
  // A fixed end time, so that signals do not stretch the wait: interrupted after 2000 of 5000 ms,
  // the next poll gets 3000.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int wait = timeoutMs;
    if (timeoutMs >= 0) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      wait = static_cast<int>(std::max<long long>(0, std::min<long long>(left, INT_MAX)));
    }
    p[0].revents = p[1].revents = 0;
    int n = ::poll(p, 2, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return -1;
    }
    // Looked at before the socket: Abort also shuts that down, so both may be ready, and the abort
    // must not pass for readiness.
    if (p[1].revents != 0) {
      Fail(ECANCELED);
      return -1;
    }
    if (n == 0) {
      Fail(ETIMEDOUT);
      return 0;
    }
    return 1;  // readiness or an error condition: the next call reports which
  }
}

int TcpSocket::ParseAddress(const std::string& text, uint32_t& addressNbo) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
  addressNbo = a.s_addr;
  return 1;
}

// Blocks until the system's lookup ends. A name holding a NUL is refused because c_str would cut
// it there and another host would be looked up. The first IPv4 address wins.
int TcpSocket::Resolve(const std::string& host, uint32_t& addressNbo) {
  if (host.empty() || host.find('\0') != std::string::npos) return 0;
  if (ParseAddress(host, addressNbo)) return 1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return 0;
  int ok = 0;
  for (addrinfo* r = res; r != nullptr; r = r->ai_next) {
    if (r->ai_family == AF_INET && r->ai_addr != nullptr) {
      addressNbo = reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr.s_addr;
      ok = 1;
      break;
    }
  }
  ::freeaddrinfo(res);
  return ok;
}

std::string TcpSocket::AddressText(uint32_t addressNbo) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = addressNbo;
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

// 1 with the address, 0 without one, -1 when aborted. getaddrinfo cannot be interrupted, so it
// runs on a detached thread that holds its own reference to the Lookup and nothing of this socket,
// which may be gone before the lookup ends.
int TcpSocket::ResolveUnlessAborted(const std::string& host, uint32_t& addressNbo) {
  if (host.empty() || host.find('\0') != std::string::npos) return 0;
  if (ParseAddress(host, addressNbo)) return 1;
  auto lookup = std::make_shared<Lookup>();
  lookup->host = host;
  lookup->doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without both descriptors the lookup runs on this thread, and an abort takes effect only after
  // it returns.
  if (lookup->doneFd < 0 || WakeFd() < 0) return Resolve(host, addressNbo);
  try {
    std::thread([lookup] {
      uint32_t a = 0;
      lookup->found = Resolve(lookup->host, a);
      lookup->address = a;
      lookup->done.store(true, std::memory_order_release);
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t w = ::write(lookup->doneFd, &one, sizeof one);
    }).detach();
  } catch (...) {
    return Resolve(host, addressNbo);  // no thread to spare: look up here
  }
  pollfd p[2] = {{lookup->doneFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    // The flag decides; the eventfd only ends the poll. A finished lookup wins over an abort,
    // which the connect that follows then notices.
    if (lookup->done.load(std::memory_order_acquire)) break;
    // An interrupted poll does not fill these in, so old values must not be left for the check
    // below.
    p[0].revents = p[1].revents = 0;
    const int n = ::poll(p, 2, -1);
    if (n < 0 && errno != EINTR) return 0;
    if (p[1].revents != 0) return -1;  // the lookup finishes on its own and is dropped
  }
  if (!lookup->found) return 0;
  addressNbo = lookup->address;
  return 1;
}

int TcpSocket::Connect(const std::string& host, uint32_t port) {
  uint32_t address = 0;
  nameNotFound_ = false;
  if (IsAborted()) {
    Fail(ECANCELED);
    return 0;
  }
  const int found = ResolveUnlessAborted(host, address);
  if (found != 1) {
    // An abort gives -1 and leaves this false, so a cancelled connect does not make the host look
    // unknown.
    nameNotFound_ = found == 0;
    Fail(found < 0 ? ECANCELED : EHOSTUNREACH);
    return 0;
  }
  return ConnectAddress(address, port);
}

int TcpSocket::ConnectAddress(uint32_t addressNbo, uint32_t port) {
  if (port == 0 || port > 65535) {
    Fail(EINVAL);
    return 0;
  }
  // A descriptor that is open already is used as it is, which keeps an address set with Bind.
  if (fd_ < 0 && !Create()) return 0;
  connected_ = false;
  sockaddr_in sa = MakeAddress(addressNbo, port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // In both cases the connect goes on in the background. The socket turns writable when it ends,
    // well or badly, and SO_ERROR tells which.
    if (errno != EINPROGRESS && errno != EINTR) {
      Fail(errno);
      return 0;
    }
    // Without a positive limit of ours, the kernel decides when to give up.
    if (Wait(POLLOUT, connectTimeoutSec_ > 0 ? TimeoutMs(connectTimeoutSec_) : -1) != 1) return 0;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      Fail(err);
      return 0;
    }
  }
  if (IsAborted()) {
    Fail(ECANCELED);
    return 0;
  }
  // Sends short requests at once instead of holding them until earlier data is acknowledged.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  peerAddress_ = addressNbo;
  peerPort_ = port;
  connected_ = true;
  return 1;
}

// 1 once all bytes are handed over. On 0 part of them may have gone out. There is no time limit: a
// peer that stops reading holds the call until an abort or a connection error.
int TcpSocket::SendAll(const void* data, size_t length) {
  readFilled_ = false;  // the answer to what goes out now is not here yet
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    size_t piece = std::min(length, kSendPiece);
    ssize_t n = RawSend(p, piece);
    if (n > 0) {
      p += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // Nothing was taken, so the next turn offers the same piece again. TLS may have to read
      // before it can write, hence its own event.
      if (Wait(tls_ ? tlsWait_ : POLLOUT, -1) != 1) return 0;
      continue;
    }
    Fail(n < 0 ? errno : EPIPE);
    return 0;
  }
  if (IsAborted()) {
    Fail(ECANCELED);
    return 0;
  }
  return 1;
}

// Fills the whole buffer or returns 0, and bytes taken before a failure are not put back. The
// timeout applies to each wait, so a slow sender can make the call last longer in total.
int TcpSocket::ReceiveExact(void* buffer, size_t length, int timeoutSec) {
  char* p = static_cast<char*>(buffer);
  const size_t buffered = TakeBuffered(p, length);
  p += buffered;
  length -= buffered;
  const int ms = TimeoutMs(timeoutSec);
  while (length > 0) {
    if (!ReadMayGoFirst() && WaitToRead(ms) != 1) return 0;
    ssize_t n;
    // A short remainder is read through the buffer, so a run of small reads costs few system
    // calls; a long one goes straight to the caller without a copy.
    if (length < kDirectRead) {
      if (!readAhead_) readAhead_ = std::make_unique<char[]>(kReadAhead);
      n = Receive(readAhead_.get(), kReadAhead);
      if (n > 0) {
        // Nothing is overwritten: length is still above 0 only because the buffer was drained.
        readPos_ = 0;
        readEnd_ = static_cast<size_t>(n);
        const size_t k = TakeBuffered(p, length);
        p += k;
        length -= k;
        continue;
      }
    } else {
      n = Receive(p, length);
    }
    if (n > 0) {
      p += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      // The end of the stream in the middle of the wanted bytes is an error here, unlike in
      // ReceiveSome.
      Fail(aborted_.load(std::memory_order_acquire) ? ECANCELED : ECONNRESET);
      return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    Fail(errno);
    return 0;
  }
  return 1;
}

// Returns what is there, up to length. On 0 lastError_ tells the cases apart: 0 for the peer's
// orderly end, else the reason.
size_t TcpSocket::ReceiveSome(void* buffer, size_t length, int timeoutSec) {
  if (fd_ < 0 || !connected_) {
    Fail(ENOTCONN);
    return 0;
  }
  // Buffered bytes are returned without topping up: 10 buffered and 4096 asked for gives 10.
  if (const size_t buffered = TakeBuffered(static_cast<char*>(buffer), length)) return buffered;
  const int ms = TimeoutMs(timeoutSec);
  for (;;) {
    const int w = ReadMayGoFirst() ? 1 : WaitToRead(ms);
    if (w == 0) {
      Fail(ETIMEDOUT);
      return 0;
    }
    if (w < 0) {
      if (lastError_ == 0) Fail(IsAborted() ? ECANCELED : EIO);
      return 0;
    }
    ssize_t n = Receive(buffer, length);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) {
      // An abort shuts the socket, which reads as the peer's end.
      if (aborted_.load(std::memory_order_acquire)) {
        Fail(ECANCELED);
        return 0;
      }
      lastError_ = 0;
      return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    Fail(errno);
    return 0;
  }
}

int TcpSocket::WaitToRead(int timeoutMs) {
  if (!tls_) return Wait(POLLIN, timeoutMs);
  // Bytes the stream holds already: the socket may stay quiet although a read
  // would succeed. (After a read that asked for more, it no longer says so.)
  if (tls_->HasBuffered()) return 1;
  // After a read that stopped because TLS had to send first, this waits for POLLOUT; waiting for
  // input could then last for ever.
  return Wait(tlsWait_ != 0 ? tlsWait_ : POLLIN, timeoutMs);
}

ssize_t TcpSocket::Receive(void* buffer, size_t length) {
  const ssize_t n = RawReceive(buffer, length);
  // A read that filled its buffer hints that more is queued; a short one means the queue was
  // probably emptied.
  readFilled_ = n > 0 && static_cast<size_t>(n) == length;
  return n;
}

// Gives TLS results the form of recv (a count, 0 at the end, -1 with errno), so the receive loops
// need no TLS case. tlsWait_ keeps the event to wait for before the retry.
ssize_t TcpSocket::RawReceive(void* buffer, size_t length) {
  if (!tls_) return ::recv(fd_, buffer, length, MSG_DONTWAIT);
  size_t n = 0;
  switch (tls_->Read(buffer, length, n)) {
    case TlsStep::kDone:
      tlsWait_ = POLLIN;
      return static_cast<ssize_t>(n);
    case TlsStep::kWantRead:
      tlsWait_ = POLLIN;
      errno = EAGAIN;
      return -1;
    case TlsStep::kWantWrite:
      tlsWait_ = POLLOUT;
      errno = EAGAIN;
      return -1;
    case TlsStep::kClosed:
      return 0;
    case TlsStep::kFailed:
    default:
      // Never 0, because a lastError_ of 0 stands for an orderly end.
      errno = tls_->LastErrno() != 0 ? tls_->LastErrno() : EIO;
      return -1;
  }
}

ssize_t TcpSocket::RawSend(const void* data, size_t length) {
  // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE result instead of a SIGPIPE that
  // would end the process.
  if (!tls_) return ::send(fd_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  size_t n = 0;
  switch (tls_->Write(data, length, n)) {
    case TlsStep::kDone:
      return static_cast<ssize_t>(n);
    case TlsStep::kWantRead:
      tlsWait_ = POLLIN;
      errno = EAGAIN;
      return -1;
    case TlsStep::kWantWrite:
      tlsWait_ = POLLOUT;
      errno = EAGAIN;
      return -1;
    case TlsStep::kClosed:
      errno = EPIPE;
      return -1;
    case TlsStep::kFailed:
    default:
      errno = tls_->LastErrno() != 0 ? tls_->LastErrno() : EIO;
      return -1;
  }
}

// Needs a connected socket without TLS; if that is not so, the connection is left as it is. Any
// later failure closes it. tlsFailure_ separates a broken attempt (timeout, abort, lost
// connection) from a refusal.
int TcpSocket::StartTls(const std::string& host, uint32_t port, int timeoutSec) {
  tlsFailure_ = TlsFailure::kNone;
  if (fd_ < 0 || !connected_ || tls_) {
    Fail(fd_ < 0 || !connected_ ? ENOTCONN : EISCONN);
    tlsFailure_ = TlsFailure::kBroken;
    return 0;
  }
  if (readPos_ != readEnd_) {
    // Bytes arrived before we spoke: no TLS server sends first.
    Fail(EPROTO);
    tlsFailure_ = TlsFailure::kRefused;
    Close();
    return 0;
  }
  tls_ = TlsStream::Create(fd_, host, port);
  if (!tls_) {
    Fail(ENOMEM);
    tlsFailure_ = TlsFailure::kRefused;
    Close();
    return 0;
  }
  const int ms = TimeoutMs(timeoutSec);
  for (;;) {
    const TlsStep step = tls_->Handshake();
    if (step == TlsStep::kDone) break;
    if (step == TlsStep::kWantRead || step == TlsStep::kWantWrite) {
      // The limit holds for each wait, not for the handshake as a whole.
      const int w = Wait(step == TlsStep::kWantRead ? POLLIN : POLLOUT, ms);
      if (w == 1) continue;
      // Wait has set the error: ETIMEDOUT, ECANCELED or the poll's own.
      tlsFailure_ = TlsFailure::kBroken;
    } else {
      Fail(tls_->LastErrno() != 0 ? tls_->LastErrno() : EIO);
      tlsFailure_ = tls_->Failure() != TlsFailure::kNone ? tls_->Failure() : TlsFailure::kBroken;
      platform::DiagLine("TLS " + host + ": " + tls_->FailureText());
    }
    tls_.reset();  // no closing alert for a handshake that did not finish
    Close();
    return 0;
  }
  if (IsAborted()) {
    Fail(ECANCELED);
    tlsFailure_ = TlsFailure::kBroken;
    Close();
    return 0;
  }
  tlsWait_ = POLLIN;
  return 1;
}

IdleConnection::~IdleConnection() {
  if (tls_) {
    tls_->Shutdown();
    tls_.reset();
  }
  // Attach sets what it takes over to -1, so only descriptors still owned here are closed.
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// True only for a connection that is open and silent. The poll does not wait, so the answer holds
// for this moment and the peer may still close before the next request.
bool IdleConnection::Usable() {
  if (fd_ < 0) return false;
  if (tls_ && tls_->HasBuffered()) return false;
  pollfd p{fd_, POLLIN, 0};
  const int n = ::poll(&p, 1, 0);
  if (n == 0) return true;
  if (n < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  if (!tls_) return false;  // bytes or the end of the stream: either way not an answer to a request of ours
  // TLS may have sent a message of its own (a session ticket after the
  // handshake): a read that takes it and then wants more leaves the stream
  // where it was.
  char byte;
  size_t got = 0;
  // kDone would mean a byte of content that no request asked for, and kClosed the end of the
  // stream; both rule the connection out.
  return tls_->Read(&byte, 1, got) == TlsStep::kWantRead && !tls_->HasBuffered();
}

// Hands the connection over and leaves this socket unconnected. Returns null and changes nothing
// when unread bytes remain, since they would be lost or taken for the next answer, or when the
// socket is aborted or not connected.
std::unique_ptr<IdleConnection> TcpSocket::Detach() {
  if (readPos_ != readEnd_ || !connected_ || (tls_ && tls_->HasBuffered())) return nullptr;
  auto c = std::make_unique<IdleConnection>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (aborted_ || fd_ < 0) return nullptr;
    c->fd_ = fd_;
    fd_ = -1;
    // Not aborted, so not signalled: it serves whoever takes the connection up.
    c->wakeFd_ = wakeFd_;
    wakeFd_ = -1;
  }
  c->peerAddress_ = peerAddress_;
  c->peerPort_ = peerPort_;
  c->tls_ = std::move(tls_);
  connected_ = false;
  readPos_ = readEnd_ = 0;
  return c;
}

// Closes the present connection first, even when the new one is then refused.
int TcpSocket::Attach(std::unique_ptr<IdleConnection> connection) {
  Close();
  if (!connection || connection->fd_ < 0) return 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (aborted_) {
      lastError_ = ECANCELED;
      return 0;  // the connection closes with its object
    }
    fd_ = connection->fd_;
    connection->fd_ = -1;
    // A wake descriptor of our own stays, as Abort may be using it; the spare one closes with the
    // connection object.
    if (wakeFd_ < 0) {
      wakeFd_ = connection->wakeFd_;
      connection->wakeFd_ = -1;
    }
  }
  readFilled_ = false;
  tls_ = std::move(connection->tls_);
  tlsWait_ = POLLIN;
  peerAddress_ = connection->peerAddress_;
  peerPort_ = connection->peerPort_;
  connected_ = true;
  lastError_ = 0;
  return 1;
}

// Port 0 lets the kernel choose a free port, which LocalAddress then reports.
int TcpSocket::Bind(uint32_t addressNbo, uint32_t port) {
  if (port > 65535) {
    Fail(EINVAL);
    return 0;
  }
  if (fd_ < 0 && !Create()) return 0;
  sockaddr_in sa = MakeAddress(addressNbo, port);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    Fail(errno);
    return 0;
  }
  return 1;
}

int TcpSocket::Listen(int backlog) {
  if (fd_ < 0 || ::listen(fd_, backlog) != 0) {
    Fail(fd_ < 0 ? EBADF : errno);
    return 0;
  }
  return 1;
}

int TcpSocket::Accept(TcpSocket& out, int timeoutSec) {
  out.Close();
  const int ms = TimeoutMs(timeoutSec);
  for (;;) {
    if (Wait(POLLIN, ms) != 1) return 0;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // The caller may have gone between the poll and the accept; wait for the next one, with the
      // full timeout again.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      Fail(errno);
      return 0;
    }
    {
      std::lock_guard<std::mutex> lock(out.mutex_);
      // An abort of out may come while this socket waits. Checked under out's lock, so it either
      // stops the hand-over here or finds the new descriptor to shut down.
      if (out.aborted_) {
        ::close(fd);
        out.lastError_ = ECANCELED;
        return 0;
      }
      out.fd_ = fd;
    }
    out.peerAddress_ = sa.sin_addr.s_addr;
    out.peerPort_ = ntohs(sa.sin_port);
    out.connected_ = true;
    return 1;
  }
}

// The address and port of our own end, the port in host order; both outputs are untouched on 0.
int TcpSocket::LocalAddress(uint32_t& addressNbo, uint32_t& port) const {
  if (fd_ < 0) return 0;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  addressNbo = sa.sin_addr.s_addr;
  port = ntohs(sa.sin_port);
  return 1;
}

}  // namespace protocols
