/*
 * Holds named byte values in a vector in insertion order and converts them to and from the
 * length-prefixed encoding. Access by name goes through Find, a linear search using the list's
 * current case rule, so Add and Set keep names unique under that rule. Parse collects its entries
 * aside and replaces the contents only once the whole buffer has been read.
 */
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
  // Lowest byte first: 0x01020304 is written as 04 03 02 01.
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Folds only A to Z, whatever the locale; other bytes compare as they are.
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
  // An existing entry keeps its value; Set is the call that overwrites.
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
  // Only the value changes: the name keeps the spelling it was first stored with, even if this
  // call used another case.
  entries_[k].second.Assign(value, length);
  return 1;
}

int NameValueList::SetNumber(std::string_view name, uint32_t value) {
  const ByteBuffer b = ByteBuffer::FromNumber(value);
  return Set(name, b.Bytes(), 4);
}

int NameValueList::Get(std::string_view name, const uint8_t*& value, uint32_t& length) const {
  const size_t k = Find(name);
  // On a miss the caller's value and length are left untouched.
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
  // A value of another length is reported like a missing name, and out stays as it was.
  if (k == npos || entries_[k].second.Length() != 4) return 0;
  out = ReadLe32(entries_[k].second.Bytes());
  return 1;
}

int NameValueList::GetText(std::string_view name, std::string& out) const {
  const size_t k = Find(name);
  if (k == npos) return 0;
  const ByteBuffer& v = entries_[k].second;
  // The length is passed explicitly, so zero bytes inside the value are kept.
  out.assign(reinterpret_cast<const char*>(v.Bytes()), v.Length());
  return 1;
}

int NameValueList::Remove(std::string_view name) {
  const size_t k = Find(name);
  if (k == npos) return 0;
  // Later entries move down by one, so a caller walking by NameAt must not advance after a
  // removal.
  entries_.erase(entries_.begin() + static_cast<long>(k));
  return 1;
}

uint64_t NameValueList::SerializedLength() const {
  uint64_t n = 0;
  // The 8 covers the two 4-byte lengths. An entry "id" with a 4-byte value takes 8 + 2 + 4 = 14
  // bytes.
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

bool NameValueList::SameNameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (Lower(a[k]) != Lower(b[k])) return false;
  return true;
}

int NameValueList::Parse(const void* data, size_t length) {
  std::vector<std::pair<std::string, ByteBuffer>> parsed;
  // A record has a few dozen entries: a repeated name is looked for among the
  // entries so far, which costs less than hashing every name. Past that, a
  // lookup of the names seen keeps a buffer of many tiny entries linear.
  constexpr size_t kLinearLimit = 64;
  std::unordered_map<std::string, size_t> seen;
  // Must match SameName's rule, or the result would depend on which side of kLinearLimit a
  // repeated name falls.
  auto fold = [this](std::string_view name) {
    std::string folded(name);
    if (!exact_)
      for (char& c : folded) c = Lower(c);
    return folded;
  };
  const int whole = ForEachEncoded(data, length, [&](std::string_view name, const uint8_t* value, uint32_t v) {
    size_t found = npos;
    if (parsed.size() < kLinearLimit) {
      for (size_t k = 0; k < parsed.size(); ++k)
        if (SameName(parsed[k].first, name)) {
          found = k;
          break;
        }
    } else {
      // Runs once, when the limit is reached: the first 64 names are entered with their positions,
      // and the map is not empty afterwards.
      if (seen.empty())
        for (size_t k = 0; k < parsed.size(); ++k) seen.emplace(fold(parsed[k].first), k);
      // parsed.size() is the position a new name is about to get. If the name was seen before,
      // emplace changes nothing and returns its earlier position.
      auto [it, fresh] = seen.emplace(fold(name), parsed.size());
      if (!fresh) found = it->second;
    }
    // In a list that is not exact, A=1, B=2, a=3 ends up as A=3, B=2.
    if (found == npos)
      parsed.emplace_back(std::string(name), ByteBuffer(value, v));
    else
      parsed[found].second.Assign(value, v);
  });
  // A buffer cut short discards the entries gathered so far.
  if (!whole) return 0;
  entries_ = std::move(parsed);
  return 1;
}
