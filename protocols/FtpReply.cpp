/*
 * Reads replies from a byte source and picks numbers out of their text. The parsers work on the
 * first line that ReadFtpReply hands back and return 0 when the text does not fit.
 */
#include "protocols/FtpReply.h"

#include <arpa/inet.h>

#include <vector>

#include "protocols/LineReader.h"
#include "protocols/NumberText.h"

namespace protocols {

int ReadFtpReply(ByteSource& source, int timeoutSec, std::string& firstLine) {
  firstLine.clear();
  if (ReadLine(source, firstLine, kFtpLineKeep, kFtpLineMax, timeoutSec) != kLineOk) return 0;
  // A bare "220" without text is a complete reply too.
  if (firstLine.size() < 4 || firstLine[3] != '-') return 1;
  const std::string code = firstLine.substr(0, 3);
  std::string line;
  for (size_t n = 0; n < kFtpReplyLinesMax; ++n) {
    if (ReadLine(source, line, kFtpLineKeep, kFtpLineMax, timeoutSec) != kLineOk) return 0;
    // After "230-Welcome" only a line starting "230 " ends the reply; lines in between are read
    // and dropped, so they are not taken for the answer to the next command.
    if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') return 1;
  }
  return 0;
}

int ParsePasvReply(const std::string& line, uint32_t& addressNbo, uint32_t& port) {
  size_t open = line.find('(');
  if (open == std::string::npos) return 0;
  size_t close = line.find(')', open + 1);
  if (close == std::string::npos) return 0;
  const std::string inner = line.substr(open + 1, close - open - 1);
  std::vector<uint32_t> nums;
  size_t start = 0;
  for (;;) {
    size_t comma = inner.find(',', start);
    std::string field = Trim(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    uint32_t v = 0;
    if (field.empty() || field.size() > 3 || field.find_first_not_of("0123456789") != std::string::npos ||
        ParseDecimal32(field, v) != kNumberOk || v > 255)
      return 0;
    nums.push_back(v);
    if (nums.size() > 6) return 0;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (nums.size() != 6) return 0;
  const uint32_t hostOrder = (nums[0] << 24) | (nums[1] << 16) | (nums[2] << 8) | nums[3];
  addressNbo = htonl(hostOrder);
  port = nums[4] * 256 + nums[5];
  return port != 0 ? 1 : 0;
}

int ParseSizeReply(const std::string& line, uint64_t& size) {
  size_t blank = line.find(' ');
  if (blank == std::string::npos) return 0;
  std::string rest = Trim(line.substr(blank + 1));
  return ParseDecimal64(rest, size) == kNumberOk ? 1 : 0;
}

// Compares in lower case, as a server may write the name differently. It looks only from "150 "
// on.
int ParseSizeFrom150(const std::string& line, const std::string& fileName, uint64_t& size) {
  size_t at = line.find("150 ");
  const std::string name = ToLower(Trim(fileName));
  if (at == std::string::npos || name.empty()) return 0;
  const std::string lower = ToLower(line.substr(at));
  size_t pos = lower.find(name);
  if (pos == std::string::npos) return 0;
  // For "a.iso (1048576 bytes)" this skips 5 + 2 characters, and the number then runs to the next
  // blank: 1048576.
  pos += name.size() + 2;  // the name and what separates it from the size, such as " ("
  if (pos >= lower.size()) return 0;
  std::string number = lower.substr(pos, lower.find(' ', pos) == std::string::npos ? std::string::npos : lower.find(' ', pos) - pos);
  return ParseDecimal64(number, size) == kNumberOk ? 1 : 0;
}

}  // namespace protocols
