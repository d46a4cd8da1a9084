#include "protocols/HttpHead.h"

#include "protocols/LineReader.h"
#include "protocols/NumberText.h"
#include "protocols/ResultCodes.h"

namespace protocols {

int StatusCodeOf(const std::string& line) {
  // The reason phrase may hold any digits, so only the code's own place counts.
  size_t blank = line.find(' ');
  if (blank == std::string::npos) return 0;
  size_t p = line.find_first_not_of(' ', blank);
  if (p == std::string::npos || p + 3 > line.size()) return 0;
  for (size_t i = p; i < p + 3; ++i)
    if (line[i] < '0' || line[i] > '9') return 0;
  if (p + 3 < line.size() && line[p + 3] != ' ' && line[p + 3] != '\t') return 0;
  return (line[p] - '0') * 100 + (line[p + 1] - '0') * 10 + (line[p + 2] - '0');
}

std::string DispositionFileName(const std::string& value) {
  std::string lower = ToLower(value);
  size_t at = lower.find("filename=");
  if (at == std::string::npos) return std::string();
  std::string rest = value.substr(at + 9);
  std::string name;
  size_t start = rest.find_first_not_of(" \t");
  if (start != std::string::npos && rest[start] == '"') {
    size_t close = rest.find('"', start + 1);
    name = rest.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
  } else {
    name = rest.substr(0, rest.find(';'));
  }
  std::string clean;
  for (char c : name)
    if (c != '"' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
  // A server names a file, never a place: keep the last path component only.
  size_t slash = clean.find_last_of("/\\");
  if (slash != std::string::npos) clean = clean.substr(slash + 1);
  clean = Trim(clean);
  if (clean == "." || clean == "..") clean.clear();
  return clean;
}

bool HttpHeadParser::Line(const std::string& line) {
  switch (phase_) {
    case kStatus:
      Status(line);
      break;
    case kInterim:
      // An interim answer's own head ends with its empty line; the real status follows.
      if (line.empty()) phase_ = kStatus;
      break;
    case kHeaders:
      if (line.empty()) {
        answer_.complete = true;
        phase_ = kDone;
      } else {
        Header(line);
      }
      break;
    case kDone:
      break;
  }
  if (phase_ == kDone) Finish();
  return phase_ != kDone;
}

void HttpHeadParser::Status(const std::string& line) {
  const int code = StatusCodeOf(line);
  answer_.statusCode = code;
  auto stop = [&](int64_t c) {
    codeSet_ = true;
    code_ = c;
    phase_ = kDone;
  };
  if (code >= 100 && code <= 199) {
    phase_ = kInterim;
  } else if (code >= 201 && code <= 205) {
    phase_ = kHeaders;
  } else if (code == 200 || code == 206) {
    mark_ = kSuccess;
    phase_ = kHeaders;
  } else if (code == 300 || (code >= 304 && code <= 307)) {
    stop(kResultOtherStatus);
  } else if (code >= 301 && code <= 303) {
    mark_ = kRedirect;
    phase_ = kHeaders;
  } else if (code == 400 || code == 402 || code == 403 || code == 405 || code == 406 ||
             (code >= 408 && code <= 417)) {
    stop(kResultClientError);
  } else if (code == 401) {
    stop(kResultAuthRequired);
  } else if (code == 404) {
    stop(kResultNotFound);
  } else if (code == 407) {
    stop(kResultProxyAuthRequired);
  } else if (code >= 500 && code <= 505) {
    stop(kResultServerError);
  } else {
    stop(kResultSendFailed);
  }
}

void HttpHeadParser::Header(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  const std::string name = ToLower(Trim(line.substr(0, colon)));
  const std::string value = Trim(line.substr(colon + 1));
  if (name == "content-range") {
    answer_.serverSupportsResume = 1;
  } else if (name == "content-length") {
    uint32_t n = 0;
    NumberResult r = ParseDecimal32(value, n);
    if (r == kNumberTooLarge) tooLarge_ = true;
    answer_.contentLength = r == kNumberOk ? n : 0;
  } else if (name == "transfer-encoding") {
    if (ToLower(value).find("chunked") != std::string::npos) {
      answer_.canBeResumed = 0;
      codeSet_ = true;
      code_ = kResultChunked;
    }
  } else if (name == "content-disposition" && mark_ == kSuccess) {
    std::string file = DispositionFileName(value);
    if (!file.empty()) {
      answer_.fileName = file;
      codeSet_ = true;
      code_ = kResultFileName;
    }
  } else if (name == "location" && mark_ == kRedirect) {
    answer_.location = value;
    codeSet_ = true;
    code_ = kResultRedirect;
    phase_ = kDone;  // the rest of the head does not matter
  }
}

void HttpHeadParser::CutOff() {
  if (phase_ == kDone) return;
  // Without its empty line the connection does not stand at the body, so a
  // length read so far would be misleading.
  codeSet_ = true;
  code_ = kResultSendFailed;
  phase_ = kDone;
  Finish();
}

void HttpHeadParser::Finish() {
  if (finished_) return;
  finished_ = true;
  if (tooLarge_ && !(codeSet_ && (code_ == kResultRedirect || code_ == kResultSendFailed))) {
    // Sizes are 32-bit; a larger body is refused instead of wrapping around.
    answer_.result = kResultClientError;
  } else if (codeSet_ || answer_.contentLength == 0) {
    answer_.result = codeSet_ ? code_ : 0;
  } else {
    answer_.result = answer_.contentLength;
  }
}

const HttpAnswer& HttpHeadParser::Answer() {
  if (phase_ != kDone) CutOff();
  return answer_;
}

void ReadHttpHead(ByteSource& source, int timeoutSec, HttpHeadParser& parser) {
  size_t bytes = 0;
  size_t lines = 0;
  std::string line;
  for (;;) {
    LineResult r = ReadLine(source, line, kHttpHeadLineMax, kHttpHeadLineMax, timeoutSec);
    if (r != kLineOk) {
      parser.CutOff();
      return;
    }
    bytes += line.size() + 2;
    if (++lines > kHttpHeadLinesMax || bytes > kHttpHeadBytesMax) {
      parser.CutOff();
      return;
    }
    if (!parser.Line(line)) return;
  }
}

}  // namespace protocols
