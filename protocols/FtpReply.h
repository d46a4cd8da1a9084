// FTP control-connection replies: reading one (multi-line replies included) and
// the numbers a client takes from them (PASV address, sizes).
#pragma once

#include <cstdint>
#include <string>

namespace protocols {

class ByteSource;

constexpr size_t kFtpLineKeep = 4096;          // bytes kept of each line
constexpr size_t kFtpLineMax = 64 * 1024;      // a longer line is a broken reply
constexpr size_t kFtpReplyLinesMax = 1000;     // a longer multi-line reply is broken
constexpr int kFtpReplyTimeoutSec = 120;

// Reads one reply and hands back its first line. A first line whose fourth
// character is "-" opens a multi-line reply, read on to the line that starts
// with the same three characters and a blank. 1 when a whole reply was read.
int ReadFtpReply(ByteSource& source, int timeoutSec, std::string& firstLine);

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": exactly six numbers of 0 to
// 255 between the parentheses. 1/0.
int ParsePasvReply(const std::string& line, uint32_t& addressNbo, uint32_t& port);

// "213 1048576": the decimal number after the first blank. 1/0 (none, too large).
int ParseSizeReply(const std::string& line, uint64_t& size);

// The size a "150 ..." reply announces after the file name, as in
// "150 Opening BINARY mode data connection for a.iso (1048576 bytes)". 1/0.
int ParseSizeFrom150(const std::string& line, const std::string& fileName, uint64_t& size);

}  // namespace protocols
