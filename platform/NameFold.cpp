#include "platform/NameFold.h"

#include <cstdint>

namespace platform {
namespace {

uint32_t FoldCodePoint(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  // Latin-1 supplement capitals, except the multiplication sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Latin Extended-A: capital/small pairs on even/odd code points, except in
  // 0x139..0x148 and 0x179..0x17E where the capital is the odd one.
  // The Turkish dotted and dotless i (0x130, 0x131) have no pair of their own.
  if (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  // Greek capitals (0x3A2 is unassigned) and the accented ones.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  // Cyrillic.
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x460 && c <= 0x481) return c | 1;
  if (c >= 0x48A && c <= 0x4BF) return c | 1;
  if (c >= 0x4D0 && c <= 0x52F) return c | 1;
  return c;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Folding never leaves the two-byte range for the blocks handled above.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    const auto b0 = static_cast<unsigned char>(name[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(FoldCodePoint(b0));
      ++i;
      continue;
    }
    // Only two-byte sequences hold letters we fold; everything else is copied.
    if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && i + 1 < name.size()) {
      const auto b1 = static_cast<unsigned char>(name[i + 1]);
      if ((b1 & 0xC0) == 0x80) {
        const uint32_t c = ((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu);
        AppendUtf8(out, FoldCodePoint(c));
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(b0);
    ++i;
  }
  return out;
}

}  // namespace platform
