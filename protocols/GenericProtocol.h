// The interface the download engine talks to servers through: one
// implementation per URL scheme (CHTTP, CFTP, CMMS). A connection thread owns one
// object; only Abort may come from another thread.
#pragma once

#include <cstdint>
#include <string>

#include "protocols/ProxySettings.h"
#include "protocols/ResultCodes.h"

namespace protocols {

class CGenericProtocol {
 public:
  virtual ~CGenericProtocol() = default;

  // True after a read failed or after Abort.
  virtual int IsBroken() const = 0;

  // Connects, sends the request for url and the byte range [rangeStart, rangeEnd]
  // (rangeEnd 0: the rest of the file), reads and interprets the answer.
  // Returns a length (0: none given) or one of the ResultCode values. The result
  // is 64-bit so that every 32-bit unsigned size stays positive.
  virtual int64_t Open(uint32_t& canBeResumed, uint32_t& serverSupportsResume,
                       const ProxySettings& proxy, const std::string& url,
                       uint64_t rangeStart, uint64_t rangeEnd,
                       const std::string& userName, const std::string& password,
                       int answerTimeoutSec, std::string& location, std::string& fileName,
                       uint64_t& contentLength, const std::string& extraHeaders,
                       const std::string& cookie) = 0;

  // Reads exactly length bytes; returns length, or 0 on failure.
  virtual uint32_t Read(void* buffer, uint32_t length, int timeoutSec) = 0;

  // About how many bytes of the answer a Read takes now without waiting for
  // the server (0 when unknown).
  virtual uint64_t Available() const { return 0; }

  // Marks the object cancelled and broken and breaks its connections; any thread.
  virtual void Abort() = 0;

  // kTypeHttp, kTypeFtp or kTypeMms.
  virtual int GetType() const = 0;

  // Bodies without a length (chunked HTTP answers). Clients without such bodies fail.
  virtual int ReadChunkSize(uint32_t& size, int timeoutSec) {
    (void)timeoutSec;
    size = 0;
    return 0;
  }
  virtual int ReadChunkData(void* buffer, uint32_t size, int timeoutSec) {
    (void)buffer;
    (void)size;
    (void)timeoutSec;
    return 0;
  }
};

}  // namespace protocols
