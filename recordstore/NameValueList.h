// A list of named byte values with a length-prefixed encoding: every stored
// record, the table-file header list and a download's block map use it.
//
// Encoding (little-endian, no padding, no count, no terminator): for each entry
// in insertion order, 4 bytes name length n, n name bytes, 4 bytes value length
// v, v value bytes. An empty list is an empty buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recordstore/ByteBuffer.h"

class NameValueList {
 public:
  NameValueList() = default;

  // Names compare without regard to case unless exact comparison is switched on.
  void SetExactNames(bool exact) { exact_ = exact; }

  // Fails (0) if the name exists.
  int Add(std::string_view name, const void* value, uint32_t length);
  // Adds, or replaces the value of an existing entry keeping its position.
  int Set(std::string_view name, const void* value, uint32_t length);
  int SetNumber(std::string_view name, uint32_t value);
  int SetText(std::string_view name, std::string_view text) {
    return Set(name, text.data(), static_cast<uint32_t>(text.size()));
  }
  // 1 with a pointer into the list (valid until the list changes), or 0.
  int Get(std::string_view name, const uint8_t*& value, uint32_t& length) const;
  int GetCopy(std::string_view name, ByteBuffer& out) const;
  // 1 only for a value of exactly 4 bytes.
  int GetNumber(std::string_view name, uint32_t& out) const;
  // The value as text; 0 when missing.
  int GetText(std::string_view name, std::string& out) const;
  int Remove(std::string_view name);
  void Clear() { entries_.clear(); }
  uint32_t Count() const { return static_cast<uint32_t>(entries_.size()); }
  const std::string& NameAt(uint32_t i) const { return entries_[i].first; }

  std::vector<uint8_t> Serialize() const;
  uint64_t SerializedLength() const;
  // 1 and the parsed entries replace the list's contents; 0 if any entry is cut
  // short (the list keeps its previous contents). A repeated name keeps its
  // first position and takes the later value.
  int Parse(const void* data, size_t length);

  // Calls f(name, value, valueLength) for every entry of an encoded list in
  // order, repeated names included, without building a list; 0 when some
  // entry is cut short (f has seen the entries before it), otherwise 1.
  template <typename F>
  static int ForEachEncoded(const void* data, size_t length, F&& f);
  // Whether two names are one name of a list that is not exact (ASCII case
  // is not told apart).
  static bool SameNameFolded(std::string_view a, std::string_view b);

 private:
  size_t Find(std::string_view name) const;  // index or npos
  bool SameName(std::string_view a, std::string_view b) const;

  std::vector<std::pair<std::string, ByteBuffer>> entries_;
  bool exact_ = false;
};

template <typename F>
int NameValueList::ForEachEncoded(const void* data, size_t length, F&& f) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (p == nullptr && length != 0) return 0;
  auto le32 = [](const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
  };
  size_t at = 0;
  while (at < length) {
    // Lengths are checked against what is left, never added to the position
    // first, so a huge length cannot wrap around.
    if (length - at < 4) return 0;
    const uint32_t n = le32(p + at);
    at += 4;
    if (length - at < n) return 0;
    const std::string_view name(reinterpret_cast<const char*>(p + at), n);
    at += n;
    if (length - at < 4) return 0;
    const uint32_t v = le32(p + at);
    at += 4;
    if (length - at < v) return 0;
    f(name, p + at, v);
    at += v;
  }
  return 1;
}
