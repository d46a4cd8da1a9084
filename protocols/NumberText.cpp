/*
 * Turns the leading digits of a text into an unsigned number with one shared loop, which the
 * public functions run with their own base and upper limit. The output is written only on success,
 * so a caller's default survives a text without digits or with too large a number.
 */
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

NumberResult Parse(std::string_view text, int base, uint64_t limit, uint64_t& out) {
  uint64_t v = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    int d = DigitValue(text[i], base);
    if (d < 0) break;
    // v * base + d > limit, asked without overflowing
    if (v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return kNumberTooLarge;
    // Cannot pass the limit here: with limit 4294967295 and base 10, v = 429496729 still takes a
    // 5, but a 6 was refused above.
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (i == 0) return kNumberNone;
  out = v;
  return kNumberOk;
}

NumberResult Parse32(std::string_view text, int base, uint32_t& out) {
  uint64_t v = 0;
  const NumberResult r = Parse(text, base, 0xFFFFFFFFull, v);
  if (r == kNumberOk) out = static_cast<uint32_t>(v);
  return r;
}

}  // namespace

NumberResult ParseDecimal32(std::string_view text, uint32_t& out) { return Parse32(text, 10, out); }
NumberResult ParseHex32(std::string_view text, uint32_t& out) { return Parse32(text, 16, out); }
NumberResult ParseDecimal64(std::string_view text, uint64_t& out) {
  return Parse(text, 10, 0x7FFFFFFFFFFFFFFFull, out);
}

}  // namespace protocols
