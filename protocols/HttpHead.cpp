/*
 * Turns the head of an HTTP answer into an HttpAnswer whose result is a body length or a result
 * code. ReadHttpHead feeds lines to HttpHeadParser::Line until that returns false, a line cannot
 * be read or a limit is passed. The parser goes from the status line, past interim answers, to the
 * headers, and Finish settles the result once. Range and file name values have parsers of their
 * own, which fail with 0 or an empty name.
 */
#include "protocols/HttpHead.h"

#include "protocols/LineReader.h"
#include "protocols/NumberText.h"
#include "protocols/ResultCodes.h"

namespace protocols {

// Reads the three digits after the first run of blanks: in "HTTP/1.1 206 Partial Content" the
// blank is at 8 and the code at 9 to 11. Returns 0 when there is no such code.
int StatusCodeOf(const std::string& line) {
  // The reason phrase may hold any digits, so only the code's own place counts.
  size_t blank = line.find(' ');
  if (blank == std::string::npos) return 0;
  size_t p = line.find_first_not_of(' ', blank);
  if (p == std::string::npos || p + 3 > line.size()) return 0;
  for (size_t i = p; i < p + 3; ++i)
    if (line[i] < '0' || line[i] > '9') return 0;
  // The code must end after three digits, so "HTTP/1.1 2000" gives 0 and not 200. A line that
  // stops right after the code is accepted.
  if (p + 3 < line.size() && line[p + 3] != ' ' && line[p + 3] != '\t') return 0;
  return (line[p] - '0') * 100 + (line[p + 1] - '0') * 10 + (line[p + 2] - '0');
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of filename*= ("UTF-8''na%20me.bin"): decoded, ISO-8859-1 turned
// into UTF-8; empty for another character set or a broken value.
std::string ExtendedFileName(const std::string& value, size_t at) {
  std::string rest = Trim(value.substr(at));
  rest = Trim(rest.substr(0, rest.find(';')));
  const size_t q1 = rest.find('\'');
  // The value has the form charset'language'text. The language between the two quotes is skipped,
  // and a value without both quotes is rejected.
  const size_t q2 = q1 == std::string::npos ? q1 : rest.find('\'', q1 + 1);
  if (q2 == std::string::npos) return std::string();
  const std::string charset = ToLower(rest.substr(0, q1));
  const bool latin1 = charset == "iso-8859-1";
  if (charset != "utf-8" && !latin1) return std::string();
  std::string out;
  for (size_t i = q2 + 1; i < rest.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (c == '%') {
      // Both hex digits must lie inside the value. One bad escape rejects the whole name, and
      // DispositionFileName then tries the plain form.
      if (i + 2 >= rest.size() || HexDigit(rest[i + 1]) < 0 || HexDigit(rest[i + 2]) < 0) return std::string();
      c = static_cast<unsigned char>(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2]));
      i += 2;
    }
    // ISO-8859-1 bytes from 0x80 up equal their code points and take two bytes in UTF-8: %E4
    // becomes 0xC3 0xA4.
    if (latin1 && c >= 0x80) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

// "bytes 100-199/1000" gives first 100, last 199 and total 1000, with both ends inclusive. The
// outputs may be partly written when 0 is returned, so use them only after a 1.
int ParseContentRange(const std::string& value, uint64_t& first, uint64_t& last, uint64_t& total) {
  const std::string v = ToLower(Trim(value));
  if (v.compare(0, 6, "bytes ") != 0) return 0;
  const size_t dash = v.find('-', 6), slash = v.find('/', 6);
  if (dash == std::string::npos || slash == std::string::npos || dash > slash) return 0;
  auto number = [](const std::string& t, uint64_t& out) {
    // Nineteen digits stay below 2^64, so stoull cannot overflow and throw. The digit check also
    // keeps out signs, which stoull would accept.
    if (t.empty() || t.size() > 19 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(t);
    return true;
  };
  const std::string totalText = Trim(v.substr(slash + 1));
  if (!number(Trim(v.substr(6, dash - 6)), first) || !number(Trim(v.substr(dash + 1, slash - dash - 1)), last) ||
      last < first)
    return 0;
  // A total of "*" means the size is unknown and is passed on as 0, which CHTTP::Open refuses for
  // a 206.
  if (totalText == "*") {
    total = 0;
  } else if (!number(totalText, total) || last >= total) {
    return 0;
  }
  return 1;
}

std::string DispositionFileName(const std::string& value) {
  // Positions found in the lowercase copy are used on value itself, so both must have the same
  // length.
  const std::string lower = ToLower(value);
  std::string name;
  // The extended form carries names that plain quotes cannot; a server that
  // sends both means it for those who understand it.
  const size_t ext = lower.find("filename*=");
  if (ext != std::string::npos) name = ExtendedFileName(value, ext + 10);
  const size_t at = lower.find("filename=");
  if (name.empty() && at != std::string::npos) {
    const std::string rest = value.substr(at + 9);
    const size_t start = rest.find_first_not_of(" \t");
    if (start != std::string::npos && rest[start] == '"') {
      const size_t close = rest.find('"', start + 1);
      // Inside quotes a semicolon belongs to the name, while the unquoted form ends at one.
      // Without a closing quote the rest of the value is taken.
      name = rest.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
    } else {
      name = rest.substr(0, rest.find(';'));
    }
  }
  std::string clean;
  for (char c : name)
    if (c != '"' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
  // A server names a file, never a place: keep the last path component only.
  size_t slash = clean.find_last_of("/\\");
  if (slash != std::string::npos) clean = clean.substr(slash + 1);
  clean = Trim(clean);
  // This check comes after the path cut and the trim, because either can lay bare such a name:
  // "a/.. " becomes ".." only then. An empty result makes Header ignore the file name.
  if (clean == "." || clean == "..") clean.clear();
  return clean;
}

// Takes one line without its line end and returns false once no more are wanted. Lines given after
// that change nothing.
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
  // An HTTP/1.0 answer without a length ends where the server closes.
  answer_.closes = ToLower(line).compare(0, 8, "http/1.0") == 0;
  // Fixes the result from the status alone and ends parsing, so the headers stay unread and
  // complete is not set. CHTTP::Open therefore does not keep such a connection.
  auto stop = [&](int64_t c) {
    codeSet_ = true;
    code_ = c;
    phase_ = kDone;
  };
  if (code >= 100 && code <= 199) {
    phase_ = kInterim;
  } else if (code >= 201 && code <= 205) {
    // Unlike 200 and 206, these codes do not set mark_ to kSuccess, which a Content-Disposition
    // needs to be used.
    phase_ = kHeaders;
  } else if (code == 200 || code == 206) {
    mark_ = kSuccess;
    phase_ = kHeaders;
  } else if (code == 300 || (code >= 304 && code <= 306)) {
    stop(kResultOtherStatus);
  } else if ((code >= 301 && code <= 303) || code == 307 || code == 308) {
    // 307 and 308 keep the method, which for a download is GET anyway: moved
    // files are followed the same way whichever of the four a server uses.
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
    answer_.rangeGiven =
        ParseContentRange(value, answer_.rangeFirst, answer_.rangeLast, answer_.rangeTotal) != 0;
  } else if (name == "content-type") {
    if (ToLower(value).find("multipart/byteranges") != std::string::npos) answer_.multipart = true;
  } else if (name == "connection") {
    if (ToLower(value).find("close") != std::string::npos) answer_.closes = true;
  } else if (name == "content-length") {
    uint64_t n = 0;
    NumberResult r = ParseDecimal64(value, n);
    // The flag outlives this header, as contentLength becomes 0 and Finish could not otherwise
    // tell an oversized length from an absent one.
    if (r == kNumberTooLarge) tooLarge_ = true;
    answer_.contentLength = r == kNumberOk ? n : 0;
    answer_.lengthGiven = r == kNumberOk;
  } else if (name == "transfer-encoding") {
    if (ToLower(value).find("chunked") != std::string::npos) {
      // A chunked body has no length known in advance, so the result tells the caller to use the
      // chunk readers.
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
  // An oversized length overrides the other codes, but not a redirect, whose body is not wanted,
  // nor a failed head.
  if (tooLarge_ && !(codeSet_ && (code_ == kResultRedirect || code_ == kResultSendFailed))) {
    // Beyond 2^63 - 1 bytes no file can be; such a length is refused.
    answer_.result = kResultClientError;
  } else if (codeSet_ || answer_.contentLength == 0) {
    // Without a code the result is the length: 500 for a Content-Length of 500, and 0 when it is
    // absent or zero. lengthGiven tells those two apart.
    answer_.result = codeSet_ ? code_ : 0;
  } else {
    answer_.result = answer_.contentLength;
  }
}

const HttpAnswer& HttpHeadParser::Answer() {
  // Asking before the head has ended cuts it off for good, so this parser cannot be fed further. A
  // second exchange needs a new one, as in CHTTP::Open.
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
    // The 2 stands for the line end, which ReadLine leaves out of line. Both counts run on across
    // interim answers, so a long series of them also meets the limits.
    bytes += line.size() + 2;
    if (++lines > kHttpHeadLinesMax || bytes > kHttpHeadBytesMax) {
      parser.CutOff();
      return;
    }
    // When the empty line ends the head, the source stands at the first byte of the body.
    if (!parser.Line(line)) return;
  }
}

}  // namespace protocols
