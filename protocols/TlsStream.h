// TLS on a connected non-blocking socket, for TcpSocket. The stream never
// waits itself: each call reports what it needs (readable or writable) and the
// socket waits for that together with its abort event, so that a stop ends a
// handshake or a read as at once as it ends a plain receive.
//
// Certificates are always verified: the system's trust store (OpenSSL's
// default paths, so SSL_CERT_FILE and SSL_CERT_DIR are honoured), the host
// name of the address, SNI sent, TLS 1.2 or newer. There is no unverified mode.
//
// Sessions are kept per host and port and offered by the next connection
// (unused TLS 1.3 tickets first), so the connections of a download after the
// first resume a session instead of paying a full handshake each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace protocols {

// Why a handshake failed.
enum class TlsFailure : int {
  kNone = 0,
  kBroken,         // the connection was lost or went quiet (worth a retry)
  kExpired,        // the certificate has expired or is not valid yet
  kWrongHost,      // the certificate names another host
  kSelfSigned,     // the certificate (or its chain's root) signed itself and is not trusted
  kUnknownIssuer,  // the certificate's issuer is not in the trust store
  kRefused,        // any other certificate fault, or no protocol both sides speak
};

// One step of a TLS call.
enum class TlsStep : int {
  kDone = 0,       // bytes moved (or the handshake is complete)
  kWantRead,       // call again once the socket is readable
  kWantWrite,      // call again once the socket is writable
  kClosed,         // the peer ended the stream
  kFailed,         // see LastErrno / Failure
};

class TlsStream {
 public:
  // A stream for fd towards host:port, or nullptr when OpenSSL could not set
  // one up (no context, out of memory).
  static std::unique_ptr<TlsStream> Create(int fd, const std::string& host, uint32_t port);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  TlsStep Handshake();
  // At most length bytes; n is what moved.
  TlsStep Read(void* buffer, size_t length, size_t& n);
  TlsStep Write(const void* data, size_t length, size_t& n);
  // Decrypted or received bytes waiting inside the stream: the socket may be
  // quiet although a read would succeed.
  bool HasBuffered() const;
  // Decrypted bytes a read takes without touching the socket.
  size_t Decrypted() const;
  // Sends the closing alert if the socket takes it at once; never waits.
  void Shutdown();

  TlsFailure Failure() const { return failure_; }
  // The system's error code behind the last failed step (ECONNRESET when the
  // peer broke the protocol, ECANCELED never: the socket knows about aborts).
  int LastErrno() const { return lastErrno_; }
  // The handshake took up an earlier session of this host.
  bool Resumed() const;
  // A line for the diagnostics saying why the handshake failed.
  const std::string& FailureText() const { return failureText_; }

  struct Impl;

 private:
  TlsStream() = default;
  TlsStep Classify(int ret, bool handshake);

  std::unique_ptr<Impl> impl_;
  TlsFailure failure_ = TlsFailure::kNone;
  int lastErrno_ = 0;
  std::string failureText_;
};

}  // namespace protocols
