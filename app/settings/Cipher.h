// Encipherment of the secrets kept in the settings key (the proxy passwords)
// and of the stored site accounts: Blowfish in CBC mode with a random 8-byte
// initial vector in front and PKCS#7 padding, so the stored form is
//   IV (8 bytes) | ciphertext (a multiple of 8 bytes, at least one block).
//
// Where the key lives:
// - With the desktop's secret service (SecretService.h), the key is a random
//   one made on first use and kept by the service; the settings key holds only
//   the text value "PasswordsKeyId", which names the service's item and reveals
//   nothing. A copy of registry.db alone cannot be deciphered.
// - Without one, as before: the binary value "PasswordsKey" of the settings key
//   (8 to 56 bytes), the fixed default when it is missing or unusable. This
//   keeps the secrets out of plain view only; the file's mode protects them.
// The first time a secret service answers for a profile whose key is still in
// the registry, a new random key goes to the service, the stored secrets are
// enciphered again with it and "PasswordsKey" is deleted. Once the key lives in
// the service, a run that cannot reach the service neither reads nor writes
// the secrets (they stay as stored for the next run that can): falling back to
// a key in the registry then would lose them.
//
// A user who wants a key of their own may set another value (secrets
// enciphered with the old key then read as missing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Registry.h"

// The name of the key value in the settings key.
inline constexpr char kCipherKeyValue[] = "PasswordsKey";

// The fixed default key.
std::vector<uint8_t> DefaultCipherKey();

// Fills n bytes from the system's random source; false when it fails.
bool FillRandom(uint8_t* p, size_t n);

// The text value that names the key's item in the secret service.
inline constexpr char kCipherKeyIdValue[] = "PasswordsKeyId";

enum class CipherKeyHome {
  kRegistry,       // "PasswordsKey" of the settings key
  kSecretService,  // the desktop's secret service
  kUnavailable,    // in the secret service, which does not answer now
};

// Finds the key as described above (moving it to a secret service that answers
// for the first time). kUnavailable leaves key empty.
CipherKeyHome LoadCipherKey(platform::RegKey& settingsKey, std::vector<uint8_t>& key);

// Keeps a key that replaces the current one in its home: 1, or 0 when the
// home is unavailable or refused it.
int StoreCipherKey(platform::RegKey& settingsKey, CipherKeyHome home, const std::vector<uint8_t>& key);

// LoadCipherKey for callers that only need the key: 1 and key filled, or 0
// when the key is in a secret service that does not answer now (the caller
// must then neither read nor write its secrets).
int ReadCipherKey(platform::RegKey& settingsKey, std::vector<uint8_t>& key);

// Forgets what this process learnt from the secret service (keys and failed
// attempts), so that the next LoadCipherKey asks again.
void ForgetCipherKeys();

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
