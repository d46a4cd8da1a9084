#include "protocols/Http.h"

#include <algorithm>
#include <cerrno>

#include "platform/Diag.h"
#include "protocols/HttpConnect.h"
#include "protocols/HttpConnectionPool.h"
#include "protocols/HttpHead.h"
#include "protocols/HttpRequest.h"
#include "protocols/HttpUrl.h"
#include "protocols/LineReader.h"
#include "protocols/NumberText.h"
#include "protocols/UserAgent.h"

namespace protocols {

CHTTP::CHTTP() { platform::DiagLine("CZVHttp constructor"); }

CHTTP::~CHTTP() { socket_.Close(); }

int64_t CHTTP::Open(uint32_t& canBeResumed, uint32_t& serverSupportsResume, const ProxySettings& proxy,
                    const std::string& url, uint64_t rangeStart, uint64_t rangeEnd, const std::string& userName,
                    const std::string& password, int answerTimeoutSec, std::string& location, std::string& fileName,
                    uint64_t& contentLength, const std::string& extraHeaders, const std::string& cookie) {
  canBeResumed = 1;
  serverSupportsResume = 0;
  contentLength = 0;
  broken_ = false;
  cancelled_ = false;
  socket_.ClearAbort();
  socket_.Close();  // the previous request's connection

  HttpUrlParts parts;
  if (!SplitHttpUrl(url, parts)) return kResultSendFailed;
  host_ = parts.host;
  path_ = parts.path;

  HttpRequestArgs args;
  args.rangeStart = rangeStart;
  args.rangeEnd = rangeEnd;
  args.userName = userName;
  args.password = password;
  args.extraHeaders = extraHeaders;
  args.cookie = cookie;
  args.userAgent = UserAgentString();
  const std::string request = BuildHttpRequest(parts, proxy, args);

  if (cancelled_) {
    platform::DiagLine("Request Cancelled");
    return kResultConnectFailed;
  }
  reused_ = false;
  keepable_ = false;
  poolKey_ = HttpConnectionPool::KeyOf(parts, proxy);
  HttpHeadParser parser;
  bool sent = false;
  if (socket_.Attach(HttpConnectionPool::Instance().Take(poolKey_))) {
    Exchange(request, answerTimeoutSec, parser, sent);
    // A server may close a kept connection just as the request goes out: no
    // answer came, and the request goes again on a new connection. (One that
    // stays silent is no closed connection: its time-out is the answer.)
    reused_ = cancelled_ || parser.Answer().statusCode != 0 || socket_.LastError() == ETIMEDOUT;
    if (!reused_) {
      socket_.Close();
      parser = HttpHeadParser();
    }
  }
  if (!reused_) {
    const int64_t opened = OpenHttpConnection(socket_, parts, proxy, answerTimeoutSec);
    if (opened != 1) return cancelled_ ? int64_t{kResultConnectFailed} : opened;
    Exchange(request, answerTimeoutSec, parser, sent);
  }
  if (!sent) {
    platform::DiagLine("Send of Header Failed");
    socket_.Close();
    return cancelled_ ? kResultConnectFailed : kResultSendFailed;
  }

  const HttpAnswer& answer = parser.Answer();
  if (cancelled_) return kResultConnectFailed;
  canBeResumed = answer.canBeResumed;
  serverSupportsResume = answer.serverSupportsResume;
  contentLength = answer.contentLength;
  if (!answer.fileName.empty()) fileName = answer.fileName;
  if (answer.result == kResultRedirect) location = ResolveLocation(url, answer.location);
  int64_t result = answer.result;
  resourceSize_ = 0;
  bodyBounded_ = answer.lengthGiven;
  bodyLeft_ = answer.contentLength;
  endsAtClose_ = result == 0 && !answer.lengthGiven && answer.canBeResumed;
  if (answer.statusCode == 206 && (result >= 0 || result == kResultFileName)) {
    // Only bytes the server sent for the place asked for may become file data:
    // a part that starts elsewhere, has no usable range or comes framed in
    // several parts is no answer to this request.
    if (answer.multipart || !answer.rangeGiven || answer.rangeFirst != rangeStart || answer.rangeTotal == 0) {
      platform::DiagLine("Partial answer does not match the request");
      socket_.Close();
      broken_ = true;
      return kResultSendFailed;
    }
    // The answer may cover less than asked: it carries its own bytes (the
    // length output), the size is what the range names (the result and
    // ResourceSize), and the rest comes by further requests.
    bodyBounded_ = true;
    bodyLeft_ = answer.rangeLast - answer.rangeFirst + 1;
    resourceSize_ = answer.rangeTotal;
    contentLength = bodyLeft_;
    const uint64_t rest = answer.rangeTotal - answer.rangeFirst;
    if (answer.rangeTotal > 0x7FFFFFFFFFFFFFFFull)
      result = kResultClientError;  // no file is this large
    else if (result >= 0)
      result = static_cast<int64_t>(rest);
    endsAtClose_ = false;
  }
  keepable_ = answer.complete && !answer.closes && bodyBounded_ && (result >= 0 || result == kResultFileName);
  KeepIfDone();
  return result;
}

void CHTTP::Exchange(const std::string& request, int answerTimeoutSec, HttpHeadParser& parser, bool& sent) {
  sent = socket_.SendText(request) != 0;
  if (!sent) return;
  SocketByteSource source(socket_);
  ReadHttpHead(source, answerTimeoutSec, parser);
}

void CHTTP::KeepIfDone() {
  if (!keepable_ || !bodyBounded_ || bodyLeft_ != 0) return;
  keepable_ = false;
  HttpConnectionPool::Instance().Put(poolKey_, socket_.Detach());
}

uint32_t CHTTP::Read(void* buffer, uint32_t length, int timeoutSec) {
  if (length == 0) return 0;
  // An answer shorter than the read hands over what it has, then counts as
  // broken, so that the caller continues by a new request for the rest.
  const uint32_t take = bodyBounded_ ? static_cast<uint32_t>(std::min<uint64_t>(length, bodyLeft_)) : length;
  if (take > 0 && socket_.ReceiveExact(buffer, take, timeoutSec)) {
    if (bodyBounded_) bodyLeft_ -= take;
    KeepIfDone();
    if (take == length) {
      broken_ = false;
      return length;
    }
    socket_.Close();
    broken_ = true;
    return take;
  }
  socket_.Close();
  broken_ = true;
  return 0;
}

uint64_t CHTTP::Available() const {
  const uint64_t here = socket_.Available();
  return bodyBounded_ ? std::min<uint64_t>(here, bodyLeft_) : here;
}

int CHTTP::ReadToClose(void* buffer, uint32_t length, int timeoutSec, uint32_t& got) {
  got = static_cast<uint32_t>(socket_.ReceiveSome(buffer, length, timeoutSec));
  if (got > 0) return 1;
  const bool closed = socket_.LastError() == 0;
  socket_.Close();
  broken_ = !closed;
  return closed ? 0 : -1;
}

void CHTTP::Abort() {
  broken_ = true;
  cancelled_ = true;
  socket_.Abort();
}

int CHTTP::ReadChunkSize(uint32_t& size, int timeoutSec) {
  size = 0;
  SocketByteSource source(socket_);
  std::string line;
  if (ReadLine(source, line, kChunkLineKeep, kChunkLineMax, timeoutSec) != kLineOk) return 0;
  line = Trim(line);
  if (line.empty()) return 0;
  // A size that is not a number, or does not fit, cannot be framed: fail rather
  // than mistake it for the end of the body.
  return ParseHex32(line, size) == kNumberOk ? 1 : 0;
}

int CHTTP::ReadChunkData(void* buffer, uint32_t size, int timeoutSec) {
  char* p = static_cast<char*>(buffer);
  uint32_t left = size;
  while (left > 0) {
    uint32_t piece = std::min<uint32_t>(left, 4096);
    if (!socket_.ReceiveExact(p, piece, timeoutSec)) return 0;
    p += piece;
    left -= piece;
  }
  SocketByteSource source(socket_);
  std::string line;
  if (ReadLine(source, line, 16, 16, timeoutSec) != kLineOk) return 0;
  return line.empty() ? 1 : 0;
}

}  // namespace protocols
