/*
 * Filters outside text byte by byte, for file names and for printed lines. SafeFileName does the
 * main work and SafeServerFileName adjusts its result. Bytes from 0x80 up pass IsControl, so UTF-8
 * sequences reach the length cut whole, and CharBoundary keeps the cut from splitting one.
 */
#include "foundation/ServerFileName.h"

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The largest length <= limit that does not end inside a UTF-8 character.
size_t CharBoundary(std::string_view s, size_t limit) {
  if (limit >= s.size()) return s.size();
  while (limit > 0 && (static_cast<unsigned char>(s[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

}  // namespace

std::string SafeFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsControl(c)) continue;
    out += ch == '/' ? '_' : ch;
  }
  // Trimming follows the removal of control bytes, so blanks that stood behind one go too: a tab,
  // a blank and "a" give "a".
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  out = out.substr(first, out.find_last_not_of(' ') - first + 1);
  if (out.size() > kMaxServerNameBytes) {
    const size_t dot = out.rfind('.');
    // An extension of sensible length is kept; the stem gives way.
    std::string ext = dot != std::string::npos && dot > 0 && out.size() - dot <= 32 ? out.substr(dot) : std::string();
    const std::string stem = out.substr(0, out.size() - ext.size());
    // A 300-byte ASCII name ending in ".zip" has a 296-byte stem, cut to 240 - 4 = 236, which
    // makes 240 bytes in all.
    out = stem.substr(0, CharBoundary(stem, kMaxServerNameBytes - ext.size())) + ext;
  }
  if (out == "." || out == "..") return std::string();
  return out;
}

std::string SafeServerFileName(std::string_view name) {
  std::string out = SafeFileName(name);
  if (!out.empty() && out[0] == '.') out[0] = '_';
  return out;
}

std::string PrintableText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsControl(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (ch == '\\') {
      // Doubled so that a literal "\x1b" in the text cannot be mistaken for an escaped control
      // byte.
      out += "\\\\";
    } else {
      out += ch;
    }
  }
  return out;
}
