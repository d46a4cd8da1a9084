// The I/O layer that libmms does its networking through, so that an MMS
// stream travels over the program's own TcpSocket: connects go to a port we
// choose (1755 for native MMS, 80 for MMS over HTTP, whatever the address
// says), reads and writes use the socket's waits, and Abort from another
// thread breaks a blocked read at once.
//
// libmms keeps a descriptor per connection and closes it when it is done; it
// gets a descriptor of /dev/null as that token, never the socket's own, so the
// socket is closed once, by its owner.
//
// The layer also watches the bytes of a native MMS connection for the
// server's end-of-stream command, which libmms handles without telling.
#pragma once

#include <libmms/mmsio.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocols/TcpSocket.h"

namespace protocols {

// Follows the framing of what a native MMS server sends (command packets and
// data packets) and notes the end-of-stream command (0x1E with a zero
// reason). Fed every byte in order; any input is safe.
class MmsStreamWatch {
 public:
  void Feed(const uint8_t* data, size_t n);
  void Reset() { *this = MmsStreamWatch(); }
  bool EndOfStream() const { return endOfStream_; }
  // Commands seen so far (for diagnostics and tests).
  uint32_t Commands() const { return commands_; }

 private:
  enum class Phase { Preamble, CommandLength, CommandBody, Skip };
  void Finish();

  Phase phase_ = Phase::Preamble;
  uint8_t head_[48] = {};
  size_t have_ = 0;        // bytes of head_ filled for this packet
  uint64_t left_ = 0;      // bytes of the packet still to come (CommandBody, Skip)
  bool endOfStream_ = false;
  uint32_t commands_ = 0;
};

// What became of the last connection libmms made through the layer: enough to
// tell an unknown host, a refused or silent port, an HTTP error status and an
// answer without a stream apart after libmms itself gave up.
struct MmsAttempt {
  bool tried = false;         // libmms asked for a connection
  bool connected = false;     // the TCP connection was made
  bool nameNotFound = false;  // the host name is unknown
  uint64_t received = 0;      // bytes the server sent on it
  std::string firstLine;      // the start of its first line (HTTP: the status line)
  bool lineDone = false;      // firstLine is complete
  // The status code of an HTTP status line, or 0 when there was none.
  int HttpStatus() const;
};

class MmsIoLayer {
 public:
  explicit MmsIoLayer(TcpSocket& socket);
  MmsIoLayer(const MmsIoLayer&) = delete;
  MmsIoLayer& operator=(const MmsIoLayer&) = delete;

  // Every connect libmms asks for goes to its host on this port.
  void SetPort(uint32_t port) { port_ = port; }
  // Each receive waits at most this many seconds (-1: no limit).
  void SetReceiveTimeout(int seconds) { timeoutSec_ = seconds; }
  // While a connection has received nothing yet, a receive waits at most this
  // many seconds (-1: as any other receive): a peer that accepts and stays
  // silent is given up early.
  void SetFirstAnswerTimeout(int seconds) { firstAnswerSec_ = seconds; }
  // Watch the incoming bytes as a native MMS connection.
  void SetWatchNative(bool on) { watchNative_ = on; }

  mms_io_t* Io() { return &io_; }
  const MmsStreamWatch& Watch() const { return watch_; }
  void ResetWatch() { watch_.Reset(); }
  // Connections libmms has made through the layer.
  uint32_t Connects() const { return connects_; }
  const MmsAttempt& LastAttempt() const { return attempt_; }
  void ResetAttempt() { attempt_ = MmsAttempt(); }

 private:
  static mms_off_t ReadHook(void* data, int fd, char* buf, mms_off_t num);
  static mms_off_t WriteHook(void* data, int fd, char* buf, mms_off_t num);
  static int SelectHook(void* data, int fd, int state, int timeoutMs);
  static int ConnectHook(void* data, const char* host, int port);

  TcpSocket& socket_;
  mms_io_t io_{};
  uint32_t port_ = 0;
  int timeoutSec_ = -1;
  int firstAnswerSec_ = -1;
  bool watchNative_ = false;
  MmsAttempt attempt_;
  MmsStreamWatch watch_;
  uint32_t connects_ = 0;
};

}  // namespace protocols
