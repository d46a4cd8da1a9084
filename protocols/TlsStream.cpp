#include "protocols/TlsStream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/Diag.h"

namespace protocols {
namespace {

// Hosts with kept sessions at most; past that the cache starts again empty.
constexpr size_t kMaxHosts = 256;
// Unused TLS 1.3 tickets kept per host (a server sends one or two per connection).
constexpr size_t kMaxFreshTickets = 8;

void FreeAll(std::deque<SSL_SESSION*>& sessions) {
  for (SSL_SESSION* s : sessions) SSL_SESSION_free(s);
  sessions.clear();
}

// The sessions of one host. TLS 1.3 tickets are meant for one connection
// each, so an unused one is offered first and then dropped from the fresh
// ones; when none is left, the last one offered is offered again (servers
// accept that, and it is still better than a full handshake). A TLS 1.2
// session is reusable as it is.
struct HostSessions {
  std::deque<SSL_SESSION*> fresh;
  SSL_SESSION* last = nullptr;

  ~HostSessions() {
    FreeAll(fresh);
    if (last != nullptr) SSL_SESSION_free(last);
  }
  // Takes the reference of session.
  void Add(SSL_SESSION* session) {
    if (fresh.size() >= kMaxFreshTickets) {
      SSL_SESSION_free(fresh.front());
      fresh.pop_front();
    }
    fresh.push_back(session);
  }
  // The session to offer (a reference the caller's SSL takes with SSL_set_session), or null.
  SSL_SESSION* Next() {
    if (!fresh.empty()) {
      SSL_SESSION* s = fresh.back();
      fresh.pop_back();
      if (SSL_SESSION_get_protocol_version(s) != TLS1_3_VERSION) {
        SSL_SESSION_up_ref(s);
        fresh.push_back(s);
      }
      if (last != nullptr) SSL_SESSION_free(last);
      last = s;
    }
    return last;
  }
};

// The client context and the sessions made with it. A context belongs to the
// trust store paths it was made for: when SSL_CERT_FILE or SSL_CERT_DIR
// change, the next connection gets a new context (and an empty cache), while
// connections still running keep theirs.
struct Context {
  SSL_CTX* ctx = nullptr;
  std::string certFile;
  std::string certDir;
  std::mutex mutex;
  std::unordered_map<std::string, HostSessions> sessions;

  ~Context() {
    sessions.clear();
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }
};

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// The socket BIO of OpenSSL writes with write(2), which raises SIGPIPE on a
// connection the peer has closed; ours sends with MSG_NOSIGNAL like every other
// send of the program, and never blocks.
int BioWrite(BIO* b, const char* data, int length) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  BIO_clear_retry_flags(b);
  const ssize_t n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int BioRead(BIO* b, char* buffer, int length) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  BIO_clear_retry_flags(b);
  const ssize_t n = ::recv(fd, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
  return static_cast<int>(n);
}

long BioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "zelvo socket");
    if (m != nullptr) {
      BIO_meth_set_write(m, BioWrite);
      BIO_meth_set_read(m, BioRead);
      BIO_meth_set_ctrl(m, BioCtrl);
      BIO_meth_set_create(m, BioCreate);
    }
    return m;
  }();
  return method;
}

int NewSession(SSL* ssl, SSL_SESSION* session);

SSL_CTX* MakeContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) platform::DiagLine("TLS: the trust store could not be loaded");
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // A server that drops the connection without the closing alert ends the
  // stream as a plain socket does: the length of the answer tells whether
  // anything is missing.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Whole records and more per receive: fewer system calls on a bulk body.
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_default_read_buffer_len(ctx, 64 * 1024);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, NewSession);
  return ctx;
}

std::mutex g_contextMutex;
std::shared_ptr<Context> g_context;

std::shared_ptr<Context> CurrentContext() {
  const std::string file = EnvText("SSL_CERT_FILE"), dir = EnvText("SSL_CERT_DIR");
  std::lock_guard<std::mutex> lock(g_contextMutex);
  if (g_context && g_context->certFile == file && g_context->certDir == dir) return g_context;
  auto c = std::make_shared<Context>();
  c->ctx = MakeContext();
  if (c->ctx == nullptr) return nullptr;
  c->certFile = file;
  c->certDir = dir;
  g_context = c;
  return c;
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char buf[16];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

TlsFailure FailureOfVerify(long result) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TlsFailure::kExpired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TlsFailure::kWrongHost;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return TlsFailure::kSelfSigned;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return TlsFailure::kUnknownIssuer;
    default:
      return TlsFailure::kRefused;
  }
}

}  // namespace

struct TlsStream::Impl {
  SSL* ssl = nullptr;
  std::shared_ptr<Context> context;
  std::string key;  // "host:port" of the kept session
  // The last read asked the socket for more: what the stream holds may be
  // only part of a record, so it does not count as something to read.
  bool starved = false;

  ~Impl() {
    if (ssl != nullptr) SSL_free(ssl);
  }
};

namespace {

// Called on the connection's own thread while it reads: TLS 1.3 sends its
// tickets after the handshake. The cache takes the session's reference.
int NewSession(SSL* ssl, SSL_SESSION* session) {
  auto* impl = static_cast<TlsStream::Impl*>(SSL_get_app_data(ssl));
  if (impl == nullptr || !impl->context) return 0;
  Context& c = *impl->context;
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.sessions.size() >= kMaxHosts && c.sessions.find(impl->key) == c.sessions.end()) c.sessions.clear();
  c.sessions[impl->key].Add(session);
  return 1;
}

}  // namespace

std::unique_ptr<TlsStream> TlsStream::Create(int fd, const std::string& host, uint32_t port) {
  if (fd < 0 || host.empty() || host.find('\0') != std::string::npos) return nullptr;
  std::shared_ptr<Context> context = CurrentContext();
  BIO_METHOD* method = SocketMethod();
  if (!context || method == nullptr) return nullptr;
  std::unique_ptr<TlsStream> s(new TlsStream());
  s->impl_ = std::make_unique<Impl>();
  Impl& impl = *s->impl_;
  impl.context = context;
  impl.key = host + ":" + std::to_string(port);
  impl.ssl = SSL_new(context->ctx);
  if (impl.ssl == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio == nullptr) return nullptr;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  SSL_set_bio(impl.ssl, bio, bio);
  SSL_set_app_data(impl.ssl, &impl);
  if (IsAddressLiteral(host)) {
    // An address is checked against the certificate's IP entries; SNI carries names only.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(impl.ssl), host.c_str()) != 1) return nullptr;
  } else {
    if (SSL_set_tlsext_host_name(impl.ssl, host.c_str()) != 1) return nullptr;
    SSL_set_hostflags(impl.ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(impl.ssl, host.c_str()) != 1) return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(context->mutex);
    auto it = context->sessions.find(impl.key);
    SSL_SESSION* offer = it == context->sessions.end() ? nullptr : it->second.Next();
    if (offer != nullptr) SSL_set_session(impl.ssl, offer);
  }
  SSL_set_connect_state(impl.ssl);
  return s;
}

TlsStream::~TlsStream() = default;

TlsStep TlsStream::Classify(int ret, bool handshake) {
  const int saved = errno;
  const int e = SSL_get_error(impl_->ssl, ret);
  switch (e) {
    case SSL_ERROR_NONE: return TlsStep::kDone;
    case SSL_ERROR_WANT_READ: return TlsStep::kWantRead;
    case SSL_ERROR_WANT_WRITE: return TlsStep::kWantWrite;
    case SSL_ERROR_ZERO_RETURN:
      if (!handshake) return TlsStep::kClosed;
      lastErrno_ = ECONNRESET;
      failure_ = TlsFailure::kBroken;
      failureText_ = "the server closed the connection during the handshake";
      return TlsStep::kFailed;
    case SSL_ERROR_SYSCALL:
      lastErrno_ = saved != 0 ? saved : ECONNRESET;
      if (handshake) {
        failure_ = TlsFailure::kBroken;
        failureText_ = "the connection broke during the handshake";
      }
      ERR_clear_error();
      return TlsStep::kFailed;
    default: {
      lastErrno_ = ECONNRESET;
      const unsigned long err = ERR_peek_last_error();
      if (handshake) {
        const long verify = SSL_get_verify_result(impl_->ssl);
        if (verify != X509_V_OK) {
          failure_ = FailureOfVerify(verify);
          failureText_ = std::string("certificate refused: ") + X509_verify_cert_error_string(verify);
        } else if (ERR_GET_LIB(err) == ERR_LIB_SSL && ERR_GET_REASON(err) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
          failure_ = TlsFailure::kBroken;
          failureText_ = "the server closed the connection during the handshake";
        } else {
          failure_ = TlsFailure::kRefused;
          char text[256];
          ERR_error_string_n(err, text, sizeof text);
          failureText_ = std::string("handshake refused: ") + text;
        }
      }
      ERR_clear_error();
      return TlsStep::kFailed;
    }
  }
}

TlsStep TlsStream::Handshake() {
  ERR_clear_error();
  errno = 0;
  const int r = SSL_connect(impl_->ssl);
  if (r == 1) return TlsStep::kDone;
  return Classify(r, true);
}

TlsStep TlsStream::Read(void* buffer, size_t length, size_t& n) {
  n = 0;
  ERR_clear_error();
  errno = 0;
  const int r = SSL_read_ex(impl_->ssl, buffer, length, &n);
  const TlsStep step = r == 1 ? TlsStep::kDone : Classify(r, false);
  impl_->starved = step == TlsStep::kWantRead || step == TlsStep::kWantWrite;
  return step;
}

TlsStep TlsStream::Write(const void* data, size_t length, size_t& n) {
  n = 0;
  ERR_clear_error();
  errno = 0;
  const int r = SSL_write_ex(impl_->ssl, data, length, &n);
  if (r == 1) return TlsStep::kDone;
  return Classify(r, false);
}

bool TlsStream::HasBuffered() const { return !impl_->starved && SSL_has_pending(impl_->ssl) == 1; }

size_t TlsStream::Decrypted() const {
  const int n = SSL_pending(impl_->ssl);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void TlsStream::Shutdown() {
  if (SSL_is_init_finished(impl_->ssl)) {
    ERR_clear_error();
    (void)SSL_shutdown(impl_->ssl);
    ERR_clear_error();
  }
}

bool TlsStream::Resumed() const { return SSL_session_reused(impl_->ssl) == 1; }

}  // namespace protocols
