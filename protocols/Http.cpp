#include "protocols/Http.h"

#include <algorithm>

#include "platform/Diag.h"
#include "protocols/HttpConnect.h"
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
                    const std::string& url, uint32_t rangeStart, uint32_t rangeEnd, const std::string& userName,
                    const std::string& password, int answerTimeoutSec, std::string& location,
                    std::string& fileName, uint32_t& contentLength, const std::string& extraHeaders,
                    const std::string& cookie) {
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
  const int64_t opened = OpenHttpConnection(socket_, parts, proxy, answerTimeoutSec);
  if (opened != 1) return cancelled_ ? int64_t{kResultConnectFailed} : opened;
  if (!socket_.SendText(request)) {
    platform::DiagLine("Send of Header Failed");
    socket_.Close();
    return cancelled_ ? kResultConnectFailed : kResultSendFailed;
  }

  SocketByteSource source(socket_);
  HttpHeadParser parser;
  ReadHttpHead(source, answerTimeoutSec, parser);
  const HttpAnswer& answer = parser.Answer();
  if (cancelled_) return kResultConnectFailed;
  canBeResumed = answer.canBeResumed;
  serverSupportsResume = answer.serverSupportsResume;
  contentLength = answer.contentLength;
  if (!answer.fileName.empty()) fileName = answer.fileName;
  if (answer.result == kResultRedirect) location = ResolveLocation(url, answer.location);
  return answer.result;
}

uint32_t CHTTP::Read(void* buffer, uint32_t length, int timeoutSec) {
  if (length == 0) return 0;
  if (socket_.ReceiveExact(buffer, length, timeoutSec)) {
    broken_ = false;
    return length;
  }
  socket_.Close();
  broken_ = true;
  return 0;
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
