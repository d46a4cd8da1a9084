// Interpreting the head of an HTTP answer: the status line's class, then the
// header lines that matter to a download (range support, length, chunked
// bodies, a file name, a redirect target).
#pragma once

#include <cstdint>
#include <string>

namespace protocols {

class ByteSource;

// Longest head line kept; a longer one cuts the head off.
constexpr size_t kHttpHeadLineMax = 4096;
// Most bytes and lines a head may have (interim 1xx answers included).
constexpr size_t kHttpHeadBytesMax = 64 * 1024;
constexpr size_t kHttpHeadLinesMax = 512;

struct HttpAnswer {
  int64_t result = 0;              // a length, 0, or a ResultCode
  int statusCode = 0;              // of the final status line, 0 when none parsed
  uint32_t canBeResumed = 1;       // cleared for a chunked body
  uint32_t serverSupportsResume = 0;
  uint64_t contentLength = 0;
  bool lengthGiven = false;        // a usable Content-Length header came
  // Content-Range "bytes first-last/total" of a 206 answer ("*" as total: 0).
  bool rangeGiven = false;
  uint64_t rangeFirst = 0, rangeLast = 0, rangeTotal = 0;
  bool multipart = false;          // Content-Type multipart/byteranges
  bool closes = false;             // HTTP/1.0 or "Connection: close"
  std::string location;            // as the server wrote it
  std::string fileName;            // a bare file name, never a path
  bool complete = false;           // the head ended with its empty line
};

class HttpHeadParser {
 public:
  // One line without its end. Returns false once nothing more should be read.
  bool Line(const std::string& line);
  // The head was cut off (read failure, over-long line, over the limits).
  void CutOff();
  // The interpretation, valid once Line returned false or after CutOff.
  const HttpAnswer& Answer();

 private:
  enum Phase { kStatus, kInterim, kHeaders, kDone };
  enum Mark { kNoMark, kSuccess, kRedirect };
  void Status(const std::string& line);
  void Header(const std::string& line);
  void Finish();

  Phase phase_ = kStatus;
  Mark mark_ = kNoMark;
  bool codeSet_ = false;
  int64_t code_ = 0;
  bool tooLarge_ = false;
  bool finished_ = false;
  HttpAnswer answer_;
};

// The status code of a status line ("HTTP/1.1 206 Partial Content" -> 206): the
// three digits after the first blank; 0 when the line has none.
int StatusCodeOf(const std::string& line);

// The file name of a Content-Disposition value: its filename*= parameter
// (RFC 5987, "charset'language'percent-encoded", UTF-8 or ISO-8859-1) when
// it has one, else its filename= parameter, quotes removed and reduced to its
// last path component; empty when it names none.
std::string DispositionFileName(const std::string& value);

// "bytes first-last/total" of a Content-Range value. 1/0.
int ParseContentRange(const std::string& value, uint64_t& first, uint64_t& last, uint64_t& total);

// Reads a head line by line from source into parser, within the limits above.
void ReadHttpHead(ByteSource& source, int timeoutSec, HttpHeadParser& parser);

}  // namespace protocols
