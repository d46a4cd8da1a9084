/*
 * Keeps the settings groups in memory and moves them to and from the registry. Getters and setters
 * copy a whole group under one semaphore, and a setter also raises that group's changed flag,
 * which Save uses to pick what to write. VisitGroup hands a group's fields to a Loader or a Saver,
 * whose methods do the registry work for each kind of field. The cipher key ties groups together:
 * it must be in memory before a proxy password can be read or written, so Load and Save settle it
 * first.
 */
#include "app/settings/SettingsStore.h"

#include <cstdlib>

#include "app/settings/Cipher.h"
#include "app/settings/SettingsFields.h"
#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
#include "platform/Xdg.h"

std::vector<uint8_t> SchedulerTime::ToBytes() const {
  // The low byte goes first whatever the machine's own order: a wYear of 2024 (0x07E8) becomes E8
  // 07, and FromBytes joins it again as 0xE8 | 0x07 << 8.
  const uint16_t f[8] = {wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds};
  std::vector<uint8_t> b;
  b.reserve(kSize);
  for (uint16_t x : f) {
    b.push_back(static_cast<uint8_t>(x));
    b.push_back(static_cast<uint8_t>(x >> 8));
  }
  return b;
}

int SchedulerTime::FromBytes(const std::vector<uint8_t>& b) {
  if (b.size() != kSize) return 0;
  uint16_t* f[8] = {&wYear, &wMonth, &wDayOfWeek, &wDay, &wHour, &wMinute, &wSecond, &wMilliseconds};
  for (size_t i = 0; i < 8; ++i) *f[i] = static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
  return 1;
}

std::string DefaultResourceText(uint32_t id) {
  switch (id) {
    case kIdsDefaultDownloadDir: return "Downloads";
    case kIdsSoundFolder: return "/sounds/";
    case kIdsSoundCompleted: return "completed.wav";
    case kIdsSoundFailed: return "failed.wav";
    case kIdsSoundStarted: return "started.wav";
    case kIdsSoundAdded: return "added.wav";
    default: return {};
  }
}

namespace {

// Reads each value with the field's value as the default (RegistryValues.h
// writes the default back when the value is missing or unreadable).
class Loader {
 public:
  Loader(platform::RegKey& key, const std::vector<uint8_t>& cipherKey, CipherKeyHome& home)
      : key_(key), cipherKey_(cipherKey), home_(home) {}

  void Number(const char* name, uint32_t& f) { ReadNumber(key_, name, f, f); }
  void Text(const char* name, std::string& f) { ReadText(key_, name, f, f); }
  void Time(const char* name, SchedulerTime& f) {
    std::vector<uint8_t> b;
    ReadBinary(key_, name, b, f.ToBytes());
    // Stored bytes of the wrong length leave f as it was, and that time then replaces them in the
    // registry.
    if (!f.FromBytes(b)) WriteBinary(key_, name, f.ToBytes());
  }
  void Secret(const char* name, std::string& f) {
    // Without the key the stored value is neither read nor replaced.
    if (home_ == CipherKeyHome::kUnavailable) return;
    std::vector<uint8_t> def;
    // ReadBinary may write this default to the registry, so it is enciphered first; otherwise the
    // plain password would end up there.
    if (!f.empty()) EncipherText(cipherKey_, f, def);
    std::vector<uint8_t> b;
    ReadBinary(key_, name, b, def);
    // Bytes this program cannot decipher (another key) leave the store's value.
    std::string plain;
    if (DecipherText(cipherKey_, b, plain)) f.swap(plain);
  }
  // The key is read from wherever it lives (Cipher.h), not by its name.
  void Key(const char*, std::vector<uint8_t>& f) {
    std::vector<uint8_t> b;
    // Read into a local, so that f keeps the key it has when the stored one is unavailable. home_
    // refers to the store's keyHome_, so the outcome also steers Secret in the next Loader.
    home_ = LoadCipherKey(key_, b);
    if (home_ != CipherKeyHome::kUnavailable) f = std::move(b);
  }

 private:
  platform::RegKey& key_;
  const std::vector<uint8_t>& cipherKey_;
  CipherKeyHome& home_;
};

class Saver {
 public:
  Saver(platform::RegKey& key, const std::vector<uint8_t>& cipherKey, CipherKeyHome home)
      : key_(key), cipherKey_(cipherKey), home_(home) {}

  void Number(const char* name, uint32_t& f) { Check(WriteNumber(key_, name, f)); }
  void Text(const char* name, std::string& f) { Check(WriteText(key_, name, f)); }
  void Time(const char* name, SchedulerTime& f) { Check(WriteBinary(key_, name, f.ToBytes())); }
  void Secret(const char* name, std::string& f) {
    // Without the key the stored value stays for a run that has it (an empty
    // text here may only mean it could not be read).
    if (home_ == CipherKeyHome::kUnavailable) return;
    if (f.empty()) {
      key_.DeleteValue(name);
      // Gone is what we want, whether or not it was there.
      platform::RegValue v;
      Check(key_.QueryValue(name, v) == 0);
      return;
    }
    std::vector<uint8_t> b;
    Check(EncipherText(cipherKey_, f, b) && WriteBinary(key_, name, b));
  }
  void Key(const char*, std::vector<uint8_t>& f) {
    if (home_ != CipherKeyHome::kUnavailable) Check(StoreCipherKey(key_, home_, f));
  }

  bool ok() const { return ok_; }

 private:
  // One failure sticks, but later fields are still written, because each write runs before its
  // result arrives here.
  void Check(int r) { ok_ = ok_ && r == 1; }

  platform::RegKey& key_;
  const std::vector<uint8_t>& cipherKey_;
  CipherKeyHome home_;
  bool ok_ = true;
};

}  // namespace

CSettingsStore::CSettingsStore() {
  passwords_.PasswordsKey = DefaultCipherKey();
  lock_.Release();
}

void CSettingsStore::ApplyDefaults(const ResourceTextFn& textFn) {
  // The built-in texts stand in for a missing function, not for a missing text: an empty answer
  // from textFn is used as it is.
  auto text = [&](uint32_t id) { return textFn ? textFn(id) : DefaultResourceText(id); };
  std::string installDir;
  const bool haveInstallDir = ReadInstallDir(installDir) == 1;
  // The home folder is looked up before the lock: nothing below may block.
  std::string downloadDir = text(kIdsDefaultDownloadDir);
  if (downloadDir.empty() || downloadDir[0] != '/') {
    const char* home = std::getenv("HOME");
    // With HOME set to /home/user/ the text Downloads gives /home/user/Downloads; with HOME unset
    // or relative it gives /tmp/Downloads.
    const std::string base = home != nullptr && home[0] == '/' ? StripTrailingSlashes(home) : "/tmp";
    downloadDir = downloadDir.empty() ? base : base + "/" + downloadDir;
  }
  SoundSettings sounds;
  if (haveInstallDir) {
    std::string folder = StripTrailingSlashes(installDir);
    // An install folder of / would otherwise give //sounds/completed.wav; cleared, it gives
    // /sounds/completed.wav.
    if (folder == "/") folder.clear();
    const std::string base = folder + text(kIdsSoundFolder);
    sounds.DownloadComplete = base + text(kIdsSoundCompleted);
    sounds.DownloadFailed = base + text(kIdsSoundFailed);
    sounds.DownloadAdded = base + text(kIdsSoundAdded);
    sounds.DownloadStarted = base + text(kIdsSoundStarted);
  }
  CompletionSettings completion;
  completion.DownloadDir = downloadDir;
  PasswordSettings passwords;
  passwords.PasswordsKey = DefaultCipherKey();

  // The values are built in locals first, so the lock covers only plain copies. textFn has also
  // finished by now; if it called a getter under the lock it would wait for ever, as the lock is
  // not re-entrant.
  SemaphoreGuard guard(lock_);
  general_ = GeneralSettings{};
  connection_ = ConnectionSettings{};
  catcher_ = CatcherSettings{};
  proxy_ = ProxySettings{};
  colours_ = ColourSettings{};
  sounds_ = sounds;
  completion_ = completion;
  scheduler_ = SchedulerSettings{};
  passwords_ = passwords;
  keyHome_ = CipherKeyHome::kRegistry;
  // The key in memory is the default one again, so a Save before the next Load has to look up the
  // stored key anew.
  keyFound_ = false;
}

int CSettingsStore::Load() {
  SemaphoreGuard guard(lock_);
  auto key = OpenSettingsKey(true);
  if (!key) return 0;
  // The cipher key first: the proxy passwords need it.
  Loader keyLoader(*key, passwords_.PasswordsKey, keyHome_);
  VisitGroup(passwords_, keyLoader);
  keyFound_ = true;
  Loader loader(*key, passwords_.PasswordsKey, keyHome_);
  VisitGroup(general_, loader);
  VisitGroup(connection_, loader);
  VisitGroup(catcher_, loader);
  VisitGroup(proxy_, loader);
  VisitGroup(colours_, loader);
  VisitGroup(sounds_, loader);
  VisitGroup(completion_, loader);
  VisitGroup(scheduler_, loader);
  return 1;
}

int CSettingsStore::Save() {
  SemaphoreGuard guard(lock_);
  bool any = false;
  for (bool c : changed_) any = any || c;
  // Returns before the key is opened, so a save with nothing to write does not create it.
  if (!any) return 1;
  auto key = OpenSettingsKey(true);
  if (!key) return 0;
  // A new cipher key would leave the stored proxy passwords unreadable:
  // encipher them again with it.
  if (changed_[kGroupPasswords]) changed_[kGroupProxy] = true;
  // Saved before any load: the key's home is looked up, and its key taken
  // unless this save brings a new one.
  if (!keyFound_) {
    // Without this lookup, a proxy password set before the first load would be enciphered with the
    // default key while the registry holds another, and could not be read back.
    std::vector<uint8_t> k;
    keyHome_ = LoadCipherKey(*key, k);
    if (keyHome_ != CipherKeyHome::kUnavailable && !changed_[kGroupPasswords]) passwords_.PasswordsKey = k;
    keyFound_ = true;
  }
  // The Saver copies keyHome_, so it has to be built after the lookup above.
  Saver saver(*key, passwords_.PasswordsKey, keyHome_);
  if (changed_[kGroupGeneral]) VisitGroup(general_, saver);
  if (changed_[kGroupConnection]) VisitGroup(connection_, saver);
  if (changed_[kGroupCatcher]) VisitGroup(catcher_, saver);
  if (changed_[kGroupProxy]) VisitGroup(proxy_, saver);
  if (changed_[kGroupColours]) VisitGroup(colours_, saver);
  if (changed_[kGroupSounds]) VisitGroup(sounds_, saver);
  if (changed_[kGroupCompletion]) VisitGroup(completion_, saver);
  if (changed_[kGroupScheduler]) VisitGroup(scheduler_, saver);
  if (changed_[kGroupPasswords]) VisitGroup(passwords_, saver);
  if (!saver.ok()) return 0;
  // The flags fall together: after one failed value the next save writes every marked group again,
  // also those that went through.
  for (bool& c : changed_) c = false;
  return 1;
}

template <typename G>
G CSettingsStore::Get(const G& g) {
  // g refers to a member, so the copy must be made while the lock is held; the return value is
  // built before the guard is destroyed.
  SemaphoreGuard guard(lock_);
  return g;
}

template <typename G>
void CSettingsStore::Set(G& dst, const G& src, SettingsGroup group) {
  SemaphoreGuard guard(lock_);
  dst = src;
  changed_[group] = true;
}

GeneralSettings CSettingsStore::GetGeneral() { return Get(general_); }
void CSettingsStore::SetGeneral(const GeneralSettings& g) { Set(general_, g, kGroupGeneral); }
ConnectionSettings CSettingsStore::GetConnection() { return Get(connection_); }
void CSettingsStore::SetConnection(const ConnectionSettings& g) { Set(connection_, g, kGroupConnection); }
CatcherSettings CSettingsStore::GetCatcher() { return Get(catcher_); }
void CSettingsStore::SetCatcher(const CatcherSettings& g) { Set(catcher_, g, kGroupCatcher); }
ProxySettings CSettingsStore::GetProxy() { return Get(proxy_); }
void CSettingsStore::SetProxy(const ProxySettings& g) { Set(proxy_, g, kGroupProxy); }
ColourSettings CSettingsStore::GetColours() { return Get(colours_); }
void CSettingsStore::SetColours(const ColourSettings& g) { Set(colours_, g, kGroupColours); }
SoundSettings CSettingsStore::GetSounds() { return Get(sounds_); }
void CSettingsStore::SetSounds(const SoundSettings& g) { Set(sounds_, g, kGroupSounds); }
CompletionSettings CSettingsStore::GetCompletion() { return Get(completion_); }
void CSettingsStore::SetCompletion(const CompletionSettings& g) { Set(completion_, g, kGroupCompletion); }
SchedulerSettings CSettingsStore::GetScheduler() { return Get(scheduler_); }
void CSettingsStore::SetScheduler(const SchedulerSettings& g) { Set(scheduler_, g, kGroupScheduler); }
PasswordSettings CSettingsStore::GetPasswords() { return Get(passwords_); }
void CSettingsStore::SetPasswords(const PasswordSettings& g) { Set(passwords_, g, kGroupPasswords); }

void CSettingsStore::GetRetrySettings(uint32_t& retryCount, uint32_t& retryForever) {
  // Both values are read under one lock, so a SetConnection on another thread cannot fall between
  // them.
  SemaphoreGuard guard(lock_);
  retryCount = connection_.RetryCount;
  retryForever = connection_.RetryForever;
}

int CSettingsStore::IsChanged(SettingsGroup group) {
  // kGroupCount or more would index past the end of changed_, so it is answered as unchanged.
  if (group >= kGroupCount) return 0;
  SemaphoreGuard guard(lock_);
  return changed_[group] ? 1 : 0;
}
