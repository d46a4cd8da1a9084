// The apply pass of the options dialog against a real settings key and a real
// download list: what each edit leaves in the registry and the list, that a
// refused pass leaves both untouched, and that restore defaults followed by
// Cancel changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>

#include "app/options/OptionsApply.h"
#include "app/settings/SettingsKey.h"
#include "downloadlist/DownloadListStore.h"
#include "foundation/StringTable.h"
#include "tests/support/ScopedConfigHome.h"
#include "tests/support/TempDir.h"

namespace {

using Snapshot = std::map<std::string, std::pair<int, std::vector<uint8_t>>>;

Snapshot RegistrySnapshot() {
  Snapshot s;
  auto key = OpenSettingsKey(false);
  if (!key) return s;
  for (const std::string& name : key->ValueNames()) {
    platform::RegValue v;
    if (key->QueryValue(name, v)) s[name] = {static_cast<int>(v.type), v.data};
  }
  return s;
}

std::string StoredText(const std::string& name) {
  auto s = RegistrySnapshot();
  auto it = s.find(name);
  if (it == s.end()) return "<missing>";
  return std::string(it->second.second.begin(), it->second.second.end());
}

uint32_t StoredNumber(const std::string& name) {
  auto s = RegistrySnapshot();
  auto it = s.find(name);
  if (it == s.end() || it->second.second.size() != 4) return 0xFFFFFFFF;
  const auto& d = it->second.second;
  return d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
}

struct World {
  zvtest::ScopedConfigHome home;
  zvtest::TempDir dir;
  CSettingsStore settings;
  CDownloadListStore store;
  uint32_t trapId = 0, exactId = 0;
  std::vector<uint32_t> maxJobs;
  int rearms = 0;
  std::vector<uint32_t> startEntries;

  World() {
    settings.ApplyDefaults();
    EXPECT_EQ(settings.Load(), 1);
    CompletionSettings c = settings.GetCompletion();
    c.DownloadDir = "/home/u/Down";
    settings.SetCompletion(c);
    EXPECT_EQ(settings.Save(), 1);
    DownloadListOptions o;
    o.folder = dir.Path() + "/data";
    o.downloadDir = "/home/u/Down/";
    o.durable = false;
    EXPECT_EQ(store.Open(false, o), 1);
    EXPECT_EQ(store.AddCategory(kCategoryRoot, trapId, "Trap", "/home/u/Downloads/Music/", 0, "ogg"), 1);
    EXPECT_EQ(store.AddCategory(kCategoryRoot, exactId, "Exact", "/home/u/Down", 0, "flac"), 1);
  }
  ~World() { store.Close(); }

  OptionsServices Services() {
    OptionsServices s;
    s.settings = &settings;
    s.store = &store;
    s.modifyMaxDownloadJob = [this](uint32_t n) { maxJobs.push_back(n); };
    s.rearmScheduler = [this] { ++rearms; };
    s.writeStartEntry = [this](uint32_t v) {
      startEntries.push_back(v);
      return 1;
    };
    return s;
  }
  CategoryRecord Category(uint32_t id) {
    CategoryRecord c;
    EXPECT_EQ(store.GetCategory(id, c), 1) << id;
    return c;
  }
  std::string Executable(const std::string& name, bool executable) {
    const std::string p = dir.Write(name, "#!/bin/sh\n");
    ::chmod(p.c_str(), executable ? 0755 : 0644);
    return p;
  }
};

size_t IndexOf(const CatcherPage& p, const std::string& ext) {
  for (size_t i = 0; i < p.extensions.size(); ++i)
    if (p.extensions[i].text == ext) return i;
  return p.extensions.size();
}

std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

TEST(OptionsApply, EditsReachTheRegistryAndTheList) {
  struct Case {
    const char* name;
    std::function<void(World&)> before;  // state before the dialog opens
    std::function<void(World&, OptionsPages&)> edit;
    std::function<void(World&, const OptionsPages&)> expect;
  };
  const Case cases[] = {
      {"StartSetting 7 shows the middle choice and is written back as 2",
       [](World& w) {
         GeneralSettings g = w.settings.GetGeneral();
         g.StartSetting = 7;
         w.settings.SetGeneral(g);
         ASSERT_EQ(w.settings.Save(), 1);
       },
       [](World&, OptionsPages& p) { EXPECT_EQ(p.startChoice, 2u); },
       [](World& w, const OptionsPages&) {
         EXPECT_EQ(StoredNumber("StartSetting"), 2u);
         EXPECT_EQ(w.settings.GetGeneral().StartSetting, 2u);
         EXPECT_EQ(w.startEntries, std::vector<uint32_t>{1});
       }},
      {"moving the download folder moves its own categories only, keeping an unapplied edit",
       nullptr,
       [](World&, OptionsPages& p) {
         p.completion.values.DownloadDir = "/srv/Files/";
         // The user typed into the shown category (Programs) and did not
         // switch away before Apply.
         ASSERT_EQ(p.categories.shown, 0u);
         p.categories.EditExtensions("exe msi appimage");
       },
       [](World& w, const OptionsPages&) {
         CategoryRecord programs = w.Category(2);
         EXPECT_EQ(programs.Dir, "/srv/Files" + ZvString(kStrFolderPrograms) + "/");
         EXPECT_EQ(Joined(programs.FileExt), "exe msi appimage");
         EXPECT_EQ(w.Category(3).Dir, "/srv/Files" + ZvString(kStrFolderMusic));
         EXPECT_EQ(w.Category(w.trapId).Dir, "/home/u/Downloads/Music/");
         EXPECT_EQ(w.Category(w.exactId).Dir, "/srv/Files");
         EXPECT_EQ(StoredText("DownloadDir"), "/srv/Files/");
       }},
      {"without the update switch the categories keep their folders",
       nullptr,
       [](World&, OptionsPages& p) {
         p.completion.values.DownloadDir = "/srv/Files";
         p.completion.values.UpdateCategoryDownloadDirectories = 0;
       },
       [](World& w, const OptionsPages&) {
         EXPECT_EQ(w.Category(3).Dir, "/home/u/Down" + ZvString(kStrFolderMusic));
         EXPECT_EQ(w.Category(w.exactId).Dir, "/home/u/Down");
         EXPECT_EQ(StoredText("DownloadDir"), "/srv/Files");
       }},
      {"an extension list edited",
       nullptr,
       [](World&, OptionsPages& p) {
         EXPECT_EQ(p.catcher.AddExtension("  ISO "), kIdsExtensionListed);
         EXPECT_EQ(p.catcher.AddExtension(" AppImage "), 1u);
         p.catcher.RemoveExtensions({IndexOf(p.catcher, "GZ"), IndexOf(p.catcher, "EXE")});
         p.catcher.extensions[IndexOf(p.catcher, "MSI")].checked = false;
       },
       [](World&, const OptionsPages&) {
         const std::string ext = " " + StoredText("Extensions") + " ";
         EXPECT_EQ(ext.find(" GZ "), std::string::npos) << ext;
         EXPECT_EQ(ext.find(" EXE "), std::string::npos) << ext;
         EXPECT_NE(ext.find(" TGZ "), std::string::npos) << ext;
         EXPECT_NE(ext.find(" ISO appimage "), std::string::npos) << ext;
         const std::string enabled = StoredText("ExtensionsEnabled") + " ";
         EXPECT_EQ(enabled.find(" MSI "), std::string::npos) << enabled;
         EXPECT_NE(enabled.find(" TGZ "), std::string::npos) << enabled;
         EXPECT_EQ(enabled.substr(enabled.size() - 10), " appimage ") << enabled;
       }},
      {"a user agent chosen from the list, and the queue size passed on",
       [](World& w) {
         ConnectionSettings c = w.settings.GetConnection();
         c.UserAgentString = "zelvo download manager 3.0 (www.zelvosoftware.example)";
         w.settings.SetConnection(c);
         ASSERT_EQ(w.settings.Save(), 1);
       },
       [](World&, OptionsPages& p) {
         EXPECT_EQ(p.connection.agentChoice, kUserAgentDefault);
         EXPECT_EQ(p.connection.values.UserAgentString, kDefaultUserAgent);
         p.connection.ChooseAgent(6);
         p.connection.values.MaxActiveInQueue = 3;
       },
       [](World& w, const OptionsPages&) {
         EXPECT_EQ(StoredText("UserAgentString"),
                   "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)");
         EXPECT_EQ(StoredNumber("MaxActiveInQueue"), 3u);
         EXPECT_EQ(w.maxJobs, std::vector<uint32_t>{3});
         EXPECT_EQ(w.rearms, 1);
       }},
      {"an executable scanner is taken with its texts trimmed",
       nullptr,
       [](World& w, OptionsPages& p) {
         p.completion.SetVirusCheck(true);
         p.completion.values.VirusExe = "  " + w.Executable("bin/scan ner", true) + " ";
         p.completion.values.VirusParam = " -q %file% ";
       },
       [](World& w, const OptionsPages& p) {
         EXPECT_EQ(p.completion.values.VirusExe, w.dir.Path() + "/bin/scan ner");
         EXPECT_EQ(StoredText("VirusExe"), w.dir.Path() + "/bin/scan ner");
         EXPECT_EQ(StoredText("VirusParam"), "-q %file%");
         EXPECT_EQ(StoredNumber("VirusCheck"), 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    if (c.before) c.before(w);
    OptionsPages pages = FillPages(w.settings, w.store);
    c.edit(w, pages);
    ApplyOutcome out = ApplyOptions(pages, w.Services());
    ASSERT_EQ(out.ok, 1) << out.message;
    EXPECT_EQ(out.saved, 1);
    c.expect(w, pages);
  }
}

// The language module's texts, marked with their ids.
struct MarkedTexts {
  MarkedTexts() {
    SetStringProvider([](uint32_t id) -> std::optional<std::string> { return "[" + std::to_string(id) + "]"; });
  }
  ~MarkedTexts() { SetStringProvider({}); }
};

TEST(OptionsApply, RefusedPassChangesNothing) {
  MarkedTexts texts;
  struct Case {
    const char* name;
    std::function<void(World&, OptionsPages&)> fault;
    uint32_t page;
    uint32_t messageId;
    const char* message;
  };
  const Case cases[] = {
      {"scanner not executable",
       [](World& w, OptionsPages& p) {
         p.completion.SetVirusCheck(true);
         p.completion.values.VirusExe = w.Executable("bin/scanner.exe", false);
       },
       kPageCompletion, kIdsVirusScannerBad, "[360]"},
      {"scanner path empty", [](World&, OptionsPages& p) { p.completion.SetVirusCheck(true); }, kPageCompletion,
       kIdsVirusScannerBad, "[360]"},
      {"scanner is a folder",
       [](World& w, OptionsPages& p) {
         p.completion.SetVirusCheck(true);
         p.completion.values.VirusExe = w.dir.Path();
       },
       kPageCompletion, kIdsVirusScannerBad, "[360]"},
      {"category extension held by another category",
       [](World&, OptionsPages& p) { p.categories.EditExtensions("exe mp3"); }, kPageCategories,
       kIdsCategoryConflict1, "[353]mp3[354][171][355]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    const Snapshot registry = RegistrySnapshot();
    const GeneralSettings general = w.settings.GetGeneral();
    const CompletionSettings completion = w.settings.GetCompletion();
    std::map<uint32_t, CategoryRecord> categories;
    for (uint32_t id : {2u, 3u, 4u, 5u, w.trapId, w.exactId}) categories[id] = w.Category(id);
    OptionsPages pages = FillPages(w.settings, w.store);
    // Edits on other pages that must not be applied half-way either.
    pages.general.ExitPrompt = 0;
    pages.completion.values.DownloadDir = "/srv/Files";
    pages.proxy.HttpProxy = "proxy.example";
    c.fault(w, pages);
    ApplyOutcome out = ApplyOptions(pages, w.Services());
    EXPECT_EQ(out.ok, 0);
    EXPECT_EQ(out.failedPage, c.page);
    EXPECT_EQ(out.messageId, c.messageId);
    EXPECT_EQ(out.message, c.message);
    EXPECT_EQ(RegistrySnapshot(), registry);
    EXPECT_EQ(w.settings.GetGeneral(), general);
    EXPECT_EQ(w.settings.GetCompletion(), completion);
    EXPECT_EQ(w.settings.GetProxy().HttpProxy, "");
    for (const auto& [id, before] : categories) {
      const CategoryRecord now = w.Category(id);
      EXPECT_EQ(now.Dir, before.Dir) << id;
      EXPECT_EQ(now.FileExt, before.FileExt) << id;
    }
    EXPECT_TRUE(w.maxJobs.empty());
    EXPECT_EQ(w.rearms, 0);
    EXPECT_TRUE(w.startEntries.empty());
  }
}

TEST(OptionsApply, RestoreDefaultsThenCancelLeavesEverythingAndApplyTakesThem) {
  World w;
  GeneralSettings g = w.settings.GetGeneral();
  g.ExitPrompt = 0;
  w.settings.SetGeneral(g);
  CatcherSettings cat = w.settings.GetCatcher();
  cat.Extensions = "ZIP";
  cat.ExtensionsEnabled = "";
  w.settings.SetCatcher(cat);
  ASSERT_EQ(w.settings.Save(), 1);
  ASSERT_EQ(w.store.UpdateCategory(3, "Tunes", "/elsewhere/tunes", 2, "mp3 "), 1);

  const Snapshot registry = RegistrySnapshot();
  OptionsPages pages = FillPages(w.settings, w.store);
  OptionsPages defaults = DefaultPages(pages);
  // The pages show the defaults...
  EXPECT_EQ(defaults.general.ExitPrompt, 1u);
  EXPECT_EQ(defaults.catcher.extensionText, kDefaultExtensions);
  for (const CatcherExtension& e : defaults.catcher.extensions) EXPECT_TRUE(e.checked) << e.text;
  EXPECT_EQ(defaults.categories.categories[1].Name, ZvString(kStrCategoryMusic));
  EXPECT_EQ(defaults.categories.categories.size(), pages.categories.categories.size());
  // ...while the live store, the registry and the list are as they were (Cancel).
  EXPECT_EQ(RegistrySnapshot(), registry);
  EXPECT_EQ(w.settings.GetGeneral().ExitPrompt, 0u);
  EXPECT_EQ(w.settings.GetCatcher().Extensions, "ZIP");
  for (uint32_t group = 0; group < kGroupCount; ++group)
    EXPECT_EQ(w.settings.IsChanged(static_cast<SettingsGroup>(group)), 0) << group;
  EXPECT_EQ(w.Category(3).Name, "Tunes");
  // A later save of any group writes the user's values, not the defaults.
  w.settings.SetGeneral(w.settings.GetGeneral());
  ASSERT_EQ(w.settings.Save(), 1);
  EXPECT_EQ(StoredNumber("ExitPrompt"), 0u);

  // Apply after restore defaults takes them, categories included.
  ApplyOutcome out = ApplyOptions(defaults, w.Services());
  ASSERT_EQ(out.ok, 1) << out.message;
  EXPECT_EQ(StoredNumber("ExitPrompt"), 1u);
  EXPECT_EQ(StoredText("Extensions"), kDefaultExtensions);
  CategoryRecord music = w.Category(3);
  EXPECT_EQ(music.Name, ZvString(kStrCategoryMusic));
  EXPECT_EQ(Joined(music.FileExt), "mp3 mid wav aif wma");
  EXPECT_EQ(w.Category(w.trapId).Name, "Trap");
}

}  // namespace
