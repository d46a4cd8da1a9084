#include "protocols/Mms.h"

#include <cstdio>
#include <limits>

#include "foundation/TextOps.h"
#include "platform/Diag.h"

namespace protocols {
namespace {

int TimeoutOrNone(int seconds) { return seconds > 0 ? seconds : -1; }

// The host part of an address ("scheme://[user[:password]@]host[:port]/...").
std::string HostOf(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  return authority.substr(0, authority.find(':'));
}

// libmms writes the host name into a fixed buffer of its own; no real host
// name is longer than 253 characters.
constexpr size_t kMaxHostName = 255;

}  // namespace

CMMS::CMMS() : io_(socket_) { platform::DiagLine("CMMS constructor"); }

CMMS::~CMMS() { Release(); }

void CMMS::Release() {
  if (nativeStream_ != nullptr) mms_close(nativeStream_);
  if (httpStream_ != nullptr) mmsh_close(httpStream_);
  nativeStream_ = nullptr;
  httpStream_ = nullptr;
  socket_.Close();
}

int64_t CMMS::Open(uint32_t& canBeResumed, uint32_t& serverSupportsResume, const ProxySettings& proxy,
                   const std::string& url, uint64_t rangeStart, uint64_t rangeEnd, const std::string& userName,
                   const std::string& password, int answerTimeoutSec, std::string& location,
                   std::string& fileName, uint64_t& contentLength, const std::string& extraHeaders,
                   const std::string& cookie) {
  (void)proxy, (void)rangeEnd, (void)userName, (void)password, (void)location, (void)fileName;
  (void)contentLength, (void)extraHeaders, (void)cookie;
  canBeResumed = 1;
  serverSupportsResume = 0;

  Release();
  headerLength_ = 0;
  packetSize_ = 0;
  cancelled_.store(0);
  socket_.ClearAbort();
  native_ = 1;
  io_.SetReceiveTimeout(TimeoutOrNone(answerTimeoutSec));

  const std::string trimmed = TrimWhite(url);
  // libmms copies the address into fixed buffers and C strings: refuse what
  // it cannot carry safely rather than let it overrun or cut the address.
  host_ = HostOf(trimmed);
  if (trimmed.empty() || trimmed.size() > 4096 || trimmed.find('\0') != std::string::npos || host_.empty() ||
      host_.size() > kMaxHostName) {
    native_ = 0;
    return kResultClientError;
  }

  int64_t length = 0;
  io_.ResetAttempt();
  if (OpenNative(trimmed, canBeResumed, length)) return length;
  const MmsAttempt native = io_.LastAttempt();

  if (nativeStream_ != nullptr) mms_close(nativeStream_);
  nativeStream_ = nullptr;
  native_ = 0;
  io_.SetFirstAnswerTimeout(-1);
  socket_.SetConnectTimeout(-1);
  io_.SetReceiveTimeout(TimeoutOrNone(answerTimeoutSec));
  // The name is the same for both transports: one that is unknown stays unknown.
  if (native.nameNotFound && !cancelled_.load()) {
    Release();
    return kResultUnknownHost;
  }
  io_.ResetAttempt();
  if (OpenHttp(trimmed, rangeStart, canBeResumed, length)) return length;
  const MmsAttempt http = io_.LastAttempt();

  Release();
  if (cancelled_.load()) return kResultConnectFailed;
  return FailureResult(native, http);
}

int64_t CMMS::FailureResult(const MmsAttempt& native, const MmsAttempt& http) {
  if (http.nameNotFound) return kResultUnknownHost;
  const int status = http.HttpStatus();
  if (status == 404 || status == 410) return kResultNotFound;
  if (status >= 400 && status < 500) return kResultClientError;
  if (status >= 500 && status < 600) return kResultServerError;
  if (status >= 300 && status < 400) return kResultOtherStatus;
  // A server that was reached but gave no stream (an empty answer, a page,
  // garbage, a cut header) has none for us; one that could not be reached on
  // either port, or a native port that stayed silent with no HTTP behind it,
  // may be there on a later try.
  if (http.connected || native.received > 0) return kResultNoStream;
  return kResultConnectFailed;
}

int CMMS::OpenNative(const std::string& url, uint32_t& canBeResumed, int64_t& length) {
  if (cancelled_.load()) return 0;
  io_.SetPort(kMmsNativePort);
  io_.SetWatchNative(true);
  io_.ResetWatch();
  socket_.SetConnectTimeout(kMmsNativeAttemptSec);
  io_.SetFirstAnswerTimeout(kMmsNativeAttemptSec);
  nativeStream_ = mms_connect(io_.Io(), nullptr, url.c_str(), kMmsNativeBandwidth);
  socket_.SetConnectTimeout(-1);
  io_.SetFirstAnswerTimeout(-1);
  if (nativeStream_ == nullptr || cancelled_.load()) return 0;
  // A live broadcast has no end to resume towards.
  if (!mms_get_seekable(nativeStream_)) canBeResumed = 0;
  length = mms_get_length(nativeStream_);
  return 1;
}

int CMMS::OpenHttp(const std::string& url, uint64_t rangeStart, uint32_t& canBeResumed, int64_t& length) {
  if (cancelled_.load()) return 0;
  socket_.Close();
  io_.SetPort(kMmsHttpPort);
  io_.SetWatchNative(false);
  httpStream_ = mmsh_connect(io_.Io(), nullptr, url.c_str(), kMmsHttpBandwidth);
  if (httpStream_ == nullptr || cancelled_.load()) return 0;
  if (rangeStart != 0) {
    // Recording starts at the beginning; a later start must really land there.
    mms_off_t at = mmsh_seek(io_.Io(), httpStream_, static_cast<mms_off_t>(rangeStart), SEEK_SET);
    if (at != static_cast<mms_off_t>(rangeStart) || cancelled_.load()) return 0;
  }
  // A live broadcast has no end to resume towards, whichever transport carries it.
  if (!mmsh_get_seekable(httpStream_)) canBeResumed = 0;
  headerLength_ = mmsh_get_asf_header_len(httpStream_);
  packetSize_ = mmsh_get_asf_packet_len(httpStream_);
  length = mmsh_get_length(httpStream_);
  return 1;
}

uint32_t CMMS::Read(void* buffer, uint32_t length, int timeoutSec) {
  if (buffer == nullptr || length == 0) return 0;
  // libmms counts in int.
  const int want = length > static_cast<uint32_t>(std::numeric_limits<int>::max())
                       ? std::numeric_limits<int>::max()
                       : static_cast<int>(length);
  io_.SetReceiveTimeout(TimeoutOrNone(timeoutSec));
  int got = 0;
  if (nativeStream_ != nullptr) {
    got = mms_read(io_.Io(), nativeStream_, static_cast<char*>(buffer), want);
  } else if (httpStream_ != nullptr) {
    got = mmsh_read(io_.Io(), httpStream_, static_cast<char*>(buffer), want);
  }
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

void CMMS::Abort() {
  cancelled_.store(1);
  socket_.Abort();
}

bool CMMS::IsEndOfStream() const { return nativeStream_ != nullptr && io_.Watch().EndOfStream(); }

}  // namespace protocols
