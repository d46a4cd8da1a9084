// The text forms zvreg reads and prints: key names with their root, numbers,
// hexadecimal bytes, type names and escaped texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace zvreg {

// "HKCU\Software\X" (or HKEY_CURRENT_USER\..., HKLM, HKEY_LOCAL_MACHINE, HKCR,
// HKEY_CLASSES_ROOT; any letter case; the root alone names the root key).
bool ParseKey(const std::string& text, platform::RegRoot& root, std::string& path);

// Decimal or 0x-prefixed hexadecimal, 0 to 4294967295, nothing else.
bool ParseNumber(const std::string& text, uint32_t& out);
// An even number of hexadecimal digits (possibly none).
bool ParseHex(const std::string& text, std::vector<uint8_t>& out);
std::string ToHex(const std::vector<uint8_t>& bytes);

// "number", "text", "binary" (any letter case).
bool ParseType(const std::string& text, platform::RegType& out);
std::string TypeName(platform::RegType type);

// The data as a user reads it: decimal number, the text, or hex bytes (also for
// a number value of the wrong size and for unknown types).
std::string DataText(const platform::RegValue& value);

// Backslash, tab, CR, LF and other control bytes escaped (\\, \t, \r, \n,
// \xHH), so that one entry stays on one line of tab-separated fields.
std::string Escape(const std::string& text);

}  // namespace zvreg
