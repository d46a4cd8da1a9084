/*
 * Turns a password into prefixed hexadecimal cipher text for storage and back again. Decoding
 * tells the two stored forms apart by shape alone: whatever is not the prefix plus whole pairs of
 * lowercase hex digits comes back unchanged as plain text.
 */
#include "downloadlist/PasswordCodec.h"

#include "app/settings/Cipher.h"

namespace {

constexpr char kPrefix[] = "zvenc1:";
constexpr size_t kPrefixLen = sizeof kPrefix - 1;

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodePassword(const std::vector<uint8_t>& key, const std::string& plain) {
  if (plain.empty()) return std::string();
  std::vector<uint8_t> cipher;
  // Without a usable key nothing is stored rather than the clear text.
  if (!EncipherText(key, plain, cipher)) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string out = kPrefix;
  for (uint8_t b : cipher) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string DecodePassword(const std::vector<uint8_t>& key, const std::string& stored) {
  // A value shorter than the prefix also compares unequal, so the subtraction below cannot wrap
  // around.
  if (stored.compare(0, kPrefixLen, kPrefix) != 0) return stored;
  const size_t hexLen = stored.size() - kPrefixLen;
  if (hexLen % 2 != 0) return stored;
  std::vector<uint8_t> cipher(hexLen / 2);
  for (size_t k = 0; k < cipher.size(); ++k) {
    const int hi = Nibble(stored[kPrefixLen + 2 * k]), lo = Nibble(stored[kPrefixLen + 2 * k + 1]);
    if (hi < 0 || lo < 0) return stored;
    // The high digit comes first, as EncodePassword writes it: "3f" gives 3 << 4 | 15, which is
    // 63.
    cipher[k] = static_cast<uint8_t>(hi << 4 | lo);
  }
  std::string plain;
  if (!DecipherText(key, cipher, plain)) return std::string();  // another key: unreadable
  return plain;
}
