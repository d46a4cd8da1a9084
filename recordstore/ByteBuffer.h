// An owned array of bytes with a 32-bit length: the column type of the in-memory
// tables and the value type of stored records.
//
// Values of up to 16 bytes (numbers, pointers, dates: most of them) live inside
// the object itself, so that a table of many small values costs no heap block
// per value; longer ones get one block of exactly their length.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const void* bytes, uint32_t length);  // copies
  ByteBuffer(const ByteBuffer& other) { Assign(other.Bytes(), other.length_); }
  ByteBuffer(ByteBuffer&& other) noexcept { TakeFrom(other); }
  ByteBuffer& operator=(const ByteBuffer& other) {
    if (this != &other) Assign(other.Bytes(), other.length_);
    return *this;
  }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      Free();
      TakeFrom(other);
    }
    return *this;
  }
  ~ByteBuffer() { Free(); }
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
  void CopyFrom(const ByteBuffer& other) { *this = other; }
  static ByteBuffer Concat(const ByteBuffer& a, const ByteBuffer& b);

  uint32_t Length() const { return length_; }
  const uint8_t* Bytes() const { return length_ == 0 ? nullptr : (Inline() ? inline_ : heap_); }
  uint8_t* Bytes() { return length_ == 0 ? nullptr : (Inline() ? inline_ : heap_); }
  bool Empty() const { return length_ == 0; }

  // Readers of the conventions above; a buffer of another length gives 0, "" or null.
  uint32_t AsNumber() const;
  std::string AsText() const;  // up to the first zero byte
  void* AsPointer() const;

  friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) {
    return a.length_ == b.length_ && (a.length_ == 0 || std::memcmp(a.Bytes(), b.Bytes(), a.length_) == 0);
  }

 private:
  static constexpr uint32_t kInline = 16;
  bool Inline() const { return length_ <= kInline; }
  // Room for length bytes, contents undefined; the old contents are gone.
  uint8_t* Reset(uint32_t length);
  void Free() {
    if (!Inline()) delete[] heap_;
    length_ = 0;
  }
  void TakeFrom(ByteBuffer& other) {
    length_ = other.length_;
    if (Inline())
      std::memcpy(inline_, other.inline_, kInline);
    else
      heap_ = other.heap_;
    other.length_ = 0;
  }

  uint32_t length_ = 0;
  union {
    uint8_t inline_[kInline];
    uint8_t* heap_;
  };
};
