/*
 * Turns bytes and texts into Blowfish CBC ciphertext and back under a key the caller supplies. The
 * text functions settle the empty case themselves and hand the rest to the byte functions, which
 * set up the cipher, then work through a local buffer block by block. That buffer is moved to the
 * output only after the last check, so a failed call leaves the caller's output as it was.
 */
#include "app/settings/Cipher.h"

#include <nettle/blowfish.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "foundation/RegistryValues.h"

namespace {

constexpr size_t kBlock = BLOWFISH_BLOCK_SIZE;

bool SetKey(blowfish_ctx& ctx, const std::vector<uint8_t>& key) {
  if (key.size() < BLOWFISH_MIN_KEY_SIZE || key.size() > BLOWFISH_MAX_KEY_SIZE) return false;
  return blowfish_set_key(&ctx, key.size(), key.data()) == 1;
}

// Overwrites a buffer that held a secret before it is freed.
void Wipe(std::vector<uint8_t>& v) {
  // The zeroing must precede clear(), which sets the size to 0 but leaves the bytes in memory.
  if (!v.empty()) explicit_bzero(v.data(), v.size());
  v.clear();
}

}  // namespace

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, hence the loop. On
// failure the buffer may be partly filled.
bool FillRandom(uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

std::vector<uint8_t> DefaultCipherKey() {
  // Built at run time from a fixed pattern rather than kept as one literal.
  std::vector<uint8_t> key(16);
  uint8_t x = 0x5A;
  for (size_t i = 0; i < key.size(); ++i) {
    // Arithmetic wraps modulo 256, so each run yields the same bytes; changing a constant would
    // make values enciphered under this key unreadable.
    x = static_cast<uint8_t>(x * 37 + 11 + i);
    key[i] = x;
  }
  return key;
}

int EncipherBytes(const std::vector<uint8_t>& key, const std::vector<uint8_t>& plain,
                  std::vector<uint8_t>& out) {
  blowfish_ctx ctx;
  if (!SetKey(ctx, key)) return 0;
  // Always 1 to 8: 5 bytes get 3 of padding (16 in all with the vector), while 8 bytes get a whole
  // block of 8 (24 in all).
  const size_t pad = kBlock - plain.size() % kBlock;
  std::vector<uint8_t> buf(kBlock + plain.size() + pad);
  if (!FillRandom(buf.data(), kBlock)) {
    explicit_bzero(&ctx, sizeof ctx);
    return 0;
  }
  if (!plain.empty()) std::memcpy(buf.data() + kBlock, plain.data(), plain.size());
  std::memset(buf.data() + kBlock + plain.size(), static_cast<int>(pad), pad);
  // Each block is mixed with the ciphertext before it, the first with the random vector, so blocks
  // must be done in ascending order.
  for (size_t off = kBlock; off < buf.size(); off += kBlock) {
    for (size_t i = 0; i < kBlock; ++i) buf[off + i] ^= buf[off - kBlock + i];
    blowfish_encrypt(&ctx, kBlock, buf.data() + off, buf.data() + off);
  }
  explicit_bzero(&ctx, sizeof ctx);
  out = std::move(buf);
  return 1;
}

int DecipherBytes(const std::vector<uint8_t>& key, const std::vector<uint8_t>& cipher,
                  std::vector<uint8_t>& out) {
  if (cipher.size() < 2 * kBlock || cipher.size() % kBlock != 0) return 0;
  blowfish_ctx ctx;
  if (!SetKey(ctx, key)) return 0;
  std::vector<uint8_t> plain(cipher.size() - kBlock);
  for (size_t off = kBlock; off < cipher.size(); off += kBlock) {
    uint8_t* dst = plain.data() + off - kBlock;
    blowfish_decrypt(&ctx, kBlock, dst, cipher.data() + off);
    for (size_t i = 0; i < kBlock; ++i) dst[i] ^= cipher[off - kBlock + i];
  }
  explicit_bzero(&ctx, sizeof ctx);
  const uint8_t pad = plain.back();
  bool ok = pad >= 1 && pad <= kBlock;
  // A last byte of 3 requires the last three bytes to be 3. The range test comes first and keeps
  // the index inside plain, which holds at least one block.
  for (size_t i = 0; ok && i < pad; ++i) ok = plain[plain.size() - 1 - i] == pad;
  if (!ok) {
    Wipe(plain);
    return 0;
  }
  plain.resize(plain.size() - pad);
  out = std::move(plain);
  return 1;
}

int EncipherText(const std::vector<uint8_t>& key, const std::string& text, std::vector<uint8_t>& out) {
  if (text.empty()) {
    out.clear();
    return 1;
  }
  std::vector<uint8_t> plain(text.begin(), text.end());
  const int r = EncipherBytes(key, plain, out);
  Wipe(plain);
  return r;
}

int DecipherText(const std::vector<uint8_t>& key, const std::vector<uint8_t>& cipher, std::string& out) {
  if (cipher.empty()) {
    out.clear();
    return 1;
  }
  std::vector<uint8_t> plain;
  if (!DecipherBytes(key, cipher, plain)) return 0;
  out.assign(plain.begin(), plain.end());
  Wipe(plain);
  return 1;
}
