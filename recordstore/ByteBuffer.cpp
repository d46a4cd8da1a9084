#include "recordstore/ByteBuffer.h"

#include <cstring>

ByteBuffer::ByteBuffer(const void* bytes, uint32_t length) { Assign(bytes, length); }

ByteBuffer ByteBuffer::Zeroed(uint32_t length) {
  ByteBuffer b;
  b.data_.assign(length, 0);
  return b;
}

ByteBuffer ByteBuffer::FromNumber(uint32_t value) {
  const uint8_t le[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return ByteBuffer(le, 4);
}

ByteBuffer ByteBuffer::FromText(std::string_view text) {
  ByteBuffer b;
  b.data_.assign(text.begin(), text.end());
  b.data_.push_back(0);
  return b;
}

ByteBuffer ByteBuffer::FromPointer(const void* p) { return ByteBuffer(&p, sizeof p); }

void ByteBuffer::Resize(uint32_t length) {
  if (length == data_.size()) return;
  data_.assign(length, 0);
}

void ByteBuffer::Assign(const void* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) {
    data_.clear();
    return;
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  data_.assign(p, p + length);
}

void ByteBuffer::AssignRange(const void* bytes, uint32_t offset, uint32_t length) {
  Assign(bytes == nullptr ? nullptr : static_cast<const uint8_t*>(bytes) + offset, length);
}

ByteBuffer ByteBuffer::Concat(const ByteBuffer& a, const ByteBuffer& b) {
  ByteBuffer r;
  r.data_.reserve(a.data_.size() + b.data_.size());
  r.data_.insert(r.data_.end(), a.data_.begin(), a.data_.end());
  r.data_.insert(r.data_.end(), b.data_.begin(), b.data_.end());
  return r;
}

uint32_t ByteBuffer::AsNumber() const {
  if (data_.size() != 4) return 0;
  return static_cast<uint32_t>(data_[0]) | static_cast<uint32_t>(data_[1]) << 8 |
         static_cast<uint32_t>(data_[2]) << 16 | static_cast<uint32_t>(data_[3]) << 24;
}

std::string ByteBuffer::AsText() const {
  std::string s(data_.begin(), data_.end());
  const size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  return s;
}

void* ByteBuffer::AsPointer() const {
  void* p = nullptr;
  if (data_.size() == sizeof p) std::memcpy(&p, data_.data(), sizeof p);
  return p;
}
