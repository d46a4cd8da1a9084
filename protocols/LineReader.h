// Reading CR LF terminated lines one byte at a time, so that nothing after the
// line is taken from the connection (an HTTP body or an FTP reply may follow).
// A bare LF also ends a line; the CR before the LF is dropped.
#pragma once

#include <cstddef>
#include <string>

namespace protocols {

class TcpSocket;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // One byte, waiting at most timeoutSec seconds. 1/0.
  virtual int ReceiveByte(char& c, int timeoutSec) = 0;
};

class SocketByteSource : public ByteSource {
 public:
  explicit SocketByteSource(TcpSocket& socket) : socket_(socket) {}
  int ReceiveByte(char& c, int timeoutSec) override;

 private:
  TcpSocket& socket_;
};

// Bytes from memory (parsers' tests and fuzz targets); fails at the end.
class MemoryByteSource : public ByteSource {
 public:
  MemoryByteSource(const char* data, size_t size) : data_(data), size_(size) {}
  int ReceiveByte(char& c, int) override {
    if (pos_ >= size_) return 0;
    c = data_[pos_++];
    return 1;
  }
  size_t Position() const { return pos_; }

 private:
  const char* data_;
  size_t size_;
  size_t pos_ = 0;
};

enum LineResult {
  kLineFailed = 0,   // the source failed before the line ended
  kLineOk = 1,
  kLineTooLong = 2,  // more than hardLimit bytes without a line end; reading stopped there
};

// Reads one line into line (without its end). Bytes beyond keep are read and
// dropped; a line longer than hardLimit stops reading and gives kLineTooLong.
LineResult ReadLine(ByteSource& source, std::string& line, size_t keep, size_t hardLimit, int timeoutSec);

// Leading and trailing blanks, tabs, CR and LF removed.
std::string Trim(const std::string& s);
std::string ToLower(std::string s);

}  // namespace protocols
