// The HTTP answer head as a server sends it: status line, interim answers,
// header lines, then (for chunked answers) chunk-size lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocols/HttpHead.h"
#include "protocols/HttpUrl.h"
#include "protocols/LineReader.h"
#include "protocols/NumberText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  protocols::MemoryByteSource source(reinterpret_cast<const char*>(data), size);
  protocols::HttpHeadParser parser;
  protocols::ReadHttpHead(source, 1, parser);
  const protocols::HttpAnswer& a = parser.Answer();
  if (a.result >= 0 && static_cast<uint64_t>(a.result) != a.contentLength) __builtin_trap();
  if (a.fileName.find('/') != std::string::npos || a.fileName.find('\\') != std::string::npos) __builtin_trap();
  std::string resolved = protocols::ResolveLocation("http://host:81/dir/file.zip?x=1", a.location);
  protocols::HttpUrlParts parts;
  if (protocols::SplitHttpUrl(resolved, parts)) {
    for (char c : parts.path)
      if (c == '\r' || c == '\n' || c == ' ') __builtin_trap();
  }
  // What follows the head, read as chunk sizes.
  std::string line;
  for (int i = 0; i < 8; ++i) {
    if (protocols::ReadLine(source, line, 1023, 4096, 1) != protocols::kLineOk) break;
    uint32_t n = 0;
    protocols::ParseHex32(protocols::Trim(line), n);
  }
  return 0;
}
