// CMMS: the protocol client for "mms" addresses. libmms speaks the protocol;
// CMMS picks the transport (native MMS on TCP port 1755 first, MMS over HTTP
// on port 80 when that fails), runs libmms over the program's own TcpSocket
// (see MmsIo.h) and reports what the engine needs: the stream's length,
// whether it is live, the ASF header length and packet size, the bytes, and
// the end of the stream.
//
// Read returns the ASF header first and then the media packets, each padded
// to the packet size, so the bytes written one after the other make a
// playable ASF file.
#pragma once

#include <libmms/mms.h>
#include <libmms/mmsh.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "protocols/GenericProtocol.h"
#include "protocols/MmsIo.h"
#include "protocols/TcpSocket.h"

namespace protocols {

constexpr uint32_t kMmsNativePort = 1755;
constexpr uint32_t kMmsHttpPort = 80;
// Bandwidths offered to the server (bits per second): they decide which of
// several streams of a broadcast libmms selects.
constexpr int kMmsNativeBandwidth = 5000000;
constexpr int kMmsHttpBandwidth = 500000;
// Native MMS is tried first and given up quickly: a firewalled port 1755 or a
// peer that accepts and says nothing would otherwise hold the fall-back to
// HTTP for minutes of kernel retries or the whole answer time.
constexpr int kMmsNativeAttemptSec = 5;

class CMMS : public CGenericProtocol {
 public:
  CMMS();
  ~CMMS() override;

  // Never set by this client: a failed read is reported by Read's count.
  int IsBroken() const override { return broken_.load(); }

  // Uses the URL (trimmed) and rangeStart; sets canBeResumed to 1 on entry
  // (0 for a live broadcast) and serverSupportsResume to 0. Each receive
  // while connecting waits at most answerTimeoutSec seconds (no limit when it
  // is 0 or less); the native attempt's connect and first answer at most
  // kMmsNativeAttemptSec. Returns the stream's length as libmms reports it,
  // or why there is none: kResultUnknownHost, kResultConnectFailed (no
  // transport could be reached, or cancelled), kResultNotFound /
  // kResultClientError / kResultServerError / kResultOtherStatus (the HTTP
  // transport's status), kResultNoStream (a server answered without a
  // stream), or kResultClientError for an address libmms cannot carry.
  int64_t Open(uint32_t& canBeResumed, uint32_t& serverSupportsResume, const ProxySettings& proxy,
               const std::string& url, uint64_t rangeStart, uint64_t rangeEnd, const std::string& userName,
               const std::string& password, int answerTimeoutSec, std::string& location, std::string& fileName,
               uint64_t& contentLength, const std::string& extraHeaders, const std::string& cookie) override;

  // Up to length bytes of the stream; the count read (fewer at the end of the
  // stream or on an error). Each receive waits at most timeoutSec seconds
  // (no limit when it is 0 or less).
  uint32_t Read(void* buffer, uint32_t length, int timeoutSec) override;

  // Any thread: marks the object cancelled and breaks its connection.
  void Abort() override;
  int GetType() const override { return kTypeMms; }

  // True once a native stream's server announced the end of the stream;
  // always false over HTTP.
  bool IsEndOfStream() const;

  // The ASF header length and packet size (MMS over HTTP; 0 over native MMS).
  uint32_t HeaderLength() const { return headerLength_; }
  uint32_t PacketSize() const { return packetSize_; }
  // 1 while the native transport is in use.
  int IsNative() const { return native_; }

 private:
  void Release();
  int OpenNative(const std::string& url, uint32_t& canBeResumed, int64_t& length);
  int OpenHttp(const std::string& url, uint64_t rangeStart, uint32_t& canBeResumed, int64_t& length);
  // Why neither transport gave a stream, from what each attempt saw.
  static int64_t FailureResult(const MmsAttempt& native, const MmsAttempt& http);

  uint32_t headerLength_ = 0;
  uint32_t packetSize_ = 0;
  mms_t* nativeStream_ = nullptr;
  mmsh_t* httpStream_ = nullptr;
  std::string host_;
  TcpSocket socket_;
  std::atomic<int> broken_{0};
  std::atomic<int> cancelled_{0};
  int native_ = 0;
  MmsIoLayer io_;
};

}  // namespace protocols
