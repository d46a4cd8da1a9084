// Where the passwords key lives: the desktop's secret service when there is
// one, else the settings key as before (Cipher.h).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "app/settings/Cipher.h"
#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
#include "platform/Diag.h"
#include "platform/SecretService.h"

namespace {

constexpr char kSchema[] = "org.zelvo.ZelvoDM.PasswordsKey";
constexpr char kLabel[] = "ZelvoDM passwords key";
constexpr size_t kNewKeySize = 16;
// Long enough for a keyring that asks to be unlocked to be answered, short
// enough that a bus which never answers does not hold the start for long.
constexpr int kServiceTimeoutMs = 10000;
// After a service failed to answer, this process waits this long before it asks
// again, so one start does not wait once per caller.
constexpr auto kRetryAfter = std::chrono::seconds(60);
// The secrets of the settings key enciphered with the passwords key.
const char* const kSecretValues[] = {"HttpPassword", "FtpPassword"};

using Clock = std::chrono::steady_clock;

struct Cache {
  std::mutex lock;
  std::map<std::string, std::vector<uint8_t>> keys;  // by item id
  // Bus address at which the service last failed, and when.
  std::map<std::string, Clock::time_point> failedAt;
};

Cache& TheCache() {
  static Cache* c = new Cache;  // kept to the very end: other statics' destructors may save
  return *c;
}

std::string BusAddress() {
  const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* r = std::getenv("XDG_RUNTIME_DIR");
  return std::string(a != nullptr ? a : "") + "|" + (r != nullptr ? r : "");
}

bool RecentlyFailed(Cache& c) {
  auto it = c.failedAt.find(BusAddress());
  return it != c.failedAt.end() && Clock::now() - it->second < kRetryAfter;
}

void NoteFailure(Cache& c) { c.failedAt[BusAddress()] = Clock::now(); }

std::string ToHex(const std::vector<uint8_t>& b) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += kHex[x >> 4];
    s += kHex[x & 15];
  }
  return s;
}

bool FromHex(const std::string& s, std::vector<uint8_t>& out) {
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (s.size() % 2 != 0) return false;
  out.assign(s.size() / 2, 0);
  for (size_t k = 0; k < out.size(); ++k) {
    const int hi = nibble(s[2 * k]), lo = nibble(s[2 * k + 1]);
    if (hi < 0 || lo < 0) return false;
    out[k] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

void WipeText(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

bool Usable(const std::vector<uint8_t>& key) {
  std::vector<uint8_t> probe;
  return EncipherBytes(key, {}, probe) == 1;
}

bool ReadIdValue(platform::RegKey& settingsKey, std::string& id) {
  platform::RegValue v;
  if (!settingsKey.QueryValue(kCipherKeyIdValue, v) || v.type != platform::RegType::Text) return false;
  id.assign(v.data.begin(), v.data.end());
  return !id.empty();
}

// The registry's key as before: the stored value when usable, else the default.
std::vector<uint8_t> RegistryKey(platform::RegKey& settingsKey, bool writeDefault) {
  platform::RegValue v;
  if (settingsKey.QueryValue(kCipherKeyValue, v) && v.type == platform::RegType::Binary && Usable(v.data))
    return v.data;
  std::vector<uint8_t> def = DefaultCipherKey();
  if (writeDefault) WriteBinary(settingsKey, kCipherKeyValue, def);
  return def;
}

// Enciphers one stored value again under the new key. When an interrupted
// move is being finished, a value that already deciphers with the new key is
// left; one that deciphers with neither was unreadable before and stays as it
// is. A key made a moment ago cannot have enciphered anything yet, and is not
// asked: a value under the old key passes the new key's check of the padding
// by chance (about one in 256), and would then be left unreadable.
void Reencipher(platform::RegKey& key, const std::string& name, const std::vector<uint8_t>& oldKey,
                const std::vector<uint8_t>& newKey, bool finishing) {
  platform::RegValue v;
  if (!key.QueryValue(name, v) || v.type != platform::RegType::Binary || v.data.empty()) return;
  std::vector<uint8_t> plain, again;
  if (finishing && DecipherBytes(newKey, v.data, plain)) {
    explicit_bzero(plain.data(), plain.size());
    return;
  }
  if (!DecipherBytes(oldKey, v.data, plain)) return;
  if (EncipherBytes(newKey, plain, again)) key.SetValue(name, platform::RegValue::FromBinary(again));
  explicit_bzero(plain.data(), plain.size());
}

// Moves the stored secrets from the registry's key to the service's, then
// drops the registry's key; run again on the next start when interrupted.
void MoveSecrets(platform::RegKey& settingsKey, const std::vector<uint8_t>& oldKey,
                 const std::vector<uint8_t>& newKey, bool finishing) {
  for (const char* name : kSecretValues) Reencipher(settingsKey, name, oldKey, newKey, finishing);
  if (auto accounts = platform::RegKey::Open(platform::RegRoot::CurrentUser, kAccountsKeyPath, false)) {
    for (uint32_t n = 0;; ++n) {
      platform::RegValue v;
      if (!accounts->QueryValue(std::to_string(n), v)) break;
      Reencipher(*accounts, std::to_string(n), oldKey, newKey, finishing);
    }
  }
  settingsKey.DeleteValue(kCipherKeyValue);
}

// The key of the service's item id: from this process's cache, else from the
// service. Empty when the service does not answer or has no such item.
std::vector<uint8_t> ServiceKey(Cache& c, const std::string& id) {
  auto it = c.keys.find(id);
  if (it != c.keys.end()) return it->second;
  if (RecentlyFailed(c)) return {};
  std::string hex;
  const platform::SecretStatus st = platform::LookupSecret(kSchema, id, hex, kServiceTimeoutMs);
  std::vector<uint8_t> key;
  if (st == platform::SecretStatus::kOk && FromHex(hex, key) && Usable(key)) {
    WipeText(hex);
    c.keys[id] = key;
    return key;
  }
  WipeText(hex);
  // A missing item is not replaced by a new key: the item may only sit in a
  // locked keyring, and the secrets would be lost for good.
  platform::DiagLine(st == platform::SecretStatus::kMissing ? "PasswordsKey-missing" : "PasswordsKey-unavailable");
  NoteFailure(c);
  return {};
}

}  // namespace

CipherKeyHome LoadCipherKey(platform::RegKey& settingsKey, std::vector<uint8_t>& key) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> guard(c.lock);
  std::string id;
  if (ReadIdValue(settingsKey, id)) {
    key = ServiceKey(c, id);
    if (key.empty()) return CipherKeyHome::kUnavailable;
    // The registry's key still there: a move that was cut short.
    platform::RegValue old;
    if (settingsKey.QueryValue(kCipherKeyValue, old))
      MoveSecrets(settingsKey, RegistryKey(settingsKey, false), key, true);
    return CipherKeyHome::kSecretService;
  }

  const std::vector<uint8_t> oldKey = RegistryKey(settingsKey, false);
  if (platform::HaveSessionBus() && !RecentlyFailed(c)) {
    std::vector<uint8_t> newKey(kNewKeySize), idBytes(16);
    if (FillRandom(newKey.data(), newKey.size()) && FillRandom(idBytes.data(), idBytes.size()) && Usable(newKey)) {
      id = ToHex(idBytes);
      std::string hex = ToHex(newKey);
      const platform::SecretStatus st = platform::StoreSecret(kSchema, id, kLabel, hex, kServiceTimeoutMs);
      WipeText(hex);
      // The id goes into the registry before the secrets move, so that a move
      // cut short is finished with the same key.
      if (st == platform::SecretStatus::kOk && WriteText(settingsKey, kCipherKeyIdValue, id)) {
        c.keys[id] = newKey;
        MoveSecrets(settingsKey, oldKey, newKey, false);
        key = newKey;
        return CipherKeyHome::kSecretService;
      }
      NoteFailure(c);
    }
  }
  key = RegistryKey(settingsKey, true);
  return CipherKeyHome::kRegistry;
}

int StoreCipherKey(platform::RegKey& settingsKey, CipherKeyHome home, const std::vector<uint8_t>& key) {
  if (!Usable(key)) return 0;
  if (home == CipherKeyHome::kRegistry) return WriteBinary(settingsKey, kCipherKeyValue, key);
  if (home != CipherKeyHome::kSecretService) return 0;
  Cache& c = TheCache();
  std::lock_guard<std::mutex> guard(c.lock);
  std::string id;
  if (!ReadIdValue(settingsKey, id)) return 0;
  auto it = c.keys.find(id);
  if (it != c.keys.end() && it->second == key) return 1;
  std::string hex = ToHex(key);
  const platform::SecretStatus st = platform::StoreSecret(kSchema, id, kLabel, hex, kServiceTimeoutMs);
  WipeText(hex);
  if (st != platform::SecretStatus::kOk) return 0;
  c.keys[id] = key;
  return 1;
}

int ReadCipherKey(platform::RegKey& settingsKey, std::vector<uint8_t>& key) {
  return LoadCipherKey(settingsKey, key) == CipherKeyHome::kUnavailable ? 0 : 1;
}

void ForgetCipherKeys() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> guard(c.lock);
  for (auto& [id, key] : c.keys) explicit_bzero(key.data(), key.size());
  c.keys.clear();
  c.failedAt.clear();
}
