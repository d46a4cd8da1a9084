// The built language modules: each holds exactly the text ids the program uses,
// and every translation keeps what the code relies on (placeholders, the
// "prompt\ntooltip" layout of command texts, distinct option page captions).
// Also scans the source tree so that no text id is used without being listed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <map>
#include <span>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "translations/LangModule.h"
#include "translations/Menus.h"
#include "translations/StringIds.h"

namespace fs = std::filesystem;

namespace {

const fs::path kModules = fs::path(ZV_BUILD_DIR) / "bin" / "Translations";

struct Module {
  std::string file;
  uint32_t langId = 0;
  std::map<uint32_t, std::string> texts;
};

Module LoadModule(const std::string& file) {
  Module m;
  m.file = file;
  void* h = dlopen((kModules / file).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    ADD_FAILURE() << file << ": " << dlerror();
    return m;
  }
  auto getLang = reinterpret_cast<ZvGetLangIdFn>(dlsym(h, ZV_LANG_SYM_GET_LANG_ID));
  auto lookup = reinterpret_cast<ZvLangStringFn>(dlsym(h, ZV_LANG_SYM_STRING));
  auto count = reinterpret_cast<ZvLangStringCountFn>(dlsym(h, ZV_LANG_SYM_STRING_COUNT));
  auto idAt = reinterpret_cast<ZvLangStringIdAtFn>(dlsym(h, ZV_LANG_SYM_STRING_ID_AT));
  if (!getLang || !lookup || !count || !idAt) {
    ADD_FAILURE() << file << ": a module function is missing";
    dlclose(h);
    return m;
  }
  m.langId = getLang();
  for (uint32_t i = 0; i < count(); ++i) {
    uint32_t id = idAt(i);
    const char* t = lookup(id);
    if (!t) {
      ADD_FAILURE() << file << ": listed id " << id << " has no text";
      continue;
    }
    m.texts[id] = t;
  }
  EXPECT_EQ(lookup(4000000000u), nullptr);
  dlclose(h);
  return m;
}

const std::vector<Module>& Modules() {
  static const std::vector<Module> modules = [] {
    std::vector<Module> v;
    for (auto f : {"en_US.so", "de_DE.so", "zh_CN.so", "ja_JP.so", "pt_BR.so"}) v.push_back(LoadModule(f));
    return v;
  }();
  return modules;
}

const Module& English() { return Modules()[0]; }

bool Contains(const uint32_t* begin, const uint32_t* end, uint32_t id) {
  return std::find(begin, end, id) != end;
}

// printf conversions in order ("%%" is a literal percent sign, not one).
std::vector<std::string> Conversions(const std::string& s) {
  static const std::regex conv(R"(%%|%[-+ #0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|z)?[diouxXcsfeEgGp])");
  std::vector<std::string> out;
  for (std::sregex_iterator it(s.begin(), s.end(), conv), end; it != end; ++it) {
    if (it->str() != "%%") out.push_back(it->str());
  }
  return out;
}

TEST(LanguageModules, EachModuleNamesItsLanguage) {
  std::map<std::string, uint32_t> expected{{"en_US.so", 1033}, {"de_DE.so", 1031}, {"zh_CN.so", 2052},
                                           {"ja_JP.so", 1041}, {"pt_BR.so", 1046}};
  for (const auto& m : Modules()) EXPECT_EQ(m.langId, expected[m.file]) << m.file;
}

TEST(LanguageModules, EveryModuleHoldsExactlyTheListedIds) {
  std::set<uint32_t> listed;
  for (const auto& n : zv::lang::kStringIdNames) {
    EXPECT_TRUE(listed.insert(n.id).second) << n.name << " repeats id " << n.id;
  }
  for (const auto& m : Modules()) {
    std::set<uint32_t> held;
    for (const auto& [id, t] : m.texts) held.insert(id);
    for (const auto& n : zv::lang::kStringIdNames) {
      EXPECT_TRUE(held.count(n.id)) << m.file << " lacks " << n.name << " (" << n.id << ")";
    }
    for (uint32_t id : held) EXPECT_TRUE(listed.count(id)) << m.file << " holds unlisted id " << id;
  }
}

TEST(LanguageModules, TranslationsKeepWhatTheCodeReliesOn) {
  using namespace zv::lang;
  for (const auto& m : Modules()) {
    for (const auto& n : kStringIdNames) {
      auto it = m.texts.find(n.id);
      if (it == m.texts.end()) continue;  // reported by the test above
      const std::string& text = it->second;
      const std::string& english = English().texts.at(n.id);
      std::string where = m.file + " " + n.name;
      if (!Contains(std::begin(kMayBeEmpty), std::end(kMayBeEmpty), n.id)) {
        EXPECT_FALSE(text.empty()) << where;
      }
      if (!Contains(std::begin(kDateFormats), std::end(kDateFormats), n.id)) {
        EXPECT_EQ(Conversions(text), Conversions(english)) << where << ": \"" << text << "\"";
      }
      if (std::string(n.name).rfind("ID_", 0) == 0) {
        // Command texts: "status-bar prompt\ntooltip", both parts present.
        auto nl = text.find('\n');
        if (nl == std::string::npos) {
          ADD_FAILURE() << where << " has no tooltip part";
          continue;
        }
        EXPECT_EQ(text.find('\n', nl + 1), std::string::npos) << where;
        EXPECT_GT(nl, 0u) << where;
        EXPECT_LT(nl + 1, text.size()) << where;
      }
      // Texts used as paths, addresses and file names must not change across
      // languages in their shape: same leading and trailing slash.
      bool pathLike = std::string(n.name).rfind("IDS_URL_", 0) == 0 ||
                      std::string(n.name).rfind("IDS_FOLDER_", 0) == 0 ||
                      std::string(n.name).rfind("IDS_SOUND_", 0) == 0 || n.id == IDS_DEFAULT_DOWNLOAD_DIR;
      if (pathLike && !english.empty()) {
        EXPECT_EQ(text.front() == '/', english.front() == '/') << where;
        EXPECT_EQ(text.back() == '/', english.back() == '/') << where;
      }
    }
  }
}

// The options dialog finds a page by the caption text of its tree item, so the
// captions (and the root's) must differ within one language.
TEST(LanguageModules, OptionPageCaptionsAreDistinct) {
  const uint32_t captions[] = {IDS_OPTIONS_ROOT,        IDS_OPT_PAGE_GENERAL,   IDS_OPT_PAGE_URL_CATCHER,
                               IDS_OPT_PAGE_CONNECTION, IDS_OPT_PAGE_PROXY,     IDS_OPT_PAGE_COMPLETION,
                               IDS_OPT_PAGE_CATEGORIES, IDS_OPT_PAGE_SCHEDULER, IDS_OPT_PAGE_PASSWORDS,
                               IDS_OPT_PAGE_SOUNDS,     IDS_OPT_PAGE_COLOURS};
  for (const auto& m : Modules()) {
    std::set<std::string> seen;
    for (uint32_t id : captions) EXPECT_TRUE(seen.insert(m.texts.at(id)).second) << m.file << " " << id;
  }
}

// The default category names are looked up by text to find the category a
// file-type filter stands for; they must be distinct too.
TEST(LanguageModules, DefaultCategoryNamesAreDistinct) {
  for (const auto& m : Modules()) {
    std::set<std::string> seen;
    for (uint32_t id : {IDS_CATEGORY_PROGRAMS, IDS_CATEGORY_MUSIC, IDS_CATEGORY_VIDEO, IDS_CATEGORY_PICTURES}) {
      EXPECT_TRUE(seen.insert(m.texts.at(id)).second) << m.file << " " << id;
    }
  }
}

// Menus and toolbars: balanced popups, and every caption they need is a text of
// every module (commands by their own id, popups by their title id).
TEST(LanguageModules, MenusAndToolbarsHaveTheirTexts) {
  using zv::menus::Kind;
  std::map<uint32_t, std::string> names;
  for (const auto& n : zv::lang::kStringIdNames) names[n.id] = n.name;
  auto check = [&](uint32_t resource, std::span<const zv::menus::Item> items, bool isMenu) {
    ASSERT_FALSE(items.empty()) << resource;
    int depth = 0;
    for (const auto& item : items) {
      switch (item.kind) {
        case Kind::Popup:
          ++depth;
          EXPECT_TRUE(names.count(item.id) && names[item.id].rfind("IDS_MENU_", 0) == 0)
              << resource << ": popup title " << item.id;
          break;
        case Kind::End:
          --depth;
          EXPECT_GE(depth, 0) << resource;
          break;
        case Kind::Command:
          EXPECT_TRUE(names.count(item.id) && names[item.id].rfind("ID_", 0) == 0)
              << resource << ": command " << item.id;
          if (isMenu) {
            EXPECT_GT(depth, 0) << resource << ": command outside a popup";
          }
          break;
        case Kind::Separator:
          break;
      }
    }
    EXPECT_EQ(depth, 0) << resource;
  };
  for (uint32_t id : {128u, 131u, 152u, 153u, 168u, 361u}) check(id, zv::menus::MenuItems(id), true);
  for (uint32_t id : {128u, 328u}) check(id, zv::menus::ToolbarItems(id), false);
  // The search button, whose caption follows the search kind, is control 2.
  EXPECT_EQ(zv::menus::ToolbarItems(328)[2].id, ID_SEARCH);
  // The header menu's column items go in at position 5.
  EXPECT_EQ(zv::menus::MenuItems(361).size(), 7u);
}

// Access keys of the menu bar's popups differ within each language.
TEST(LanguageModules, MenuBarAccessKeysAreDistinct) {
  for (const auto& m : Modules()) {
    std::set<char> keys;
    int depth = 0;
    for (const auto& item : zv::menus::MenuItems(zv::menus::kMainMenu)) {
      if (item.kind == zv::menus::Kind::Popup && depth++ == 0) {
        const std::string& title = m.texts.at(item.id);
        auto amp = title.find('&');
        ASSERT_NE(amp, std::string::npos) << m.file << " " << title;
        ASSERT_LT(amp + 1, title.size()) << m.file << " " << title;
        EXPECT_TRUE(keys.insert(static_cast<char>(std::tolower(title[amp + 1]))).second)
            << m.file << " repeats the access key of " << title;
      } else if (item.kind == zv::menus::Kind::End) {
        --depth;
      }
    }
  }
}

// Every text id the code uses, by name or by number, is one the modules hold.
TEST(LanguageModules, EveryIdUsedInTheSourceIsListed) {
  std::map<std::string, uint32_t> byName;
  std::set<uint32_t> ids;
  for (const auto& n : zv::lang::kStringIdNames) {
    byName[n.name] = n.id;
    ids.insert(n.id);
  }
  const std::regex named(R"(\bIDS_[A-Z0-9_]+\b)");
  // Literal ids passed to a lookup, and named text-id constants declared
  // elsewhere in the code (kStrSomething = 170, kIdsSomething = 402).
  const std::regex numbered(
      R"(\b(?:ZvString|LoadString)\(\s*([0-9]+)\s*\)|\bk(?:Str|Ids)[A-Za-z0-9_]*\s*=\s*([0-9]+))");
  const fs::path src(ZV_SOURCE_DIR);
  int filesScanned = 0;
  for (auto dir : {"app", "ui", "foundation", "recordstore", "downloadlist", "engine", "protocols",
                   "webanalysis", "scheduling", "versioncheck", "tools"}) {
    if (!fs::exists(src / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(src / dir)) {
      auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      ++filesScanned;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      std::string text = ss.str();
      for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
        EXPECT_TRUE(byName.count(it->str())) << e.path() << " uses unknown " << it->str();
      }
      for (std::sregex_iterator it(text.begin(), text.end(), numbered), end; it != end; ++it) {
        const auto& digits = (*it)[1].matched ? (*it)[1] : (*it)[2];
        uint32_t id = static_cast<uint32_t>(std::stoul(digits.str()));
        EXPECT_TRUE(ids.count(id)) << e.path() << " looks up unlisted text " << id;
      }
    }
  }
  EXPECT_GT(filesScanned, 0);
}

}  // namespace
