// Numbers in server texts (lengths, sizes, chunk sizes). Decimal sizes are read
// as decimal whatever they start with: a leading zero is not an octal prefix.
#pragma once

#include <cstdint>
#include <string_view>

namespace protocols {

enum NumberResult {
  kNumberNone = 0,      // no digit at the start
  kNumberOk = 1,        // the leading digits; anything after them is ignored
  kNumberTooLarge = 2,  // more than the type holds
};

NumberResult ParseDecimal32(std::string_view text, uint32_t& out);
// Sizes and offsets: up to 2^63 - 1; larger is kNumberTooLarge.
NumberResult ParseDecimal64(std::string_view text, uint64_t& out);
NumberResult ParseHex32(std::string_view text, uint32_t& out);

}  // namespace protocols
