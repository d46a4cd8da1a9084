// One IPv4 stream socket with the waits every protocol client needs: a connect
// without a time limit, sends in pieces, receives that wait for readiness at most
// a number of seconds, and bind/listen/accept for FTP's active data connections.
//
// Abort may be called from any thread while the owning thread is blocked in
// Connect, SendAll, ReceiveExact or Accept: the blocked call fails at once. An
// aborted socket stays aborted (every call fails, a new Create too) until its
// owner calls ClearAbort, so an abort that races with the set-up of a new
// connection is never lost. Everything else belongs to the owning thread.
//
// StartTls turns a connected socket into a TLS stream (see TlsStream.h): the
// sends and receives below then carry the stream's plain text, with the same
// waits, time limits and aborts.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "protocols/TlsStream.h"

namespace protocols {

// An open connection that no socket object holds at the moment: one kept
// between two requests to the same server (HttpConnectionPool). Closing it
// (the destructor) ends the connection.
class IdleConnection {
 public:
  IdleConnection() = default;
  ~IdleConnection();
  IdleConnection(const IdleConnection&) = delete;
  IdleConnection& operator=(const IdleConnection&) = delete;

  // Still open, with nothing to read: the server has neither closed it nor
  // sent anything since its last answer (a TLS stream may have sent a
  // session ticket, which is taken in). False means it is of no more use.
  bool Usable();

 private:
  friend class TcpSocket;
  int fd_ = -1;
  int wakeFd_ = -1;  // the abort signal of the socket that parked it, kept for the next one
  uint32_t peerAddress_ = 0;
  uint32_t peerPort_ = 0;
  std::unique_ptr<TlsStream> tls_;
};

class TcpSocket {
 public:
  TcpSocket();
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Creates the IPv4 stream socket (closing one left open). 1/0.
  int Create();
  // Connects to host:port. A dotted address is used as it is, anything else is
  // resolved by name and its first IPv4 address used. Creates the socket when
  // none exists. Blocks until the connection is made or refused, or Abort;
  // Abort also ends the wait for a name lookup.
  int Connect(const std::string& host, uint32_t port);
  // Connects to an address in network byte order.
  int ConnectAddress(uint32_t addressNbo, uint32_t port);
  // Limits each later connect's wait for the peer to timeoutSec seconds (0 or less:
  // no limit, the default); a connect that runs out fails with ETIMEDOUT. The
  // name lookup is not limited by it.
  void SetConnectTimeout(int timeoutSec) { connectTimeoutSec_ = timeoutSec; }
  // True when the last Connect failed because its host name is unknown.
  bool NameNotFound() const { return nameNotFound_; }
  void Close();

  // Any thread: the blocked call fails at once and later ones fail until ClearAbort.
  void Abort();
  void ClearAbort();
  bool IsAborted() const;

  // Sends everything in pieces of at most 4096 bytes. 1/0.
  int SendAll(const void* data, size_t length);
  int SendText(const std::string& text) { return SendAll(text.data(), text.size()); }
  // Receives exactly length bytes; before each receive waits at most timeoutSec
  // seconds for data (-1: no limit). A quiet wait, an error or a closed peer
  // fails the whole call. 1/0.
  int ReceiveExact(void* buffer, size_t length, int timeoutSec);
  // One receive of at most length bytes after waiting at most timeoutSec seconds
  // for data. Returns the byte count, or 0 for a quiet wait (LastError
  // ETIMEDOUT), a closed peer (LastError 0) or an error (its code).
  size_t ReceiveSome(void* buffer, size_t length, int timeoutSec);
  // About how many received bytes a read can take now without waiting: what
  // is buffered here and in the kernel (over TLS, what whole records of that
  // hold, estimated low). 0 when none or no connection.
  size_t Available() const;

  // TLS handshake with host (the name the certificate must carry; port keys
  // the kept session) on the connected socket, each wait for the server at
  // most timeoutSec seconds (-1: no limit). 1/0; on failure TlsFailureReason
  // says why and the socket is closed.
  int StartTls(const std::string& host, uint32_t port, int timeoutSec);
  bool IsSecure() const { return tls_ != nullptr; }
  TlsFailure TlsFailureReason() const { return tlsFailure_; }
  // The handshake resumed a session of an earlier connection to the same host.
  bool TlsResumed() const { return tls_ != nullptr && tls_->Resumed(); }

  // Hands the open connection over for a later request: the socket is then
  // closed as far as this object goes. None when there is nothing to hand
  // over: no connection, an abort, or received bytes not yet read.
  std::unique_ptr<IdleConnection> Detach();
  // Takes up a connection Detach handed over (closing one left open here).
  // 0 when this socket was aborted meanwhile: the connection is then closed.
  int Attach(std::unique_ptr<IdleConnection> connection);

  // Binds to a local IPv4 address (network order; 0 = any) and port. 1/0.
  int Bind(uint32_t addressNbo, uint32_t port);
  int Listen(int backlog);
  // Waits at most timeoutSec seconds (-1: no limit) for a connection and hands it
  // to out (which is closed first). 1/0.
  int Accept(TcpSocket& out, int timeoutSec);

  bool IsOpen() const { return fd_ >= 0; }
  bool IsConnected() const { return connected_; }
  // The system's error code of the last failed call (0 when none).
  uint32_t LastError() const { return lastError_; }
  // The peer of a connected socket, network byte order / host order.
  uint32_t PeerAddress() const { return peerAddress_; }
  uint32_t PeerPort() const { return peerPort_; }
  // The local end of an open socket. 1/0.
  int LocalAddress(uint32_t& addressNbo, uint32_t& port) const;

  // "a.b.c.d" for an address in network byte order.
  static std::string AddressText(uint32_t addressNbo);
  // Parses a dotted IPv4 address. 1/0.
  static int ParseAddress(const std::string& text, uint32_t& addressNbo);
  // Resolves a host name (or dotted address) to its first IPv4 address. 1/0.
  static int Resolve(const std::string& host, uint32_t& addressNbo);

 private:
  // Waits for events on the socket; 1 ready, 0 time-out, -1 aborted or error.
  int Wait(short events, int timeoutMs);
  // Resolve, with the lookup on a thread of its own so that Abort ends the
  // wait: the system's resolver cannot be interrupted and may take tens of
  // seconds for a name server that does not answer. 1, 0 not found, -1 aborted.
  int ResolveUnlessAborted(const std::string& host, uint32_t& addressNbo);
  void Fail(int err) { lastError_ = static_cast<uint32_t>(err); }
  // Waits until a read may make progress: at once when the TLS stream holds
  // bytes already, else for the event the stream (or a plain socket) needs.
  int WaitToRead(int timeoutMs);
  // One receive or send of the connection (TLS or plain), never blocking:
  // > 0 bytes moved, 0 the peer closed, -1 with errno (EAGAIN: wait and retry).
  ssize_t RawReceive(void* buffer, size_t length);
  // RawReceive, noting whether it filled the buffer.
  ssize_t Receive(void* buffer, size_t length);
  // A read right after one that filled its buffer usually finds more: it is
  // tried before waiting (a try that finds nothing falls back to the wait),
  // which saves a poll per read of a fast stream. Never once aborted: the
  // wait is what reports an abort.
  bool ReadMayGoFirst() const { return readFilled_ && !aborted_.load(std::memory_order_acquire); }
  // The abort signal, made on first need (most sockets of a connection
  // kept between downloads take up the one parked with it).
  int WakeFd();
  ssize_t RawSend(const void* data, size_t length);

  int fd_ = -1;
  uint32_t peerAddress_ = 0;
  uint32_t peerPort_ = 0;
  bool connected_ = false;
  uint32_t lastError_ = 0;
  int connectTimeoutSec_ = -1;
  bool nameNotFound_ = false;

  // Small reads (answer heads, reply lines, one byte at a time) are served from
  // one receive of up to kReadAhead bytes instead of a system call per byte;
  // larger reads take what is buffered and then receive straight into the
  // caller's memory. Every read of the connection goes through this object.
  static constexpr size_t kReadAhead = 16384;
  static constexpr size_t kDirectRead = 1024;  // reads this long bypass the buffer
  size_t TakeBuffered(char* p, size_t length);
  std::unique_ptr<char[]> readAhead_;
  size_t readPos_ = 0;
  size_t readEnd_ = 0;

  std::unique_ptr<TlsStream> tls_;
  short tlsWait_ = 0;  // POLLIN or POLLOUT: what the stream last asked for
  TlsFailure tlsFailure_ = TlsFailure::kNone;

  bool readFilled_ = false;   // the last receive filled its buffer
  int wakeFd_ = -1;           // eventfd, readable while aborted; made on first need
  mutable std::mutex mutex_;  // guards fd_ and wakeFd_ changes against Abort, and the aborted latch
  std::atomic<bool> aborted_{false};
};

}  // namespace protocols
