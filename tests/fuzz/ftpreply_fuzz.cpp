// FTP control-connection replies: one reply after another (multi-line ones
// included), each also read as a PASV, SIZE and 150 reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocols/FtpReply.h"
#include "protocols/LineReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  protocols::MemoryByteSource source(reinterpret_cast<const char*>(data), size);
  std::string reply;
  for (int i = 0; i < 64; ++i) {
    if (!protocols::ReadFtpReply(source, 1, reply)) break;
    if (reply.size() > protocols::kFtpLineKeep) __builtin_trap();
    uint32_t address = 0, port = 0;
    uint64_t n = 0;
    if (protocols::ParsePasvReply(reply, address, port) && (port == 0 || port > 65535)) __builtin_trap();
    protocols::ParseSizeReply(reply, n);
    protocols::ParseSizeFrom150(reply, "a.iso", n);
    protocols::ParseSizeFrom150(reply, reply.substr(0, 8), n);
  }
  return 0;
}
