// An owned array of bytes with a 32-bit length: the column type of the in-memory
// tables and the value type of stored records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const void* bytes, uint32_t length);  // copies
  static ByteBuffer Zeroed(uint32_t length);

  // A 32-bit number as 4 little-endian bytes.
  static ByteBuffer FromNumber(uint32_t value);
  // A text as its characters followed by one terminating zero byte.
  static ByteBuffer FromText(std::string_view text);
  // The bytes of a pointer, for tables that refer to records they own.
  static ByteBuffer FromPointer(const void* p);

  // The contents become zero bytes of the new length; resizing to the current
  // length keeps the contents.
  void Resize(uint32_t length);
  void Assign(const void* bytes, uint32_t length);
  // Copies length bytes starting at offset of bytes.
  void AssignRange(const void* bytes, uint32_t offset, uint32_t length);
  void CopyFrom(const ByteBuffer& other) { data_ = other.data_; }
  static ByteBuffer Concat(const ByteBuffer& a, const ByteBuffer& b);

  uint32_t Length() const { return static_cast<uint32_t>(data_.size()); }
  const uint8_t* Bytes() const { return data_.empty() ? nullptr : data_.data(); }
  uint8_t* Bytes() { return data_.empty() ? nullptr : data_.data(); }
  bool Empty() const { return data_.empty(); }

  // Readers of the conventions above; a buffer of another length gives 0, "" or null.
  uint32_t AsNumber() const;
  std::string AsText() const;  // up to the first zero byte
  void* AsPointer() const;

  friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) { return a.data_ == b.data_; }

 private:
  std::vector<uint8_t> data_;
};
