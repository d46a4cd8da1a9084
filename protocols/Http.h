// CHTTP: HTTP/1.1 GET with a byte range over a plain TCP connection or TLS
// (https), directly or through an HTTP proxy (https through its CONNECT
// tunnel). Open leaves the connection at the first byte of the body for Read
// (or the chunk readers). An answer whose body is read to its announced end
// on a connection the server keeps open leaves that connection in the
// HttpConnectionPool, and Open takes up a kept connection to the same server
// before it connects anew.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "protocols/GenericProtocol.h"
#include "protocols/HttpHead.h"
#include "protocols/TcpSocket.h"

namespace protocols {

// Longest chunk-size line kept (the rest is dropped) and read at all.
constexpr size_t kChunkLineKeep = 1023;
constexpr size_t kChunkLineMax = 4096;

class CHTTP : public CGenericProtocol {
 public:
  CHTTP();
  ~CHTTP() override;

  int IsBroken() const override { return broken_.load() ? 1 : 0; }
  int64_t Open(uint32_t& canBeResumed, uint32_t& serverSupportsResume, const ProxySettings& proxy,
               const std::string& url, uint64_t rangeStart, uint64_t rangeEnd, const std::string& userName,
               const std::string& password, int answerTimeoutSec, std::string& location, std::string& fileName,
               uint64_t& contentLength, const std::string& extraHeaders, const std::string& cookie) override;
  // length bytes, or (when the answer's body ends before them) the bytes it
  // still had, or 0 on a broken connection.
  uint32_t Read(void* buffer, uint32_t length, int timeoutSec) override;
  uint64_t Available() const override;
  void Abort() override;
  int GetType() const override { return kTypeHttp; }

  // One chunk-size line; fails on an empty or unreadable line or a size over 32 bits.
  int ReadChunkSize(uint32_t& size, int timeoutSec) override;
  // size bytes of a chunk, then the line end after it.
  int ReadChunkData(void* buffer, uint32_t size, int timeoutSec) override;

  // The body of the last answer has no length and ends where the server
  // closes the connection (HTTP/1.0, or "Connection: close" without a length).
  bool BodyEndsAtClose() const { return endsAtClose_; }
  // Up to length bytes of such a body into got: 1 with bytes, 0 at its end
  // (the server closed), -1 when the connection broke or went quiet.
  int ReadToClose(void* buffer, uint32_t length, int timeoutSec, uint32_t& got);

  // The whole file's size a partial (206) answer named, else 0.
  uint64_t ResourceSize() const { return resourceSize_; }
  // The last answer's body was read to its announced end.
  bool AnswerEnded() const { return bodyBounded_ && bodyLeft_ == 0; }

  // The last Open went out on a connection kept from an earlier request.
  bool ReusedConnection() const { return reused_; }

  const std::string& HostName() const { return host_; }
  const std::string& Path() const { return path_; }
  // The last connection's TLS handshake resumed an earlier session.
  bool SessionResumed() const { return socket_.TlsResumed(); }

 private:
  // Sends the request on the open connection and reads the answer's head.
  void Exchange(const std::string& request, int answerTimeoutSec, HttpHeadParser& parser, bool& sent);
  // Hands the connection to the pool once its answer is read to the end.
  void KeepIfDone();

  std::string host_;
  std::string path_;
  std::string poolKey_;
  bool reused_ = false;
  bool keepable_ = false;  // the answer's head came whole and the server keeps the connection
  TcpSocket socket_;
  std::atomic<bool> broken_{false};
  std::atomic<bool> cancelled_{false};
  bool bodyBounded_ = false;  // the answer's body length is known
  uint64_t bodyLeft_ = 0;     // its bytes not yet read
  bool endsAtClose_ = false;
  uint64_t resourceSize_ = 0;
};

}  // namespace protocols
