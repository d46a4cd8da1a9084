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

 private:
  size_t Find(std::string_view name) const;  // index or npos
  bool SameName(std::string_view a, std::string_view b) const;

  std::vector<std::pair<std::string, ByteBuffer>> entries_;
  bool exact_ = false;
};
