// The settings store: every preference of ZelvoDM in memory, grouped as the
// options pages group them, loaded from and saved to the settings key
// (SettingsKey.h). Every thread reads and writes whole groups by copy under the
// store's lock; a group that was set is marked changed, and a save writes only
// the changed groups, so values another program (the launcher, the tool band)
// wrote meanwhile in other groups are not overwritten.
//
// Thread safety: the lock is held only while a group is copied, and for the
// whole pass over the registry in Load and Save. It is not re-entrant.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/settings/SettingsGroups.h"
#include "foundation/Semaphore.h"

// Looks up a text of the language module by its string resource id.
enum class CipherKeyHome;  // Cipher.h

using ResourceTextFn = std::function<std::string(uint32_t id)>;

// The string resources the defaults use, and the English texts used when no
// language module is at hand. The download folder text (402) is taken under
// the user's home folder unless it is an absolute path.
enum : uint32_t {
  kIdsDefaultDownloadDir = 402,
  kIdsSoundFolder = 407,
  kIdsSoundCompleted = 408,
  kIdsSoundFailed = 409,
  kIdsSoundStarted = 410,
  kIdsSoundAdded = 411,
};
std::string DefaultResourceText(uint32_t id);

enum SettingsGroup : uint32_t {
  kGroupGeneral = 0,
  kGroupConnection,
  kGroupCatcher,
  kGroupProxy,
  kGroupColours,
  kGroupSounds,
  kGroupCompletion,
  kGroupScheduler,
  kGroupPasswords,
  kGroupCount
};

class CSettingsStore {
 public:
  // Holds the fixed defaults; ApplyDefaults adds those that need the
  // installation folder and the language module.
  CSettingsStore();
  CSettingsStore(const CSettingsStore&) = delete;
  CSettingsStore& operator=(const CSettingsStore&) = delete;

  // Puts every group to its defaults (changed flags untouched). The sound
  // files default to Install_Dir (without trailing slashes) + text 407 + text
  // 408..411, or to empty texts when Install_Dir cannot be read. An empty text
  // function uses DefaultResourceText.
  void ApplyDefaults(const ResourceTextFn& text = {});

  // Reads every value of every group, each with the store's current value as
  // its default, so that a missing or unreadable value keeps the store's value
  // and is written to the key. Creates the key. 1, or 0 when the key could not
  // be opened (the store keeps its values).
  int Load();

  // Writes the groups whose changed flag is set, each in its table's order
  // (an empty password deletes its value), then clears the flags. 1 on
  // success; 0 when the key could not be opened or a value could not be
  // written, in which case the flags stay set so that the next save retries.
  // Saving the passwords group also saves the proxy group, whose passwords are
  // enciphered with the key it holds.
  int Save();

  GeneralSettings GetGeneral();
  void SetGeneral(const GeneralSettings& g);
  ConnectionSettings GetConnection();
  void SetConnection(const ConnectionSettings& g);
  CatcherSettings GetCatcher();
  void SetCatcher(const CatcherSettings& g);
  ProxySettings GetProxy();
  void SetProxy(const ProxySettings& g);
  ColourSettings GetColours();
  void SetColours(const ColourSettings& g);
  SoundSettings GetSounds();
  void SetSounds(const SoundSettings& g);
  CompletionSettings GetCompletion();
  void SetCompletion(const CompletionSettings& g);
  SchedulerSettings GetScheduler();
  void SetScheduler(const SchedulerSettings& g);
  PasswordSettings GetPasswords();
  void SetPasswords(const PasswordSettings& g);

  // RetryCount and RetryForever of the connection group, for a download record.
  void GetRetrySettings(uint32_t& retryCount, uint32_t& retryForever);

  // 1 when the group was set since the last successful save.
  int IsChanged(SettingsGroup group);

 private:
  template <typename G>
  G Get(const G& g);
  template <typename G>
  void Set(G& dst, const G& src, SettingsGroup group);

  Semaphore lock_;
  bool changed_[kGroupCount] = {};
  GeneralSettings general_;
  ConnectionSettings connection_;
  CatcherSettings catcher_;
  ProxySettings proxy_;
  ColourSettings colours_;
  SoundSettings sounds_;
  CompletionSettings completion_;
  SchedulerSettings scheduler_;
  PasswordSettings passwords_;
  // Where the passwords key was found (Cipher.h), once a load or save looked.
  CipherKeyHome keyHome_{};
  bool keyFound_ = false;
};
