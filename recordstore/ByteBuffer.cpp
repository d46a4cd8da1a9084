/*
 * Builds, copies and decodes byte values whose storage follows from their length alone. New
 * storage comes from Reset, which picks the inline array or a heap block and leaves the filling to
 * its caller. The number and pointer readers accept only the exact size their factories write.
 */
#include "recordstore/ByteBuffer.h"

ByteBuffer::ByteBuffer(const void* bytes, uint32_t length) { Assign(bytes, length); }

uint8_t* ByteBuffer::Reset(uint32_t length) {
  if (length_ == length) return Bytes();
  // Free must see the old length, which tells it whether a heap block exists, so the new one is
  // stored afterwards.
  Free();
  length_ = length;
  if (Inline()) return inline_;
  heap_ = new uint8_t[length];
  return heap_;
}

ByteBuffer ByteBuffer::Zeroed(uint32_t length) {
  ByteBuffer b;
  if (length != 0) std::memset(b.Reset(length), 0, length);
  return b;
}

ByteBuffer ByteBuffer::FromNumber(uint32_t value) {
  // Shifts fix the byte order on any host: 0x01020304 is stored as 04 03 02 01.
  const uint8_t le[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return ByteBuffer(le, 4);
}

ByteBuffer ByteBuffer::FromText(std::string_view text) {
  ByteBuffer b;
  // The extra byte holds the terminator, so "abc" takes 4 bytes and an empty text takes 1.
  uint8_t* p = b.Reset(static_cast<uint32_t>(text.size()) + 1);
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  return b;
}

ByteBuffer ByteBuffer::FromPointer(const void* p) { return ByteBuffer(&p, sizeof p); }

void ByteBuffer::Resize(uint32_t length) {
  if (length == length_) return;
  Free();
  if (length != 0) std::memset(Reset(length), 0, length);
}

void ByteBuffer::Assign(const void* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) {
    Free();
    return;
  }
  const auto* src = static_cast<const uint8_t*>(bytes);
  if (length_ == length) {
    // Same size: in place (the source may lie inside this buffer).
    std::memmove(Bytes(), src, length);
    return;
  }
  // The source may lie inside this buffer: build the new contents first.
  ByteBuffer fresh;
  // The old storage is released only by the move below, so src is still readable here.
  std::memcpy(fresh.Reset(length), src, length);
  *this = std::move(fresh);
}

void ByteBuffer::AssignRange(const void* bytes, uint32_t offset, uint32_t length) {
  // Null is passed on unshifted, because Assign empties the buffer only for a null pointer or zero
  // length.
  Assign(bytes == nullptr ? nullptr : static_cast<const uint8_t*>(bytes) + offset, length);
}

ByteBuffer ByteBuffer::Concat(const ByteBuffer& a, const ByteBuffer& b) {
  ByteBuffer r;
  const uint32_t n = a.length_ + b.length_;
  if (n == 0) return r;
  uint8_t* p = r.Reset(n);
  if (a.length_ != 0) std::memcpy(p, a.Bytes(), a.length_);
  if (b.length_ != 0) std::memcpy(p + a.length_, b.Bytes(), b.length_);
  return r;
}

uint32_t ByteBuffer::AsNumber() const {
  if (length_ != 4) return 0;
  const uint8_t* d = Bytes();
  return static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 | static_cast<uint32_t>(d[2]) << 16 |
         static_cast<uint32_t>(d[3]) << 24;
}

std::string ByteBuffer::AsText() const {
  if (length_ == 0) return std::string();
  const char* d = reinterpret_cast<const char*>(Bytes());
  const void* z = std::memchr(d, 0, length_);
  // Without a zero byte the whole buffer is the text.
  return std::string(d, z == nullptr ? length_ : static_cast<size_t>(static_cast<const char*>(z) - d));
}

void* ByteBuffer::AsPointer() const {
  void* p = nullptr;
  if (length_ == sizeof p) std::memcpy(&p, Bytes(), sizeof p);
  return p;
}
