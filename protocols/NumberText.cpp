#include "protocols/NumberText.h"

namespace protocols {
namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

NumberResult Parse(std::string_view text, int base, uint32_t& out) {
  uint64_t v = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    int d = DigitValue(text[i], base);
    if (d < 0) break;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull) return kNumberTooLarge;
  }
  if (i == 0) return kNumberNone;
  out = static_cast<uint32_t>(v);
  return kNumberOk;
}

}  // namespace

NumberResult ParseDecimal32(std::string_view text, uint32_t& out) { return Parse(text, 10, out); }
NumberResult ParseHex32(std::string_view text, uint32_t& out) { return Parse(text, 16, out); }

}  // namespace protocols
