// Reading and writing single named values under an open key. Every read takes a
// default, and a read that fails for any reason (missing, wrong type or size, too
// long) hands back the default and writes it into the key, so the first start
// fills the settings key with every value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Registry.h"

// Values longer than this (texts and binaries) count as unreadable.
constexpr size_t kRegistryValueMax = 2048;

int ReadNumber(platform::RegKey& key, const std::string& name, uint32_t& out, uint32_t def);
int ReadText(platform::RegKey& key, const std::string& name, std::string& out, const std::string& def);
int ReadBinary(platform::RegKey& key, const std::string& name, std::vector<uint8_t>& out,
               const std::vector<uint8_t>& def);
int WriteNumber(platform::RegKey& key, const std::string& name, uint32_t value);
int WriteText(platform::RegKey& key, const std::string& name, const std::string& text);
// Writes nothing (result 0) for empty bytes.
int WriteBinary(platform::RegKey& key, const std::string& name, const std::vector<uint8_t>& bytes);
