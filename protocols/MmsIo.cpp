/*
 * Routes libmms's connect, read and write calls to the program's own TcpSocket and notes on the
 * way what each connection attempt saw. A connect wipes the notes of the attempt before it and
 * resets the watch, so a caller that needs them must fetch them first. Successful reads then add
 * to the notes and, for native MMS, pass the same bytes to a watch that follows the packet framing
 * to spot the server's end-of-stream command.
 */
#include "protocols/MmsIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace protocols {
namespace {

constexpr uint32_t kCommandSignature = 0xB00BFACE;
constexpr size_t kPreamble = 8;
constexpr size_t kCommandFixed = 12;  // preamble + length field
constexpr size_t kCommandKept = 48;   // up to and including the two prefixes
constexpr uint32_t kEndOfStream = 0x1E;
constexpr size_t kFirstLineKept = 64;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

}  // namespace

// The data may be cut anywhere: phase_, have_ and left_ carry a half-read packet over to the next
// call.
void MmsStreamWatch::Feed(const uint8_t* data, size_t n) {
  while (n > 0) {
    switch (phase_) {
      case Phase::Preamble:
      case Phase::CommandLength: {
        const size_t want = phase_ == Phase::Preamble ? kPreamble : kCommandFixed;
        size_t take = std::min(n, want - have_);
        std::memcpy(head_ + have_, data, take);
        have_ += take, data += take, n -= take;
        if (have_ < want) break;
        if (phase_ == Phase::Preamble) {
          if (Le32(head_ + 4) == kCommandSignature) {
            phase_ = Phase::CommandLength;
          } else {
            // A data packet: its 16-bit length counts the 8 bytes just read,
            // taken the way the client library takes it.
            left_ = (Le16(head_ + 6) - 8) & 0xFFFF;
            phase_ = Phase::Skip;
            if (left_ == 0) Finish();
          }
        } else {
          // The sum is made in 64 bits, since a length field of 0xFFFFFFFF plus 4 would wrap to 3
          // in 32 bits. A field of 36 leaves 40 bytes to come.
          left_ = static_cast<uint64_t>(Le32(head_ + 8)) + 4;
          phase_ = Phase::CommandBody;
        }
        break;
      }
      case Phase::CommandBody: {
        // Stores at most the first 48 bytes of a command, 12 of them already there; the rest of a
        // longer body is just counted off.
        size_t keep = have_ < kCommandKept ? std::min<uint64_t>({n, kCommandKept - have_, left_}) : 0;
        std::memcpy(head_ + have_, data, keep);
        have_ += keep;
        size_t take = static_cast<size_t>(std::min<uint64_t>(n, left_));
        data += take, n -= take, left_ -= take;
        if (left_ == 0) {
          ++commands_;
          // have_ is tested first because a shorter command leaves bytes of an earlier packet at
          // these offsets.
          if (have_ >= kCommandKept && (Le32(head_ + 36) & 0xFFFF) == kEndOfStream && Le32(head_ + 40) == 0) {
            endOfStream_ = true;
          }
          Finish();
        }
        break;
      }
      case Phase::Skip: {
        size_t take = static_cast<size_t>(std::min<uint64_t>(n, left_));
        data += take, n -= take, left_ -= take;
        if (left_ == 0) Finish();
        break;
      }
    }
  }
}

// Resets the framing alone; endOfStream_ and commands_ describe the whole stream and stay.
void MmsStreamWatch::Finish() {
  phase_ = Phase::Preamble;
  have_ = 0;
  left_ = 0;
}

MmsIoLayer::MmsIoLayer(TcpSocket& socket) : socket_(socket) {
  // libmms takes plain function pointers, so each hook gets this object back through its data
  // pointer. The object must therefore stay at its address while a stream uses it.
  io_.select = &SelectHook;
  io_.select_data = this;
  io_.read = &ReadHook;
  io_.read_data = this;
  io_.write = &WriteHook;
  io_.write_data = this;
  io_.connect = &ConnectHook;
  io_.connect_data = this;
}

int MmsAttempt::HttpStatus() const {
  // "HTTP/1.x NNN ..."
  if (firstLine.compare(0, 5, "HTTP/") != 0) return 0;
  const size_t blank = firstLine.find(' ');
  // In "HTTP/1.1 404" the blank is at 8, so the three digits need a line of at least 12
  // characters.
  if (blank == std::string::npos || blank + 4 > firstLine.size()) return 0;
  int code = 0;
  for (size_t i = blank + 1; i < blank + 4; ++i) {
    const char c = firstLine[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

mms_off_t MmsIoLayer::ReadHook(void* data, int fd, char* buf, mms_off_t num) {
  (void)fd;
  auto* self = static_cast<MmsIoLayer*>(data);
  if (num <= 0) return 0;
  MmsAttempt& a = self->attempt_;
  int timeout = self->timeoutSec_;
  // Until the first bytes of a connection have arrived, the shorter limit applies: 30 and a
  // first-answer limit of 5 give 5. A timeout of 0 or less means no limit, so the first-answer
  // limit then wins.
  if (a.received == 0 && self->firstAnswerSec_ > 0 && (timeout <= 0 || self->firstAnswerSec_ < timeout))
    timeout = self->firstAnswerSec_;
  if (!self->socket_.ReceiveExact(buf, static_cast<size_t>(num), timeout)) {
    // An orderly close reads as the end of the data (libmms takes 0 from
    // an HTTP stream as its end); anything else is an error.
    return self->socket_.LastError() == ECONNRESET && !self->socket_.IsAborted() ? 0 : -1;
  }
  if (self->watchNative_) self->watch_.Feed(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(num));
  for (mms_off_t i = 0; i < num && !a.lineDone; ++i) {
    if (buf[i] == '\n' || a.firstLine.size() >= kFirstLineKept) a.lineDone = true;
    else a.firstLine.push_back(buf[i]);
  }
  a.received += static_cast<uint64_t>(num);
  return num;
}

mms_off_t MmsIoLayer::WriteHook(void* data, int fd, char* buf, mms_off_t num) {
  (void)fd;
  auto* self = static_cast<MmsIoLayer*>(data);
  if (num <= 0) return 0;
  return self->socket_.SendAll(buf, static_cast<size_t>(num)) ? num : -1;
}

int MmsIoLayer::SelectHook(void* data, int fd, int state, int timeoutMs) {
  (void)data, (void)fd, (void)state, (void)timeoutMs;
  // Reads and writes wait by themselves.
  return MMS_IO_STATUS_READY;
}

int MmsIoLayer::ConnectHook(void* data, const char* host, int port) {
  (void)port;  // the transport decides the port, not the address
  auto* self = static_cast<MmsIoLayer*>(data);
  if (host == nullptr) return -1;
  self->socket_.Close();
  self->watch_.Reset();
  self->attempt_ = MmsAttempt();
  self->attempt_.tried = true;
  if (!self->socket_.Connect(host, self->port_)) {
    self->attempt_.nameNotFound = self->socket_.NameNotFound();
    return -1;
  }
  self->attempt_.connected = true;
  // libmms treats the returned number as a descriptor of its own and closes it later. A real one
  // on /dev/null keeps that close away from the socket and from unrelated files.
  int token = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (token < 0) {
    self->socket_.Close();
    return -1;
  }
  ++self->connects_;
  return token;
}

}  // namespace protocols
