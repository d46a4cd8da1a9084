/*
 * Converts detected videos to and from fixed-size byte records and keeps a bounded list of them.
 * EncodeVideoRecord and DecodeVideoRecord mirror each other, and a snapshot is simply such records
 * in a row, stored as one binary settings value. The text helpers go through UTF-32, so titles can
 * be converted and cut by whole code points. A change to the record layout must be made in both
 * encoder and decoder, and stored snapshots depend on it too.
 */
#include "toolband/core/VideoList.h"

#include <cstring>

#include "app/settings/SettingsKey.h"
#include "platform/Registry.h"
#include "toolband/core/BandIds.h"

namespace toolband {

namespace {

// A record starts with the command at byte 0 and the title kind at byte 4, both four bytes, lowest
// first. The title follows in an area of fixed size, so the address sits at the same place
// whatever the title's length.
constexpr size_t kTitleAt = 8;
constexpr size_t kUrlAt = 8 + app::kHandOffTextArea;

void PutLE(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetLE(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Stops at the first zero byte or after max bytes, so a text that fills its area without a
// terminator is still read within bounds.
std::string NarrowAt(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Expects a valid code point; both decoders below replace bad input before it gets here. U+00E9
// becomes C3 A9: the upper bits give C0 | 3, the lower six 80 | 29 hex.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code points of UTF-8 text; a byte that starts no valid sequence is U+FFFD.
std::u32string Utf8To32(const std::string& s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // The leading bits of the first byte give the length; 0 marks a byte that can't start a
    // sequence, such as a stray continuation byte.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    if (ok) {
      // The smallest code point allowed for each length, indexed by len. It rejects overlong
      // forms: C0 80 decodes to 0, below the 0x80 that two bytes require.
      static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ok = false;
    }
    if (!ok) {
      out += U'\uFFFD';
      // Only one byte is skipped, so a valid character right after a bad byte is not lost. A
      // cut-off E2 82 at the end gives two replacement characters.
      ++i;
      continue;
    }
    out += c;
    i += len;
  }
  return out;
}

std::u32string Utf16To32(const std::u16string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    // A high surrogate counts only with a low one right after it; either half alone becomes U+FFFD
    // in the next branch.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += U'\uFFFD';
    } else {
      out += u;
    }
  }
  return out;
}

std::string Utf32To8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) AppendUtf8(out, c);
  return out;
}

}  // namespace

std::u16string Utf8To16(const std::string& s) {
  std::u16string out;
  for (char32_t c : Utf8To32(s)) {
    if (c >= 0x10000) {
      // For U+1F600 the remainder is F600 hex; its upper bits give D83D and its lower ten bits
      // DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf16To8(const std::u16string& s) { return Utf32To8(Utf16To32(s)); }

int32_t RecordCommand(const uint8_t* data, size_t size) { return size < 4 ? -1 : GetLE(data); }

// Only a record of exactly the full size is accepted, which keeps the fixed offsets below in
// bounds. The command is not checked here; callers do that. out is assigned at the end, so a
// refused record leaves it untouched.
int DecodeVideoRecord(const uint8_t* data, size_t size, DetectedVideo& out) {
  if (data == nullptr || size != app::kHandOffRecordSize) return 0;
  DetectedVideo v;
  if (GetLE(data + 4) == app::kTitleWide) {
    v.titleKind = 1;
    for (size_t i = 0; i < kWideTitleMax; ++i) {
      const char16_t u = static_cast<char16_t>(data[kTitleAt + 2 * i] | data[kTitleAt + 2 * i + 1] << 8);
      if (u == 0) break;
      v.wideTitle += u;
    }
  } else {
    v.narrowTitle = NarrowAt(data + kTitleAt, app::kHandOffTextMax);
  }
  v.URL = NarrowAt(data + kUrlAt, app::kHandOffTextMax);
  out = std::move(v);
  return 1;
}

app::HandOffBytes EncodeVideoRecord(const DetectedVideo& v) {
  // The record starts all zero, and no terminator is written later: the zeros left after a shorter
  // text are what ends it for the decoder.
  app::HandOffBytes b{};
  PutLE(b.data(), kRecAppendVideo);
  if (v.titleKind == 1) {
    PutLE(b.data() + 4, app::kTitleWide);
    // The title is cut at an embedded zero because the decoder would stop there anyway; without
    // one, find gives npos and substr keeps everything. The length limit keeps the loop inside the
    // title area.
    const std::u16string t = app::CutUtf16(v.wideTitle.substr(0, v.wideTitle.find(u'\0')), kWideTitleMax);
    for (size_t i = 0; i < t.size(); ++i) {
      b[kTitleAt + 2 * i] = static_cast<uint8_t>(t[i] & 0xFF);
      b[kTitleAt + 2 * i + 1] = static_cast<uint8_t>(t[i] >> 8);
    }
  } else {
    PutLE(b.data() + 4, app::kTitleNarrow);
    const std::string t = app::CutUtf8(v.narrowTitle.substr(0, v.narrowTitle.find('\0')), app::kHandOffTextMax);
    std::memcpy(b.data() + kTitleAt, t.data(), t.size());
  }
  const std::string u = app::CutUtf8(v.URL.substr(0, v.URL.find('\0')), app::kHandOffTextMax);
  std::memcpy(b.data() + kUrlAt, u.data(), u.size());
  return b;
}

app::HandOffBytes EncodeListCommand(int32_t command) {
  app::HandOffBytes b{};
  PutLE(b.data(), command);
  return b;
}

void VideoList::Append(DetectedVideo v) {
  if (entries_.size() >= kMaxDetectedVideos) {
    // Drops the oldest entries so that one place is free; at exactly the maximum that is one
    // entry. Indices of the remaining videos move down accordingly.
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<long>(entries_.size() - kMaxDetectedVideos + 1));
  }
  entries_.push_back(std::move(v));
}

// Records are written oldest first, so appending them in LoadSnapshot restores the same order.
std::vector<uint8_t> VideoList::Snapshot() const {
  std::vector<uint8_t> out;
  out.reserve(entries_.size() * app::kHandOffRecordSize);
  for (const DetectedVideo& v : entries_) {
    const app::HandOffBytes b = EncodeVideoRecord(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

void VideoList::LoadSnapshot(const std::vector<uint8_t>& bytes) {
  entries_.clear();
  // The division drops an incomplete record at the end, and records with another command are
  // skipped below.
  const size_t count = bytes.size() / app::kHandOffRecordSize;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* rec = bytes.data() + i * app::kHandOffRecordSize;
    DetectedVideo v;
    if (GetLE(rec) == kRecAppendVideo && DecodeVideoRecord(rec, app::kHandOffRecordSize, v)) Append(std::move(v));
  }
}

int WriteSnapshotValue(const std::vector<uint8_t>& bytes) {
  auto key = OpenSettingsKey(true);
  if (!key) return 0;
  return key->SetValue(kSnapshotValue, platform::RegValue::FromBinary(bytes));
}

int ReadSnapshotValue(std::vector<uint8_t>& bytes) {
  auto key = OpenSettingsKey(false);
  platform::RegValue v;
  // A value of another type counts as missing, and bytes is left unchanged on failure.
  if (!key || !key->QueryValue(kSnapshotValue, v) || v.type != platform::RegType::Binary) return 0;
  bytes = std::move(v.data);
  return 1;
}

// The length is counted in code points, so a cut can't split a character: up to 63 pass unchanged,
// from 64 on the first 64 are followed by "...".
std::string MenuTitle(const DetectedVideo& v) {
  const std::u32string chars = v.titleKind == 1 ? Utf16To32(v.wideTitle) : Utf8To32(v.narrowTitle);
  if (chars.size() < 64) return Utf32To8(chars);
  return Utf32To8(chars.substr(0, 64)) + "...";
}

}  // namespace toolband
