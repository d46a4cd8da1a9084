// Line reading shared by the HTTP head, chunk sizes and FTP replies.
#include <gtest/gtest.h>

#include "protocols/FtpReply.h"
#include "protocols/LineReader.h"

using namespace protocols;

namespace {

// Feeds fixed strings from memory through the line reader and the FTP reply parsers, so no socket
// is involved. This helper uses small limits: at most 8 characters of a line are kept, and more
// than 16 before the line end make it too long. Truncation and refusal can thus be told apart with
// short inputs.
LineResult Read(const std::string& in, std::string& line, size_t keep = 8, size_t hard = 16) {
  MemoryByteSource src(in.data(), in.size());
  return ReadLine(src, line, keep, hard, 1);
}

}  // namespace

TEST(LineReader, EndsAndLimits) {
  struct Case {
    std::string in;
    LineResult result;
    std::string line;
  } cases[] = {
      {"abc\r\nrest", kLineOk, "abc"},
      {"abc\nrest", kLineOk, "abc"},
      {"a\rb\r\n", kLineOk, "a\rb"},
      {"\r\n", kLineOk, ""},
      {"abc", kLineFailed, "abc"},
      {"0123456789abcdef\r\n", kLineOk, "01234567"},   // exactly the limit, the excess of keep dropped
      {"0123456789abcdefg\r\n", kLineTooLong, "01234567"},
      {std::string(100, '\r'), kLineTooLong, "\r\r\r\r\r\r\r\r"},
  };
  // The line is compared on failures too: an input that ends without a newline still hands over
  // the "abc" read so far, and a refused line its first 8 characters.
  for (const auto& c : cases) {
    std::string line;
    EXPECT_EQ(Read(c.in, line), c.result) << c.in;
    EXPECT_EQ(line, c.line) << c.in;
  }
}

TEST(FtpReplyParsing, MultiLineAndNumbers) {
  const std::string in = "220-Hello\r\n220-220 still going\r\n 220 indented\r\n220 Done\r\n331 Next\r\n";
  MemoryByteSource src(in.data(), in.size());
  std::string first;
  // Only "220 Done" ends the first reply. "220-220 still going" has a dash after the code and "
  // 220 indented" starts with a space, so both are continuation lines. The second call must then
  // start exactly at 331.
  ASSERT_EQ(ReadFtpReply(src, 1, first), 1);
  EXPECT_EQ(first, "220-Hello");
  ASSERT_EQ(ReadFtpReply(src, 1, first), 1);
  EXPECT_EQ(first, "331 Next");
  // The source is used up, so there is no further reply.
  EXPECT_EQ(ReadFtpReply(src, 1, first), 0);

  uint32_t addr = 0, port = 0;
  EXPECT_EQ(ParsePasvReply("227 Entering Passive Mode (127,0,0,1,39,16).", addr, port), 1);
  // The last two numbers are the high and low byte of the port: 39 * 256 + 16 = 10000.
  EXPECT_EQ(port, 39u * 256 + 16);
  // In order: too few numbers, too many, one above 255, a negative one, port 0, no parentheses,
  // and a non-digit.
  for (const char* bad : {"227 (127,0,0,1,39)", "227 (127,0,0,1,39,16,1)", "227 (127,0,0,256,1,1)",
                          "227 (127,0,0,1,-1,1)", "227 (127,0,0,1,0,0)", "227 127,0,0,1,1,1", "227 (1,2,3,4,5,x)"})
    EXPECT_EQ(ParsePasvReply(bad, addr, port), 0) << bad;

  uint64_t size = 0;
  EXPECT_EQ(ParseSizeFrom150("150 Opening BINARY mode data connection for a.iso (1048576 bytes).", "a.iso", size), 1);
  EXPECT_EQ(size, 1048576u);
  EXPECT_EQ(ParseSizeFrom150("150 Opening data connection for a.iso.", "a.iso", size), 0);
  // The size is there, but only a reply with code 150 is accepted.
  EXPECT_EQ(ParseSizeFrom150("125 Transfer starting for a.iso (10 bytes)", "a.iso", size), 0);
  // Leading zeros are decimal; read as octal, 0123 would give 83.
  EXPECT_EQ(ParseSizeReply("213 0123", size), 1);
  EXPECT_EQ(size, 123u);
  // Sizes of 4 GiB and more, up to 2^63 - 1.
  EXPECT_EQ(ParseSizeReply("213 5368709120", size), 1);
  EXPECT_EQ(size, 5368709120u);
  EXPECT_EQ(ParseSizeFrom150("150 Opening BINARY mode data connection for b.iso (9223372036854775807 bytes).", "b.iso",
                             size), 1);
  EXPECT_EQ(size, 9223372036854775807u);
  // One more than the largest signed 64-bit value, so it is refused instead of wrapping to a
  // negative length.
  EXPECT_EQ(ParseSizeReply("213 9223372036854775808", size), 0);
}
