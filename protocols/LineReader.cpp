/*
 * Builds lines from the single bytes of a source, stopping right at the LF, and supplies ASCII
 * helpers for trimming and lower-casing text.
 */
#include "protocols/LineReader.h"

#include "protocols/TcpSocket.h"

namespace protocols {

int SocketByteSource::ReceiveByte(char& c, int timeoutSec) { return socket_.ReceiveExact(&c, 1, timeoutSec); }

LineResult ReadLine(ByteSource& source, std::string& line, size_t keep, size_t hardLimit, int timeoutSec) {
  line.clear();
  size_t total = 0;
  bool pendingCr = false;  // a CR counts only once something other than LF follows it
  for (;;) {
    char c;
    if (!source.ReceiveByte(c, timeoutSec)) return kLineFailed;
    if (c == '\n') return kLineOk;
    // The held-back CR turned out to be content, so it is counted and stored before the current
    // byte: "a\rb\n" gives "a\rb", while "a\r\r\n" keeps one CR.
    if (pendingCr) {
      pendingCr = false;
      if (++total > hardLimit) return kLineTooLong;
      if (line.size() < keep) line += '\r';
    }
    if (c == '\r') {
      pendingCr = true;
      continue;
    }
    // Bytes dropped beyond keep count too, so hardLimit bounds what is read, not what is stored.
    if (++total > hardLimit) return kLineTooLong;
    if (line.size() < keep) line += c;
  }
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::string ToLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace protocols
