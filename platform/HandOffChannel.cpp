/*
 * Passes requests between programs of one user over a Unix stream socket, as frames of an 8-byte
 * header and a payload. On the receiving side Start binds the path and starts an accept thread,
 * which checks each peer and gives it a thread running Serve; Reap or Stop joins those threads. On
 * the sending side Connect must succeed first, since it identifies the receiver, and later
 * requests go through Request, which waits for the reply. Both sides share the frame helpers,
 * whose deadlines are fixed points on a steady clock, so partial transfers do not extend them.
 */
#include "platform/HandOffChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <vector>

#include "platform/Xdg.h"

namespace platform {

const char kHandOffWindowName[] = "Zelvo Download Manager";

namespace {

using Clock = std::chrono::steady_clock;

// Bytes are stored by shifts, so the wire order is the same on any CPU: 20488 is 0x5008 and
// becomes 08 50 00 00.
void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Clamped at 0 because a negative time-out makes poll wait without limit. Parts of a millisecond
// are cut off, so 0.9 ms left gives 0.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for events on fd until the deadline. 1 when ready, 0 on time-out or error.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, MsLeft(deadline));
    if (rc > 0) return 1;
    if (rc == 0) return 0;
    if (errno != EINTR) return 0;
  }
}

// Reads exactly n bytes before the deadline. 1 on success; 0 on end of stream,
// error or time-out.
int ReadFull(int fd, uint8_t* buf, size_t n, Clock::time_point deadline) {
  size_t got = 0;
  while (got < n) {
    if (!WaitFor(fd, POLLIN, deadline)) return 0;
    // Readiness is only a hint, so the read itself must not block; if nothing comes, the loop
    // waits again with the time left.
    const ssize_t r = recv(fd, buf + got, n - got, MSG_DONTWAIT);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r == 0) {
      return 0;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return 0;
    }
  }
  return 1;
}

// Sends first and polls only when the socket buffer is full, so a small reply can go out even if
// the deadline has just passed. MSG_NOSIGNAL turns a vanished peer into an error instead of a
// SIGPIPE, which by default ends the process.
int WriteFull(int fd, const uint8_t* buf, size_t n, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < n) {
    const ssize_t r = send(fd, buf + sent, n - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<size_t>(r);
    } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return 0;
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      return 0;
    }
  }
  return 1;
}

int WriteFrame(int fd, uint32_t kind, const uint8_t* payload, size_t size, Clock::time_point deadline) {
  std::vector<uint8_t> frame(8 + size);
  PutLe32(frame.data(), kind);
  PutLe32(frame.data() + 4, static_cast<uint32_t>(size));
  if (size > 0) std::memcpy(frame.data() + 8, payload, size);
  return WriteFull(fd, frame.data(), frame.size(), deadline);
}

// The kernel records this uid, the peer does not send it. A failed query counts as a stranger.
bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == geteuid();
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too: with the 108-byte sun_path of Linux, 107 characters is the
  // longest path.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// 1 when something accepts connections at path now.
int SomeoneListens(const sockaddr_un& addr) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return 0;
  const int rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // EAGAIN: the listener's backlog is full, which still means it is alive.
  const int alive = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
  close(fd);
  return alive;
}

}  // namespace

std::string HandOffSocketPath() {
  const std::string dir = RuntimeDir();
  return dir.empty() ? std::string() : dir + "/" + kHandOffWindowName + ".sock";
}

// ---------------------------------------------------------------------------
// Receiver

struct HandOffServer::Conn {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> finished{false};
};

HandOffServer::HandOffServer() = default;
HandOffServer::~HandOffServer() { Stop(); }

int HandOffServer::Start(CopyDataHandler onCopyData, BringForwardHandler onBringForward, Options opts) {
  if (listenFd_ >= 0) return 0;
  path_ = opts.socketPath.empty() ? HandOffSocketPath() : opts.socketPath;
  sockaddr_un addr;
  if (!FillAddress(path_, addr)) return 0;

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int rc = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno == EADDRINUSE) {
    // A socket file is there. If nobody answers on it, it was left by a receiver
    // that died (a crash or kill -9 removes nothing): take its place.
    struct stat st;
    // Only a socket on which nobody answers is removed; a regular file or a link at this path
    // makes Start fail instead.
    if (SomeoneListens(addr) || lstat(path_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      close(fd);
      return 0;
    }
    unlink(path_.c_str());
    rc = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0) {
    close(fd);
    return 0;
  }
  struct stat mine;
  // The mode is narrowed before listen, so nobody can connect while wider permissions apply. lstat
  // records which file is ours, for the check in Stop.
  if (chmod(path_.c_str(), 0600) != 0 || lstat(path_.c_str(), &mine) != 0 || listen(fd, 16) != 0) {
    unlink(path_.c_str());
    close(fd);
    return 0;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    unlink(path_.c_str());
    close(fd);
    return 0;
  }
  sockDev_ = mine.st_dev;
  sockIno_ = mine.st_ino;
  listenFd_ = fd;
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  onCopyData_ = std::move(onCopyData);
  onBringForward_ = std::move(onBringForward);
  opts_ = std::move(opts);
  stopping_ = false;
  // The thread starts last because it reads the fields set above without a lock.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return 1;
}

void HandOffServer::Stop() {
  if (listenFd_ < 0) return;
  // The flag is set before the byte is written, so the accept loop sees it when the pipe wakes it.
  stopping_ = true;
  const char b = 1;
  [[maybe_unused]] ssize_t w = write(wakeWrite_, &b, 1);
  // With the accept thread gone no connection can be added, so the swap below catches them all.
  if (acceptThread_.joinable()) acceptThread_.join();

  // Wake every connection thread out of its wait, then wait for all of them.
  std::list<std::unique_ptr<Conn>> conns;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    for (auto& c : conns_) shutdown(c->fd, SHUT_RDWR);
    conns.swap(conns_);
  }
  for (auto& c : conns) {
    if (c->thread.joinable()) c->thread.join();
    close(c->fd);
  }

  // Remove the socket file only if it is still ours: a later receiver may have
  // replaced it already.
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == sockDev_ && st.st_ino == sockIno_) {
    unlink(path_.c_str());
  }
  close(listenFd_);
  close(wakeRead_);
  close(wakeWrite_);
  listenFd_ = wakeRead_ = wakeWrite_ = -1;
}

// Entries are moved out under the lock and joined after it is released, so the lock is not held
// while waiting for a thread.
void HandOffServer::Reap(bool all) {
  std::list<std::unique_ptr<Conn>> done;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (all || (*it)->finished) {
        done.push_back(std::move(*it));
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done) {
    if (c->thread.joinable()) c->thread.join();
    close(c->fd);
  }
}

void HandOffServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    // Wake now and then to join the threads of finished connections.
    const int rc = poll(p, 2, 500);
    // Runs before the limit check below, so ended connections give up their places first.
    Reap(false);
    if (rc <= 0 || stopping_ || (p[1].revents & POLLIN)) continue;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!PeerIsUs(fd)) {
      close(fd);
      continue;
    }
    std::lock_guard<std::mutex> lock(connMutex_);
    if (static_cast<int>(conns_.size()) >= opts_.maxConnections) {
      close(fd);
      continue;
    }
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    // The list owns the Conn, and moving the unique_ptr does not move the object, so raw stays
    // valid until Reap or Stop has joined the thread.
    Conn* raw = c.get();
    conns_.push_back(std::move(c));
    raw->thread = std::thread([this, raw] { Serve(raw); });
  }
}

void HandOffServer::Serve(Conn* c) {
  const int fd = c->fd;
  while (!stopping_) {
    // One deadline covers header and payload together, so sending byte by byte does not buy more
    // time. It also limits the idle time between requests.
    const auto deadline = Clock::now() + std::chrono::milliseconds(opts_.frameTimeoutMs);
    uint8_t head[8];
    if (!ReadFull(fd, head, sizeof head, deadline)) break;
    const uint32_t kind = GetLe32(head);
    const uint32_t len = GetLe32(head + 4);
    // Check the header before reading any payload: a wrong length is never read.
    const bool valid = ((kind == kFrameIdentify || kind == kFrameBringForward) && len == 0) ||
                       (kind == kFrameCopyData && len == kCopyDataSize);
    if (!valid) break;

    std::vector<uint8_t> payload(len);
    if (len > 0 && !ReadFull(fd, payload.data(), len, deadline)) break;

    const auto replyBy = Clock::now() + std::chrono::milliseconds(opts_.frameTimeoutMs);
    int ok = 0;
    if (kind == kFrameIdentify) {
      std::string who = opts_.className;
      who.push_back('\0');
      who += opts_.title;
      ok = WriteFrame(fd, kind, reinterpret_cast<const uint8_t*>(who.data()), who.size(), replyBy);
    } else if (kind == kFrameBringForward) {
      if (onBringForward_) {
        // done() may come from another thread, even after this connection ended.
        struct Done {
          std::mutex m;
          std::condition_variable cv;
          bool done = false;
        };
        // Shared with the callback, so a done() that comes after the wait has ended still finds
        // live memory.
        auto state = std::make_shared<Done>();
        onBringForward_([state] {
          std::lock_guard<std::mutex> lock(state->m);
          state->done = true;
          state->cv.notify_all();
        });
        const auto waitUntil = Clock::now() + std::chrono::milliseconds(opts_.replyWaitMs);
        std::unique_lock<std::mutex> lock(state->m);
        // Waits in slices of at most 100 ms because Stop sets stopping_ without signalling this
        // condition. The reply is sent even when done() has not come in time.
        while (!state->done && !stopping_ && Clock::now() < waitUntil) {
          state->cv.wait_for(lock, std::chrono::milliseconds(100));
        }
      }
      // Takes a new deadline, since with the default times the wait above may use up all 10000 ms
      // of replyBy.
      ok = WriteFrame(fd, kind, nullptr, 0, Clock::now() + std::chrono::milliseconds(opts_.frameTimeoutMs));
    } else {
      const uint32_t taken = onCopyData_ ? onCopyData_(payload.data(), payload.size()) : 0;
      uint8_t r[4];
      PutLe32(r, taken);
      ok = WriteFrame(fd, kind, r, sizeof r, replyBy);
    }
    if (!ok) break;
  }
  // The peer learns at once that we are done with it; the descriptor itself is
  // closed when the thread is joined, so its number cannot be reused meanwhile.
  shutdown(fd, SHUT_RDWR);
  c->finished = true;
}

// ---------------------------------------------------------------------------
// Sender

HandOffClient::~HandOffClient() { Close(); }

void HandOffClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int HandOffClient::Connect(const std::string& path, int timeoutMs) {
  Close();
  timeoutMs_ = timeoutMs;
  sockaddr_un addr;
  if (!FillAddress(path.empty() ? HandOffSocketPath() : path, addr)) return 0;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  // The record may carry cookies: hand it only to a receiver of our own user.
  if (rc != 0 || !PeerIsUs(fd)) {
    close(fd);
    return 0;
  }
  fd_ = fd;
  std::string who;
  const std::string want = std::string(kHandOffWindowName) + '\0' + kHandOffWindowName;
  // The '\0' in want is added as a char, so the comparison covers both names: 22 + 1 + 22 = 45
  // bytes. The limit of 4096 lets longer names be read and then rejected.
  if (!Request(kFrameIdentify, nullptr, 0, who, 4096) || who != want) {
    Close();
    return 0;
  }
  return 1;
}

// One deadline covers both sending and the reply. A failure on the way closes the connection,
// because a late or half-read reply would otherwise be taken for the answer to the next request.
// reply changes only on success.
int HandOffClient::Request(uint32_t kind, const uint8_t* payload, size_t size, std::string& reply,
                           size_t replyMax) {
  if (fd_ < 0) return 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  uint8_t head[8];
  if (!WriteFrame(fd_, kind, payload, size, deadline) || !ReadFull(fd_, head, sizeof head, deadline) ||
      GetLe32(head) != kind || GetLe32(head + 4) > replyMax) {
    Close();
    return 0;
  }
  std::string r(GetLe32(head + 4), '\0');
  if (!r.empty() && !ReadFull(fd_, reinterpret_cast<uint8_t*>(r.data()), r.size(), deadline)) {
    Close();
    return 0;
  }
  reply = std::move(r);
  return 1;
}

int HandOffClient::BringForward() {
  std::string r;
  return Request(kFrameBringForward, nullptr, 0, r, 0);
}

// Null data or a wrong size returns 0 without touching the connection, while a failed Request
// closes it. *reply is written only when four bytes came back; an answer of 0 then gives the
// result 0 with the connection still open.
int HandOffClient::SendCopyData(const uint8_t* data, size_t size, uint32_t* reply) {
  if (data == nullptr || size != kCopyDataSize) return 0;
  std::string r;
  if (!Request(kFrameCopyData, data, size, r, 4) || r.size() != 4) return 0;
  const uint32_t v = GetLe32(reinterpret_cast<const uint8_t*>(r.data()));
  if (reply != nullptr) *reply = v;
  return v == 1 ? 1 : 0;
}

}  // namespace platform
