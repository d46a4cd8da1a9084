// How a download's server password is kept in the table file: enciphered with
// the settings' cipher key and written as text, "zvenc1:" followed by the
// cipher bytes in hexadecimal, so the file never shows it in the clear. A value
// without that form (a file from before) is taken as the plain password and is
// enciphered the next time its record is saved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string EncodePassword(const std::vector<uint8_t>& key, const std::string& plain);
std::string DecodePassword(const std::vector<uint8_t>& key, const std::string& stored);
