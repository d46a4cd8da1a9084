/*
 * Finds language modules in a folder, loads one of them and serves the program's texts from it.
 * The constructor reads the saved language and scans the folder into languages_; a later
 * LoadSavedLanguage or SelectByCommand loads a module through LoadModule, which also installs the
 * string provider. The active module, its lookup function and the current language live in state_
 * under a reader-writer lock, so lookups can run side by side while a switch waits for them. The
 * destructor withdraws the provider, closes the module and saves the language.
 */
#include "app/LanguageManager.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "foundation/RegistryValues.h"
#include "foundation/StringTable.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Zelvo Software\\ZelvoDM";
constexpr const char* kLanguageIdValue = "LanguageID";

// Links a menu command, a language id and a locale name. The lookups below report a missing row as
// 0 or an empty string, so neither id may be 0 in a row.
struct TableRow {
  uint32_t commandId;
  uint16_t langId;
  const char* locale;
};

// The languages the program offers, with their language menu commands.
constexpr TableRow kLanguageTable[] = {
    {35201, 2052, "zh_CN"},  // Chinese (Simplified, PRC)
    {35207, 1033, "en_US"},  // English (United States)
    {35211, 1031, "de_DE"},  // German (Germany)
    {35216, 1041, "ja_JP"},  // Japanese
    {35223, 1046, "pt_BR"},  // Portuguese (Brazil)
};

// Language commands that only make sense when the system itself runs in their
// language; none of them has a module of its own.
constexpr uint32_t kSystemLanguageOnly[] = {35202, 35203, 35213, 35217, 35218, 35226};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string FileNameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A module handle with its language and lookup, closed unless released.
struct OpenedModule {
  void* handle = nullptr;
  uint16_t langId = 0;
  ZvLangStringFn lookup = nullptr;

  OpenedModule() = default;
  OpenedModule(const OpenedModule&) = delete;
  OpenedModule& operator=(const OpenedModule&) = delete;
  ~OpenedModule() {
    if (handle) dlclose(handle);
  }
  // Hands the handle to the caller, who must then close it; the destructor finds null and does
  // nothing.
  void* Release() {
    void* h = handle;
    handle = nullptr;
    return h;
  }
};

// Opens a file as a language module. RTLD_LOCAL keeps the modules' identical
// symbol names apart; RTLD_NOW makes a broken module fail here, not later.
bool OpenModule(const std::string& path, OpenedModule& out) {
  out.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!out.handle) return false;
  auto getLangId = reinterpret_cast<ZvGetLangIdFn>(dlsym(out.handle, ZV_LANG_SYM_GET_LANG_ID));
  // The open handle stays in out, whose destructor closes it, so failing here leaks nothing.
  if (!getLangId) return false;
  out.langId = static_cast<uint16_t>(getLangId() & 0xFFFF);
  // May be null and still count as opened: Scan lists such a module, while LoadModule refuses it.
  out.lookup = reinterpret_cast<ZvLangStringFn>(dlsym(out.handle, ZV_LANG_SYM_STRING));
  return true;
}

}  // namespace

CLanguageManger::CLanguageManger(std::string translationsDir, platform::RegKey* settingsKey)
    : dir_(translationsDir.empty() ? DefaultTranslationsDir() : std::move(translationsDir)),
      key_(settingsKey) {
  // Without a key from the caller the manager opens its own and keeps it in ownedKey_. Opening can
  // fail, so key_ may stay null and each use tests it.
  if (!key_) {
    ownedKey_ = platform::RegKey::Open(platform::RegRoot::CurrentUser, kSettingsKey, true);
    key_ = ownedKey_.get();
  }
  // Preset, so the default language holds when there is no key to read from.
  uint32_t saved = kDefaultLanguage;
  if (key_) ReadNumber(*key_, kLanguageIdValue, saved, kDefaultLanguage);
  // A stored 0 is what an older installer left behind: treat it as English.
  state_->current = saved == 0 ? kDefaultLanguage : static_cast<uint16_t>(saved & 0xFFFF);
  Scan();
}

CLanguageManger::~CLanguageManger() {
  // The provider goes first, so that new lookups stop coming before the module is closed. The
  // exclusive lock then waits for lookups still running, and one that arrives later finds no
  // lookup function and gets no text.
  SetStringProvider({});
  uint16_t language;
  {
    std::unique_lock lock(state_->lock);
    state_->UnloadLocked();
    language = state_->current;
  }
  // The language is saved only here, at the end of the manager's life, and from a copy, so the
  // lock is not held during the write.
  if (key_) WriteNumber(*key_, kLanguageIdValue, language);
}

std::string CLanguageManger::DefaultTranslationsDir() {
  std::vector<char> buf(4096);
  // readlink does not terminate the buffer, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "Translations";
  std::string exe(buf.data(), static_cast<size_t>(n));
  auto slash = exe.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/Translations";
}

int CLanguageManger::Scan() {
  languages_.clear();
  DIR* d = opendir(dir_.c_str());
  if (!d) return 1;  // no folder: simply no languages
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || !EndsWith(name, ".so")) continue;
    names.push_back(std::move(name));
  }
  closedir(d);
  // Directory order is arbitrary on Linux; name order makes "the later module
  // wins" the same on every machine.
  std::sort(names.begin(), names.end());

  for (const auto& name : names) {
    std::string path = dir_ + "/" + name;
    // stat follows symbolic links, so a link to a regular file counts as a module, while a folder
    // named like one is skipped.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Lives for one round only: the module is opened to learn its language and closed again, and
    // just its path is kept.
    OpenedModule m;
    if (!OpenModule(path, m) || m.langId == 0) continue;
    // A second module for the same language replaces the first. A language outside the table is
    // stored with command 0.
    languages_[m.langId] = Entry{CommandIdOf(m.langId), path};
  }
  return 1;
}

int CLanguageManger::LoadSavedLanguage() {
  // Order of preference, repeats included. A saved 1031 tries 1031, then the default, then the
  // table from 2052 on; a repeated id merely fails again. If a fallback loads, it becomes the
  // current language and is the one saved at the end.
  std::vector<uint16_t> candidates;
  // A saved language outside the table maps to LANGID 0 and has no module.
  uint16_t saved = LangIdOf(CommandIdOf(CurrentLanguage()));
  if (saved != 0) candidates.push_back(saved);
  candidates.push_back(kDefaultLanguage);
  for (const auto& row : kLanguageTable) candidates.push_back(row.langId);
  for (uint16_t lang : candidates) {
    auto it = languages_.find(lang);
    if (it != languages_.end() && LoadModule(it->second.path)) return 1;
  }
  return 0;
}

int CLanguageManger::LoadModule(const std::string& path) {
  OpenedModule m;
  // The new module is opened and checked before the old one is touched, so a failure leaves the
  // current language working. Choosing the loaded file again also works, because dlopen counts its
  // references.
  if (!OpenModule(path, m) || m.langId == 0 || !m.lookup) return 0;
  {
    // Unload and replacement happen under one exclusive lock, so no lookup sees a half-switched
    // state. The block ends before the provider is set, since the provider's own calls take this
    // lock.
    std::unique_lock lock(state_->lock);
    state_->UnloadLocked();
    state_->lookup = m.lookup;
    state_->current = m.langId;
    // Without the release, m would close the module on return and leave lookup pointing into
    // unloaded code.
    state_->module = m.Release();
  }
  // Every part of the program now reads its texts from this module.
  SetStringProvider([state = state_](uint32_t id) { return state->Text(id); });
  return 1;
}

// The caller must hold the lock exclusively. The current language is left as it is, which lets the
// destructor still read it afterwards.
void CLanguageManger::ModuleState::UnloadLocked() {
  if (module) dlclose(module);
  module = nullptr;
  lookup = nullptr;
}

std::optional<std::string> CLanguageManger::ModuleState::Text(uint32_t id) const {
  std::shared_lock guard(lock);
  if (!lookup) return std::nullopt;
  const char* text = lookup(id);
  if (!text) return std::nullopt;
  // Copied while the shared lock is held: the characters may lie inside the module and would
  // vanish when it is closed.
  return std::string(text);
}

int CLanguageManger::SelectByCommand(uint32_t commandId) {
  uint16_t lang = LangIdOf(commandId);
  if (lang == 0) return 0;
  auto it = languages_.find(lang);
  if (it == languages_.end()) return 0;
  return LoadModule(it->second.path);
}

std::optional<std::string> CLanguageManger::LoadString(uint32_t id) const { return state_->Text(id); }

std::string CLanguageManger::LanguageName(uint16_t langId) const {
  uint32_t cmd = CommandIdOf(langId);
  if (cmd == 0) return {};
  // The name comes from the loaded module, so it is empty when no module is loaded or that module
  // lacks the string.
  return LoadString(cmd + kLanguageNameOffset).value_or(std::string());
}

std::string CLanguageManger::MenuCaption(uint32_t commandId) const {
  uint16_t lang = LangIdOf(commandId);
  auto it = languages_.find(lang);
  if (lang == 0 || it == languages_.end()) return {};
  std::string name = LanguageName(lang);
  if (!name.empty()) return name;
  char prefix[64];
  // For language 1031 in a file x.so the caption becomes "(dll 1031 corrupt or missing) x.so", so
  // the entry stays recognisable without a name.
  std::snprintf(prefix, sizeof prefix, "(dll %d corrupt or missing) ", static_cast<int>(lang));
  return prefix + FileNameOf(it->second.path);
}

std::vector<uint32_t> CLanguageManger::MenuCommands() const {
  std::vector<uint32_t> commands;
  for (const auto& [lang, entry] : languages_) {
    // Leaves out languages without a menu command of their own.
    if (entry.commandId >= kFirstLanguageCommand && entry.commandId <= kLastLanguageCommand) {
      commands.push_back(entry.commandId);
    }
  }
  // Command order is not language id order: 1031 has command 35211, but 2052 has 35201.
  std::sort(commands.begin(), commands.end());
  return commands;
}

CLanguageManger::MenuState CLanguageManger::LanguageMenuState(uint32_t commandId,
                                                              uint16_t systemDefaultLanguage) const {
  MenuState state;
  if (commandId == 35200 || commandId == 35214) return state;
  uint16_t lang = LangIdOf(commandId);
  if (std::find(std::begin(kSystemLanguageOnly), std::end(kSystemLanguageOnly), commandId) !=
          std::end(kSystemLanguageOnly) &&
      lang != systemDefaultLanguage) {
    return state;
  }
  // Enabled means the scan found a module for the language; it is not opened again here, so
  // loading it may still fail.
  if (lang != 0 && languages_.count(lang)) {
    state.enabled = true;
    state.checked = lang == CurrentLanguage();
  }
  return state;
}

bool CLanguageManger::IsRightToLeft() const { return IsRightToLeftLanguage(CurrentLanguage()); }

// Until a module has been loaded this is the saved or default id, so it does not prove that texts
// are available; ModuleLoaded tells that.
uint16_t CLanguageManger::CurrentLanguage() const {
  std::shared_lock lock(state_->lock);
  return state_->current;
}

bool CLanguageManger::ModuleLoaded() const {
  std::shared_lock lock(state_->lock);
  return state_->module != nullptr;
}

uint32_t CLanguageManger::CommandIdOf(uint16_t langId) {
  for (const auto& row : kLanguageTable) {
    if (row.langId == langId) return row.commandId;
  }
  return 0;
}

uint16_t CLanguageManger::LangIdOf(uint32_t commandId) {
  for (const auto& row : kLanguageTable) {
    if (row.commandId == commandId) return row.langId;
  }
  return 0;
}

bool CLanguageManger::IsRightToLeftLanguage(uint16_t langId) {
  return langId == 1025 || langId == 1037;
}

// An empty result means the language is not in the table, even if a module for it was found.
std::string CLanguageManger::LocaleName(uint16_t langId) {
  for (const auto& row : kLanguageTable) {
    if (row.langId == langId) return row.locale;
  }
  return {};
}
