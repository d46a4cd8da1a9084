// The language manager against real language modules copied into temporary
// "Translations" folders, with an in-memory settings key.
#include "app/LanguageManager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "translations/StringIds.h"
#include "foundation/StringTable.h"

namespace fs = std::filesystem;
using platform::RegValue;

namespace {

const fs::path kBuiltModules = fs::path(ZV_BUILD_DIR) / "bin" / "Translations";

// Settings key kept in memory: what the manager reads and writes is visible to
// the test without touching any registry database.
class MemoryKey : public platform::RegKey {
 public:
  // A missing name returns 0 and leaves the output as it was, so a caller can tell "not stored"
  // from a stored zero.
  int QueryValue(const std::string& name, RegValue& out) override {
    auto it = values_.find(name);
    if (it == values_.end()) return 0;
    out = it->second;
    return 1;
  }
  int SetValue(const std::string& name, const RegValue& value) override {
    values_[name] = value;
    return 1;
  }
  int DeleteValue(const std::string& name) override { return values_.erase(name) ? 1 : 0; }
  std::vector<std::string> ValueNames() override {
    std::vector<std::string> names;
    for (auto& [n, v] : values_) names.push_back(n);
    return names;
  }
  std::vector<std::string> SubKeyNames() override { return {}; }
  platform::RegRoot Root() const override { return platform::RegRoot::CurrentUser; }
  const std::string& Path() const override { return path_; }

  void SetNumber(const std::string& name, uint32_t n) { values_[name] = RegValue::FromNumber(n); }
  // Gives nothing unless the value is exactly four bytes, then joins them low byte first: 09 04 00
  // 00 is 9 + 4 * 256 = 1033.
  std::optional<uint32_t> Number(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end() || it->second.data.size() != 4) return std::nullopt;
    const auto& d = it->second.data;
    return d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
  }

 private:
  std::map<std::string, RegValue> values_;
  std::string path_ = "Software\\Zelvo Software\\ZelvoDM";
};

// Every test gets its own empty module folder and its own settings key, so a language saved by one
// test cannot steer the next.
class LanguageManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/zv-lang-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ / "Translations";
    fs::create_directory(dir_);
    ASSERT_TRUE(fs::exists(kBuiltModules / "en_US.so")) << "language modules not built";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Puts a built module into the test folder under the given file name.
  void Install(const std::string& module, const std::string& as) {
    // Only the file name is free here. The language the manager records comes from the module
    // itself, so a German module counts as 1031 under whatever .so name it is given.
    fs::copy_file(kBuiltModules / module, dir_ / as, fs::copy_options::overwrite_existing);
  }
  void InstallAll() {
    for (auto m : {"en_US.so", "de_DE.so", "zh_CN.so", "ja_JP.so", "pt_BR.so"}) Install(m, m);
  }

  fs::path root_, dir_;
  // The managers are locals of the test bodies and write to this key when they end. As a fixture
  // member it outlives them and can still be read afterwards.
  MemoryKey key_;
};

TEST_F(LanguageManagerTest, NoTranslationsFolderFindsNothingAndLoadsNothing) {
  {
    CLanguageManger mgr((root_ / "missing").string(), &key_);
    EXPECT_TRUE(mgr.Languages().empty());
    EXPECT_TRUE(mgr.MenuCommands().empty());
    EXPECT_EQ(mgr.LoadSavedLanguage(), 0);
    EXPECT_FALSE(mgr.ModuleLoaded());
    EXPECT_FALSE(mgr.LoadString(IDS_CONFIRM_EXIT).has_value());
    EXPECT_EQ(mgr.LanguageName(1033), "");
    EXPECT_EQ(mgr.MenuCaption(35207), "");
    // Matching the system language is not enough to enable an entry; without a module for 1033 it
    // stays off.
    EXPECT_FALSE(mgr.LanguageMenuState(35207, 1033).enabled);
  }
  // The default language was written on the first read and again at the end.
  EXPECT_EQ(key_.Number("LanguageID"), 1033u);
}

TEST_F(LanguageManagerTest, ScanRecordsEveryLanguageAndSkipsWhatIsNotAModule) {
  InstallAll();
  // This file and the folder below have the right extension, so they get past a check of the name
  // and must be dropped for what they are.
  std::ofstream(dir_ / "broken.so") << "not a shared object";
  fs::create_directory(dir_ / "folder.so");
  Install("de_DE.so", "german.so.bak");  // wrong extension: not looked at

  CLanguageManger mgr(dir_.string(), &key_);
  std::map<uint16_t, uint32_t> found;
  for (const auto& [lang, entry] : mgr.Languages()) {
    found[lang] = entry.commandId;
    EXPECT_EQ(fs::path(entry.path).parent_path(), dir_);
  }
  std::map<uint16_t, uint32_t> expected{
      {2052, 35201}, {1033, 35207}, {1031, 35211}, {1041, 35216}, {1046, 35223}};
  EXPECT_EQ(found, expected);
  // The list is in order of command id, not of language id: by language, 1031 would come first and
  // put 35211 at the front.
  EXPECT_EQ(mgr.MenuCommands(), (std::vector<uint32_t>{35201, 35207, 35211, 35216, 35223}));
  EXPECT_EQ(mgr.Languages().at(1031).path, (dir_ / "de_DE.so").string());
}

TEST_F(LanguageManagerTest, TwoModulesOfOneLanguageTheLaterInTheListingWins) {
  Install("de_DE.so", "a_first.so");
  Install("de_DE.so", "b_second.so");
  Install("en_US.so", "c_english.so");
  CLanguageManger mgr(dir_.string(), &key_);
  // Three files but two languages: entries are kept per language, so the second German module
  // replaces the path of the first instead of adding an entry.
  ASSERT_EQ(mgr.Languages().size(), 2u);
  EXPECT_EQ(fs::path(mgr.Languages().at(1031).path).filename(), "b_second.so");
}

TEST_F(LanguageManagerTest, StoredLanguageZeroMeansEnglish) {
  InstallAll();
  key_.SetNumber("LanguageID", 0);
  CLanguageManger mgr(dir_.string(), &key_);
  // The stored 0 already counts as 1033 before any module is loaded.
  EXPECT_EQ(mgr.CurrentLanguage(), 1033);
  ASSERT_EQ(mgr.LoadSavedLanguage(), 1);
  EXPECT_EQ(mgr.CurrentLanguage(), 1033);
  EXPECT_EQ(mgr.LoadString(IDS_COL_FILE_NAME), "File Name");
}

TEST_F(LanguageManagerTest, SavedLanguageIsLoadedAndWrittenBackAtTheEnd) {
  InstallAll();
  key_.SetNumber("LanguageID", 1031);
  {
    CLanguageManger mgr(dir_.string(), &key_);
    ASSERT_EQ(mgr.LoadSavedLanguage(), 1);
    EXPECT_EQ(mgr.CurrentLanguage(), 1031);
    EXPECT_EQ(mgr.LoadString(IDS_COL_FILE_NAME), "Dateiname");
    // Language names are texts of the loaded module, so English is named in German here.
    EXPECT_EQ(mgr.LanguageName(1033), "Englisch (English)");
    ASSERT_EQ(mgr.SelectByCommand(35216), 1);  // Japanese
    key_.SetNumber("LanguageID", 7);           // the end overwrites whatever is there
  }
  // The manager has ended with the block above. It wrote the language in use at that moment,
  // Japanese, and neither the 1031 it started with nor the 7 put there behind its back.
  EXPECT_EQ(key_.Number("LanguageID"), 1041u);
}

TEST_F(LanguageManagerTest, SavedLanguageWithoutModuleFallsBackToEnglishThenAnyModule) {
  Install("en_US.so", "en_US.so");
  Install("ja_JP.so", "ja_JP.so");
  key_.SetNumber("LanguageID", 1036);  // not in the table
  {
    CLanguageManger mgr(dir_.string(), &key_);
    ASSERT_EQ(mgr.LoadSavedLanguage(), 1);
    // Japanese is installed too, so this shows that English is preferred over other modules when
    // the saved language cannot be had.
    EXPECT_EQ(mgr.CurrentLanguage(), 1033);
  }
  fs::remove(dir_ / "en_US.so");
  // This must follow the end of the first manager, which writes its own language, 1033, to the key
  // and would overwrite a value set earlier.
  key_.SetNumber("LanguageID", 1031);  // German, whose module is not there
  // A new manager is needed because the folder is scanned on construction. It finds only the
  // Japanese module, so both 1031 and the English fallback fail and 1041 is left.
  CLanguageManger mgr(dir_.string(), &key_);
  ASSERT_EQ(mgr.LoadSavedLanguage(), 1);
  EXPECT_EQ(mgr.CurrentLanguage(), 1041);
}

TEST_F(LanguageManagerTest, SwitchingChangesTextsAndAFailedSwitchChangesNothing) {
  Install("en_US.so", "en_US.so");
  Install("de_DE.so", "de_DE.so");
  CLanguageManger mgr(dir_.string(), &key_);
  ASSERT_EQ(mgr.LoadSavedLanguage(), 1);
  EXPECT_EQ(mgr.LoadString(IDS_NODE_ALL), "All Downloads");

  ASSERT_EQ(mgr.SelectByCommand(35211), 1);
  EXPECT_EQ(mgr.CurrentLanguage(), 1031);
  EXPECT_EQ(mgr.LoadString(IDS_NODE_ALL), "Alle Downloads");
  EXPECT_EQ(CLanguageManger::LocaleName(mgr.CurrentLanguage()), "de_DE");

  // Not in the table, in the table without a module, a file that is no module.
  EXPECT_EQ(mgr.SelectByCommand(35202), 0);
  EXPECT_EQ(mgr.SelectByCommand(35216), 0);
  std::ofstream(dir_ / "broken.so") << "garbage";
  // The file was made after the scan, so it is handed over by path. A failed load must leave the
  // German module in place, which the checks below confirm.
  EXPECT_EQ(mgr.LoadModule((dir_ / "broken.so").string()), 0);
  EXPECT_EQ(mgr.LoadModule((dir_ / "none.so").string()), 0);
  EXPECT_EQ(mgr.CurrentLanguage(), 1031);
  EXPECT_EQ(mgr.LoadString(IDS_NODE_ALL), "Alle Downloads");
  // An unknown id gives no value at all, which callers can tell apart from a text that is empty.
  EXPECT_FALSE(mgr.LoadString(999999).has_value());
}

TEST_F(LanguageManagerTest, LanguageMenuStates) {
  Install("en_US.so", "en_US.so");
  Install("de_DE.so", "de_DE.so");
  CLanguageManger mgr(dir_.string(), &key_);
  // A language can be chosen without loading the saved one first.
  ASSERT_EQ(mgr.SelectByCommand(35211), 1);
  struct Case {
    uint32_t command;
    uint16_t systemLanguage;
    bool enabled, checked;
  } cases[] = {
      {35200, 1033, false, false},  // placeholder, always off
      {35214, 1031, false, false},
      {35202, 1033, false, false},  // system-language-only entries without a module
      {35226, 0, false, false},
      {35211, 1033, true, true},    // German: module, current
      {35207, 1033, true, false},   // English: module, not current
      {35216, 1041, false, false},  // Japanese: no module here
      {35231, 1033, false, false},
  };
  for (const auto& c : cases) {
    // The system language passed in does not decide the result for entries with a module: German
    // is enabled and checked although the system language is 1033.
    auto s = mgr.LanguageMenuState(c.command, c.systemLanguage);
    EXPECT_EQ(s.enabled, c.enabled) << c.command;
    EXPECT_EQ(s.checked, c.checked) << c.command;
  }
  EXPECT_EQ(mgr.MenuCaption(35207), "Englisch (English)");
  // No Japanese module is installed, so the entry has no caption, in line with its disabled state
  // in the table.
  EXPECT_EQ(mgr.MenuCaption(35216), "");
}

TEST_F(LanguageManagerTest, LanguageTableAndReadingDirection) {
  struct Row {
    uint32_t command;
    uint16_t lang;
  } rows[] = {{35201, 2052}, {35207, 1033}, {35211, 1031}, {35216, 1041}, {35223, 1046}};
  for (const auto& r : rows) {
    EXPECT_EQ(CLanguageManger::CommandIdOf(r.lang), r.command);
    EXPECT_EQ(CLanguageManger::LangIdOf(r.command), r.lang);
  }
  // Zero stands for "not in the table" in both directions. 35202 is a menu command but has no
  // language in this table.
  EXPECT_EQ(CLanguageManger::CommandIdOf(1036), 0u);
  EXPECT_EQ(CLanguageManger::LangIdOf(35202), 0);
  EXPECT_TRUE(CLanguageManger::IsRightToLeftLanguage(1025));
  EXPECT_TRUE(CLanguageManger::IsRightToLeftLanguage(1037));
  EXPECT_FALSE(CLanguageManger::IsRightToLeftLanguage(1033));
  EXPECT_FALSE(CLanguageManger::IsRightToLeftLanguage(0));
}

TEST_F(LanguageManagerTest, DefaultFolderIsBesideTheRunningProgram) {
  // The link names the running binary whatever the working directory is, so the expected folder
  // does not depend on where the test is started.
  fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(CLanguageManger::DefaultTranslationsDir(), (exe.parent_path() / "Translations").string());
}

// A loaded module answers every ZvString lookup of the program; once the manager
// is gone the built-in texts answer again.
TEST_F(LanguageManagerTest, LoadedModuleIsTheProgramsTextSource) {
  Install("de_DE.so", "de_DE.so");
  key_.SetNumber("LanguageID", 1031);
  {
    CLanguageManger mgr(dir_.string(), &key_);
    ASSERT_EQ(mgr.LoadSavedLanguage(), 1);
    EXPECT_EQ(ZvString(IDS_NODE_ALL), "Alle Downloads");
    EXPECT_EQ(ZvString(IDS_CATEGORY_MUSIC), "Musik");
  }
  // This id has no built-in text, so it falls back to an empty string, while the music category
  // has one. The threaded test below relies on this when it accepts empty texts.
  EXPECT_EQ(ZvString(IDS_NODE_ALL), "");
  EXPECT_EQ(ZvString(IDS_CATEGORY_MUSIC), "Music");
}

// Readers on other threads copy texts while the interface thread switches
// languages and finally ends the manager; neither may unload a module under a
// reader, whether it asks the manager or the program-wide ZvString.
TEST_F(LanguageManagerTest, TextsStayValidWhileLanguagesSwitchAndTheManagerEnds) {
  Install("en_US.so", "en_US.so");
  Install("de_DE.so", "de_DE.so");
  // Held by pointer so that the manager can be ended in the middle of the test, while other
  // threads are still looking up texts.
  auto mgr = std::make_unique<CLanguageManger>(dir_.string(), &key_);
  ASSERT_EQ(mgr->LoadSavedLanguage(), 1);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread managerReader([&] {
    while (!stop.load()) {
      auto t = mgr->LoadString(IDS_NODE_ALL);
      // A module is loaded before this thread starts and each switch goes from one module to
      // another, so a missing or empty text is an error at any moment.
      if (!t || (*t != "All Downloads" && *t != "Alle Downloads")) bad++;
    }
  });
  std::thread programReader([&] {
    while (!stop.load()) {
      std::string t = ZvString(IDS_NODE_ALL);
      // Unlike the manager's own lookup, this one may turn empty, because the built-in text takes
      // over once the manager is gone.
      if (t != "All Downloads" && t != "Alle Downloads" && !t.empty()) bad++;
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Even passes choose German and odd ones English. The test starts in English, so every pass,
    // the first included, really changes the module.
    ASSERT_EQ(mgr->SelectByCommand(i % 2 ? 35207 : 35211), 1);
  }
  stop = true;
  // This thread calls through the manager pointer, so it has to be finished before the manager is
  // destroyed.
  managerReader.join();
  // The program-wide lookup goes on while the manager ends.
  stop = false;
  // The program reader watches the same flag and may have ended when it was set, so a fresh reader
  // is started to meet the manager's end.
  std::thread lateReader([&] {
    while (!stop.load()) {
      std::string t = ZvString(IDS_NODE_ALL);
      if (t != "All Downloads" && t != "Alle Downloads" && !t.empty()) bad++;
    }
  });
  mgr.reset();
  stop = true;
  lateReader.join();
  programReader.join();
  // Read only after all readers are joined, so no late count can be missed.
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(ZvString(IDS_NODE_ALL), "");
}

}  // namespace
