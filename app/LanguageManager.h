// The language manager: finds the language modules in the "Translations" folder
// next to the program, knows which language each one carries, loads the chosen
// one and switches to another on request. Every user-visible text of ZelvoDM is
// looked up by id in the loaded module (translations/StringIds.h).
//
// Modules are shared objects ("*.so") with the plain C interface of
// translations/LangModule.h; a module's language is what its exported GetLangID
// returns. Only one module is loaded at a time.
//
// Threads: the user-interface thread creates, switches and destroys the manager;
// texts may be looked up from any thread. A lookup copies the text out under a
// shared lock, so a language switch never frees a text another thread is reading.
// While a module is loaded the manager is also the program-wide text source
// behind ZvString (foundation/StringTable.h); that source holds the module state
// by shared ownership, so a lookup racing with the manager's end stays safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "translations/LangModule.h"

class CLanguageManger {
 public:
  struct Entry {
    uint32_t commandId = 0;  // language menu command, 0 when not in the table
    std::string path;        // full path of the module file
  };

  // State of one language command (35200-35231) in the language menu.
  struct MenuState {
    bool enabled = false;
    bool checked = false;
  };

  static constexpr uint16_t kDefaultLanguage = 1033;
  static constexpr uint32_t kFirstLanguageCommand = 35200;
  static constexpr uint32_t kLastLanguageCommand = 35231;
  static constexpr uint32_t kLanguageNameOffset = 1000;

  // Reads the saved language ("LanguageID"; missing or 0 means 1033) and scans
  // the modules. translationsDir empty: the "Translations" folder next to the
  // running program. settingsKey null: the settings key of the current user is
  // opened here; otherwise the given key is used and must outlive the manager.
  explicit CLanguageManger(std::string translationsDir = {},
                           platform::RegKey* settingsKey = nullptr);
  // Unloads the module and writes the current language to "LanguageID".
  ~CLanguageManger();

  CLanguageManger(const CLanguageManger&) = delete;
  CLanguageManger& operator=(const CLanguageManger&) = delete;

  // Records LANGID -> module for every "*.so" file of the folder that loads and
  // names a language other than 0. Files are visited in name order and a later
  // module of the same language replaces an earlier one. Always 1.
  int Scan();

  // At start: loads the module of the saved language. When that language has no
  // loadable module, English and then any other recorded language (in command
  // order) are tried, so the program never comes up without texts while a usable
  // module exists. 1 when a module was loaded.
  int LoadSavedLanguage();

  // Loads the module at path in place of the current one; the current language
  // becomes the module's own. 1 when it loaded. The new module is opened before
  // the old one is let go, so a module that does not load (or names no language,
  // or lacks the text lookup) leaves the current module and language as they were.
  int LoadModule(const std::string& path);

  // The language chosen in the language menu: 1 when its module loaded; on 0
  // nothing has changed.
  int SelectByCommand(uint32_t commandId);

  // A text of the loaded module; nothing when no module is loaded or it lacks
  // the id. Safe from any thread.
  std::optional<std::string> LoadString(uint32_t id) const;

  // The display name of a language of the table, from the loaded module; empty
  // for a language outside the table or a module without the name.
  std::string LanguageName(uint16_t langId) const;

  // Caption of a language menu item: the language's name, or, when the loaded
  // module has none, "(dll %d corrupt or missing) " with the LANGID followed by
  // the module's file name. Empty when no module is recorded for the command.
  std::string MenuCaption(uint32_t commandId) const;

  // The language commands to list in the language menu and toolbar: one per
  // recorded module, in command order (35200 to 35231). Empty when no module was
  // found, so the menu keeps only its placeholder.
  std::vector<uint32_t> MenuCommands() const;

  // Enabled/checked state of a language command for the menu and toolbar.
  MenuState LanguageMenuState(uint32_t commandId, uint16_t systemDefaultLanguage) const;

  // True while the current language is written right to left (1025, 1037).
  bool IsRightToLeft() const;

  uint16_t CurrentLanguage() const;
  bool ModuleLoaded() const;
  const std::string& TranslationsDir() const { return dir_; }
  // Languages found by the last scan.
  const std::map<uint16_t, Entry>& Languages() const { return languages_; }

  // The fixed language table.
  static uint32_t CommandIdOf(uint16_t langId);
  static uint16_t LangIdOf(uint32_t commandId);
  static bool IsRightToLeftLanguage(uint16_t langId);
  // POSIX locale name for a language of the table ("de_DE"), empty otherwise;
  // the interface sets its locale from it after a switch.
  static std::string LocaleName(uint16_t langId);
  // The "Translations" folder beside the running program's file.
  static std::string DefaultTranslationsDir();

 private:
  // The loaded module, shared with the program-wide text source.
  struct ModuleState {
    mutable std::shared_mutex lock;  // guards the members below
    void* module = nullptr;
    ZvLangStringFn lookup = nullptr;
    uint16_t current = kDefaultLanguage;

    std::optional<std::string> Text(uint32_t id) const;
    void UnloadLocked();
  };

  std::string dir_;
  platform::RegKey* key_ = nullptr;
  std::unique_ptr<platform::RegKey> ownedKey_;
  std::map<uint16_t, Entry> languages_;
  std::shared_ptr<ModuleState> state_ = std::make_shared<ModuleState>();
};
