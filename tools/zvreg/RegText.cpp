/*
 * Converts between the text a user types or reads and the registry's roots, types and bytes. The
 * Parse functions return false on bad input and accept the whole text or nothing, with no trimming
 * of blanks. In the other direction DataText picks a form by the value's type and falls back to
 * ToHex, and Escape makes a text fit one field of a line.
 */
#include "RegText.h"

#include <strings.h>

namespace zvreg {

using platform::RegRoot;
using platform::RegType;

// "HKCU\Software\X" gives CurrentUser and "Software\X"; "HKCU" and "HKCU\" both give an empty
// path, the root key itself.
bool ParseKey(const std::string& text, RegRoot& root, std::string& path) {
  static const struct {
    const char* name;
    RegRoot root;
  } kRoots[] = {
      {"HKCU", RegRoot::CurrentUser},   {"HKEY_CURRENT_USER", RegRoot::CurrentUser},
      {"HKLM", RegRoot::LocalMachine},  {"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine},
      {"HKCR", RegRoot::ClassesRoot},   {"HKEY_CLASSES_ROOT", RegRoot::ClassesRoot},
  };
  const size_t sep = text.find('\\');
  const std::string first = text.substr(0, sep);
  for (const auto& r : kRoots) {
    // strcasecmp stops at a zero byte, so the sizes are compared too; otherwise a root name
    // followed by a zero byte and more text would match.
    if (strcasecmp(first.c_str(), r.name) == 0 && first.size() == std::string(r.name).size()) {
      root = r.root;
      path = sep == std::string::npos ? std::string() : text.substr(sep + 1);
      // A path with a zero byte is refused, but root and path are already set by then: use them
      // only after true.
      return path.find('\0') == std::string::npos;
    }
  }
  return false;
}

bool ParseNumber(const std::string& text, uint32_t& out) {
  size_t i = 0;
  unsigned base = 10;
  // More than two characters are required, so a bare "0x" stays decimal and fails at the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    v = v * base + d;
    // Checked after every digit, so v is at most 32 bits wide before the next multiplication and
    // the 64-bit sum cannot wrap. 4294967296 is refused here, and out stays untouched.
    if (v > 0xFFFFFFFFull) return false;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// An odd length leaves out as it was, while a bad digit leaves the bytes decoded before it. Empty
// text succeeds with no bytes.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // "1f" gives 1 and 15, so 1 << 4 | 15 = 31.
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

bool ParseType(const std::string& text, RegType& out) {
  if (strcasecmp(text.c_str(), "number") == 0) {
    out = RegType::Number;
  } else if (strcasecmp(text.c_str(), "text") == 0) {
    out = RegType::Text;
  } else if (strcasecmp(text.c_str(), "binary") == 0) {
    out = RegType::Binary;
  } else {
    return false;
  }
  return true;
}

std::string TypeName(RegType type) {
  switch (type) {
    case RegType::Number: return "number";
    case RegType::Text: return "text";
    case RegType::Binary: return "binary";
  }
  // Reached by a stored type outside the three, for example "type7"; ParseType does not take that
  // form back.
  return "type" + std::to_string(static_cast<uint32_t>(type));
}

std::string DataText(const platform::RegValue& v) {
  if (v.type == RegType::Number && v.data.size() == 4) {
    // The lowest byte comes first: 10 27 00 00 is 0x2710, printed as 10000. The top byte is
    // widened to unsigned before its shift, since shifting it as an int could run into the sign
    // bit.
    const uint32_t n = v.data[0] | v.data[1] << 8 | v.data[2] << 16 |
                       static_cast<uint32_t>(v.data[3]) << 24;
    return std::to_string(n);
  }
  // The bytes are copied as they are, control bytes included; making them fit one line is the work
  // of Escape.
  if (v.type == RegType::Text) return std::string(v.data.begin(), v.data.end());
  return ToHex(v.data);
}

std::string Escape(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // bytes below; as unsigned they are copied unchanged, which keeps UTF-8 text readable.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      // Doubling the backslash keeps a typed "\t" distinct from a real tab.
      case '\\': s += "\\\\"; break;
      case '\t': s += "\\t"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          s += "\\x";
          s += kDigits[u >> 4];
          s += kDigits[u & 15];
        } else {
          s += c;
        }
    }
  }
  return s;
}

}  // namespace zvreg
