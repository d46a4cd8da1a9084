/*
 * Converts single registry values to numbers, texts and byte arrays and back. A read whose value
 * does not fit passes the default to the matching Write function and ignores the result of that
 * write. The reads return 1 either way, so a caller cannot tell a stored value from a default.
 */
#include "foundation/RegistryValues.h"

#include <cstring>

using platform::RegType;
using platform::RegValue;

int ReadNumber(platform::RegKey& key, const std::string& name, uint32_t& out, uint32_t def) {
  RegValue v;
  if (key.QueryValue(name, v) && v.type == RegType::Number && v.data.size() == 4) {
    // The lowest byte comes first, whatever the machine's own order: bytes 01 02 00 00 give 1 + 2
    // * 256 = 513.
    out = static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
          static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
    return 1;
  }
  out = def;
  WriteNumber(key, name, def);
  return 1;
}

int ReadText(platform::RegKey& key, const std::string& name, std::string& out, const std::string& def) {
  RegValue v;
  if (key.QueryValue(name, v) && v.type == RegType::Text && v.data.size() <= kRegistryValueMax) {
    // Like a read into a zeroed buffer: the text ends at the first zero byte.
    const auto* p = reinterpret_cast<const char*>(v.data.data());
    // The size bounds strnlen because the stored bytes may hold no zero; an empty value skips it,
    // as data() may then be null.
    out.assign(p, v.data.empty() ? 0 : strnlen(p, v.data.size()));
    return 1;
  }
  out = def;
  WriteText(key, name, def);
  return 1;
}

int ReadBinary(platform::RegKey& key, const std::string& name, std::vector<uint8_t>& out,
               const std::vector<uint8_t>& def) {
  RegValue v;
  if (key.QueryValue(name, v) && v.type == RegType::Binary && v.data.size() <= kRegistryValueMax) {
    out = std::move(v.data);
    return 1;
  }
  out = def;
  // An empty default is not stored, because WriteBinary refuses it.
  WriteBinary(key, name, def);
  return 1;
}

int WriteNumber(platform::RegKey& key, const std::string& name, uint32_t value) {
  return key.SetValue(name, RegValue::FromNumber(value));
}

int WriteText(platform::RegKey& key, const std::string& name, const std::string& text) {
  return key.SetValue(name, RegValue::FromText(text));
}

int WriteBinary(platform::RegKey& key, const std::string& name, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return 0;
  return key.SetValue(name, RegValue::FromBinary(bytes));
}
