/*
 * Converts between HandOffRecord and its fixed block of bytes. Encoding starts from an all-zero
 * block and copies shortened texts into it, so the terminators are already there; decoding checks
 * size, title kind and terminators before it hands anything out. Both directions ask
 * HasWideFirstText how the first area is laid out, so command and option must be known before that
 * area is touched.
 */
#include "app/HandOffRecord.h"

#include <algorithm>
#include <cstring>

namespace app {
namespace {

constexpr size_t kFirstAt = 8;
// 8 + 10240 = 10248; the second area then ends at 20488, the record size.
constexpr size_t kSecondAt = kFirstAt + kHandOffTextArea;

void PutLe32(uint8_t* p, int32_t v) {
  // The bytes are taken from an unsigned value, so negative numbers keep their bit pattern and the
  // layout does not depend on the machine's byte order.
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetLe32(const uint8_t* p) {
  const uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(u);
}

std::string UpToZero(const std::string& s) { return s.substr(0, s.find('\0')); }

std::u16string UpToZero(const std::u16string& s) { return s.substr(0, s.find(u'\0')); }

void PutNarrow(uint8_t* area, const std::string& text) {
  // Stops at the first zero before measuring, so text behind an embedded zero neither counts nor
  // is sent. At most 10239 bytes are copied, which leaves the last zero of the area standing.
  const std::string t = CutUtf8(UpToZero(text), kHandOffTextMax);
  std::memcpy(area, t.data(), t.size());
}

void PutWide(uint8_t* area, const std::u16string& text) {
  const std::u16string t = CutUtf16(UpToZero(text), kHandOffWideMax);
  for (size_t i = 0; i < t.size(); ++i) {
    area[2 * i] = static_cast<uint8_t>(t[i]);
    area[2 * i + 1] = static_cast<uint8_t>(t[i] >> 8);
  }
}

// Narrow text of an area; 0 when the area has no terminating zero byte.
int GetNarrow(const uint8_t* area, std::string& out) {
  const void* z = std::memchr(area, 0, kHandOffTextArea);
  if (z == nullptr) return 0;
  out.assign(reinterpret_cast<const char*>(area), static_cast<const uint8_t*>(z) - area);
  return 1;
}

int GetWide(const uint8_t* area, std::u16string& out) {
  std::u16string s;
  // Steps by whole units, so the zero high byte of a letter such as 0x41 0x00 does not end the
  // text.
  for (size_t i = 0; i + 1 < kHandOffTextArea; i += 2) {
    const char16_t c = static_cast<char16_t>(area[i] | area[i + 1] << 8);
    if (c == 0) {
      out = std::move(s);
      return 1;
    }
    s.push_back(c);
  }
  return 0;
}

}  // namespace

int IsMainFrameCommand(int32_t command) { return command >= 0 && command <= 13 ? 1 : 0; }

std::string CutUtf8(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  // Back off over continuation bytes so no character is split; if what precedes
  // is not a lead byte after all (the text is not UTF-8), cut at max as it stands.
  size_t k = n;
  while (k > 0 && (static_cast<uint8_t>(s[k]) & 0xC0) == 0x80 && n - k < 4) --k;
  // s[k] is now the first byte of the character that spans the cut. With "ab" and a three-byte
  // character E2 82 AC and max 4, k goes from 4 to 2, so only "ab" is kept.
  if ((static_cast<uint8_t>(s[k]) & 0xC0) != 0x80) n = k;
  return s.substr(0, n);
}

std::u16string CutUtf16(const std::u16string& s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  // Do not keep a lone high surrogate whose partner is cut off.
  if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  return s.substr(0, n);
}

HandOffBytes EncodeHandOffRecord(const HandOffRecord& rec) {
  HandOffBytes b{};
  PutLe32(b.data(), rec.command);
  PutLe32(b.data() + 4, rec.option);
  if (rec.HasWideFirstText()) {
    PutWide(b.data() + kFirstAt, rec.wideTitle);
  } else {
    PutNarrow(b.data() + kFirstAt, rec.firstText);
  }
  PutNarrow(b.data() + kSecondAt, rec.secondText);
  return b;
}

int DecodeHandOffRecord(const uint8_t* data, size_t size, HandOffRecord& out) {
  if (data == nullptr || size != kHandOffRecordSize) return 0;
  // Filled locally and moved to out at the very end, so a failure halfway leaves the caller's
  // record alone.
  HandOffRecord r;
  r.command = GetLe32(data);
  r.option = GetLe32(data + 4);
  if (r.command == kCmdVideoDownload && r.option != kTitleNone && r.option != kTitleNarrow &&
      r.option != kTitleWide) {
    return 0;
  }
  if (r.HasWideFirstText()) {
    if (!GetWide(data + kFirstAt, r.wideTitle)) return 0;
  } else {
    if (!GetNarrow(data + kFirstAt, r.firstText)) return 0;
  }
  if (!GetNarrow(data + kSecondAt, r.secondText)) return 0;
  out = std::move(r);
  return 1;
}

}  // namespace app
