#include "recordstore/NameValueList.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool NameValueList::SameName(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  if (exact_) return a == b;
  for (size_t k = 0; k < a.size(); ++k)
    if (Lower(a[k]) != Lower(b[k])) return false;
  return true;
}

size_t NameValueList::Find(std::string_view name) const {
  for (size_t k = 0; k < entries_.size(); ++k)
    if (SameName(entries_[k].first, name)) return k;
  return npos;
}

int NameValueList::Add(std::string_view name, const void* value, uint32_t length) {
  if (Find(name) != npos) return 0;
  entries_.emplace_back(std::string(name), ByteBuffer(value, length));
  return 1;
}

int NameValueList::Set(std::string_view name, const void* value, uint32_t length) {
  const size_t k = Find(name);
  if (k == npos) {
    entries_.emplace_back(std::string(name), ByteBuffer(value, length));  // known new: no second look
    return 1;
  }
  entries_[k].second.Assign(value, length);
  return 1;
}

int NameValueList::SetNumber(std::string_view name, uint32_t value) {
  const ByteBuffer b = ByteBuffer::FromNumber(value);
  return Set(name, b.Bytes(), 4);
}

int NameValueList::Get(std::string_view name, const uint8_t*& value, uint32_t& length) const {
  const size_t k = Find(name);
  if (k == npos) return 0;
  value = entries_[k].second.Bytes();
  length = entries_[k].second.Length();
  return 1;
}

int NameValueList::GetCopy(std::string_view name, ByteBuffer& out) const {
  const size_t k = Find(name);
  if (k == npos) return 0;
  out = entries_[k].second;
  return 1;
}

int NameValueList::GetNumber(std::string_view name, uint32_t& out) const {
  const size_t k = Find(name);
  if (k == npos || entries_[k].second.Length() != 4) return 0;
  out = ReadLe32(entries_[k].second.Bytes());
  return 1;
}

int NameValueList::GetText(std::string_view name, std::string& out) const {
  const size_t k = Find(name);
  if (k == npos) return 0;
  const ByteBuffer& v = entries_[k].second;
  out.assign(reinterpret_cast<const char*>(v.Bytes()), v.Length());
  return 1;
}

int NameValueList::Remove(std::string_view name) {
  const size_t k = Find(name);
  if (k == npos) return 0;
  entries_.erase(entries_.begin() + static_cast<long>(k));
  return 1;
}

uint64_t NameValueList::SerializedLength() const {
  uint64_t n = 0;
  for (const auto& e : entries_) n += 8 + e.first.size() + e.second.Length();
  return n;
}

std::vector<uint8_t> NameValueList::Serialize() const {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(SerializedLength()));
  for (const auto& e : entries_) {
    PutLe32(out, static_cast<uint32_t>(e.first.size()));
    out.insert(out.end(), e.first.begin(), e.first.end());
    PutLe32(out, e.second.Length());
    if (e.second.Length() != 0) out.insert(out.end(), e.second.Bytes(), e.second.Bytes() + e.second.Length());
  }
  return out;
}

int NameValueList::Parse(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (p == nullptr && length != 0) return 0;
  std::vector<std::pair<std::string, ByteBuffer>> parsed;
  // Lookup of names seen so far, so a buffer of many tiny entries parses in
  // linear time.
  std::unordered_map<std::string, size_t> seen;
  size_t at = 0;
  while (at < length) {
    // Lengths are checked against what is left, never added to the position
    // first, so a huge length cannot wrap around.
    if (length - at < 4) return 0;
    const uint32_t n = ReadLe32(p + at);
    at += 4;
    if (length - at < n) return 0;
    std::string name(reinterpret_cast<const char*>(p + at), n);
    at += n;
    if (length - at < 4) return 0;
    const uint32_t v = ReadLe32(p + at);
    at += 4;
    if (length - at < v) return 0;
    std::string folded = name;
    if (!exact_)
      for (char& c : folded) c = Lower(c);
    auto [it, fresh] = seen.emplace(std::move(folded), parsed.size());
    if (fresh)
      parsed.emplace_back(std::move(name), ByteBuffer(p + at, v));
    else
      parsed[it->second].second.Assign(p + at, v);
    at += v;
  }
  entries_ = std::move(parsed);
  return 1;
}
