// Encipherment of the secrets kept in the settings key (the proxy passwords)
// and of the stored site accounts: Blowfish in CBC mode with a random 8-byte
// initial vector in front and PKCS#7 padding, so the stored form is
//   IV (8 bytes) | ciphertext (a multiple of 8 bytes, at least one block).
// This keeps the secrets out of plain view in the registry file; it is not a
// protection against someone who can read the user's files, since the key
// lives next to them.
//
// The key is the binary value "PasswordsKey" of the settings key (8 to 56
// bytes). Reading it with ReadCipherKey writes the fixed default when it is
// missing or unusable, so a fresh profile and older installations agree; a user
// who wants a key of their own may set another value (secrets enciphered with
// the old key then read as missing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Registry.h"

// The name of the key value in the settings key.
inline constexpr char kCipherKeyValue[] = "PasswordsKey";

// The fixed default key.
std::vector<uint8_t> DefaultCipherKey();

// Reads the key from the settings key (writing the default there when it is
// missing, of the wrong type or size); always 1, key filled.
int ReadCipherKey(platform::RegKey& settingsKey, std::vector<uint8_t>& key);

// 1 and out filled, or 0 (key of a length Blowfish refuses, or a weak key).
// Empty input enciphers to one padding block, never to empty bytes.
int EncipherBytes(const std::vector<uint8_t>& key, const std::vector<uint8_t>& plain,
                  std::vector<uint8_t>& out);
// 1 and out filled, or 0 when the bytes are not something EncipherBytes made
// with this key (wrong length or padding).
int DecipherBytes(const std::vector<uint8_t>& key, const std::vector<uint8_t>& cipher,
                  std::vector<uint8_t>& out);

// Texts as stored in the settings: an empty text is stored as no value at all,
// so EncipherText of "" gives empty bytes and DecipherText of empty bytes "".
int EncipherText(const std::vector<uint8_t>& key, const std::string& text, std::vector<uint8_t>& out);
int DecipherText(const std::vector<uint8_t>& key, const std::vector<uint8_t>& cipher, std::string& out);
