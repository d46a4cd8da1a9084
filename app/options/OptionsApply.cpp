/*
 * Carries settings and categories between the stores and the options pages, and builds a set of
 * pages holding the defaults. Applying has two phases: the checks, which may refuse and name the
 * page to show, and then the writing, group by group, with the services called after the group
 * they depend on. Groups that the pages show only in part start from the stored or filled values,
 * so the other fields survive.
 */
#include "app/options/OptionsApply.h"

#include "app/settings/StartEntry.h"
#include "downloadlist/DefaultCategories.h"
#include "downloadlist/DownloadListStore.h"
#include "foundation/StringTable.h"
#include "foundation/TextOps.h"
#include "protocols/ProxySettingsFill.h"
#include "scheduling/NotifierCore.h"

namespace {

// FillPages and DefaultPages share this, so stored and default values go through the same
// conversions. The categories are left to the callers, which take them from different places.
void FillGroups(OptionsPages& p, const GeneralSettings& general, const CatcherSettings& catcher,
                const ConnectionSettings& connection, const ProxySettings& proxy, const CompletionSettings& completion,
                const SchedulerSettings& scheduler, const SoundSettings& sounds, const ColourSettings& colours) {
  p.general = general;
  p.startChoice = StartChoiceOf(general.StartSetting);
  p.catcher = CatcherPage::From(catcher);
  p.connection = ConnectionPage::From(connection);
  p.proxy = proxy;
  p.completion.values = completion;
  // With the check off, the page drops any stored scanner path and parameters, and the next apply
  // pass stores them empty.
  if (!completion.VirusCheck) p.completion.SetVirusCheck(false);
  p.scheduler = scheduler;
  p.sounds = sounds;
  p.colours = colours;
}

// ok and saved keep their initial 0, which tells the caller that nothing was written.
ApplyOutcome Refused(uint32_t page, uint32_t id, std::string message) {
  ApplyOutcome out;
  out.failedPage = page;
  out.messageId = id;
  out.message = std::move(message);
  return out;
}

}  // namespace

OptionsPages FillPages(CSettingsStore& s, CDownloadListStore& store) {
  OptionsPages p;
  FillGroups(p, s.GetGeneral(), s.GetCatcher(), s.GetConnection(), s.GetProxy(), s.GetCompletion(), s.GetScheduler(),
             s.GetSounds(), s.GetColours());
  p.categories = CategoriesPage::From(store);
  return p;
}

ApplyOutcome ApplyOptions(OptionsPages& pages, const OptionsServices& sv) {
  CSettingsStore& settings = *sv.settings;
  CDownloadListStore& store = *sv.store;

  // ---- every check first: a refused pass changes nothing anywhere.
  CompletionSettings& completion = pages.completion.values;
  // Trimming comes first so that the path tested is exactly the path stored. The page keeps the
  // trimmed texts even when the pass is refused.
  completion.VirusExe = TrimWhite(completion.VirusExe);
  completion.VirusParam = TrimWhite(completion.VirusParam);
  if (completion.VirusCheck && !IsExecutableFile(completion.VirusExe)) {
    return Refused(kPageCompletion, kIdsVirusScannerBad, ZvString(kIdsVirusScannerBad));
  }
  CategoriesPage& categories = pages.categories;
  // Commit takes over the texts of the category now shown; those shown earlier were committed when
  // Choose left them. On a conflict the record stays as it was.
  if (categories.Edited()) {
    CategoryConflict conflict;
    if (!categories.Commit(&conflict)) {
      return Refused(kPageCategories, kIdsCategoryConflict1, CategoryConflictMessage(conflict));
    }
  }

  // ---- then set every group and save once.
  GeneralSettings general = pages.general;
  const GeneralSettings storedGeneral = settings.GetGeneral();
  general.ReDownloadDeleteOrg = storedGeneral.ReDownloadDeleteOrg;  // not on the page
  // The page holds the start choice in a field of its own, so it has to be put back into the group
  // here.
  general.StartSetting = pages.startChoice;
  // This is the one hook with a fallback when empty; the others are skipped.
  if (sv.writeStartEntry) {
    sv.writeStartEntry(general.LaunchOnStartup);
  } else {
    WriteStartEntry(general.LaunchOnStartup);
  }
  settings.SetGeneral(general);

  // The stored group must be read before SetCompletion below replaces it, because its DownloadDir
  // is the base from which the category folders move.
  const CompletionSettings storedCompletion = settings.GetCompletion();
  bool moved = false;
  if (completion.UpdateCategoryDownloadDirectories &&
      !EqualsNoCase(completion.DownloadDir, storedCompletion.DownloadDir)) {
    // Moved in the page's copy: what the user edited there is kept and
    // reaches the list together with the moved folders below.
    for (CategoryRecord& c : categories.categories) {
      // A folder outside the old download folder comes back unchanged and does not set moved.
      const std::string to = MovedCategoryFolder(c.Dir, storedCompletion.DownloadDir, completion.DownloadDir);
      if (to != c.Dir) {
        c.Dir = to;
        moved = true;
      }
    }
    // Without this the folder text of the shown category would still hold the old path, and the
    // next Commit would write it back over the moved one.
    if (moved) categories.ShowFields();
  }
  settings.SetCompletion(completion);

  settings.SetScheduler(pages.scheduler);
  // The hook runs after the group is set, so a rearm that reads the store finds the new schedule.
  if (sv.rearmScheduler) sv.rearmScheduler();

  // Only the four B colours come from the page; the rest of the group keeps its stored values.
  ColourSettings colours = settings.GetColours();
  colours.B1Colour = pages.colours.B1Colour;
  colours.B2Colour = pages.colours.B2Colour;
  colours.B3Colour = pages.colours.B3Colour;
  colours.B4Colour = pages.colours.B4Colour;
  settings.SetColours(colours);

  settings.SetCatcher(pages.catcher.ToSettings());

  ConnectionSettings connection = pages.connection.values;
  connection.UserAgent = settings.GetConnection().UserAgent;  // not on the page
  settings.SetConnection(connection);
  // This works from the settings store, so it must follow SetConnection.
  protocols::ApplyUserAgentSetting(settings);
  if (sv.modifyMaxDownloadJob) sv.modifyMaxDownloadJob(connection.MaxActiveInQueue);

  SoundSettings sounds = settings.GetSounds();
  sounds.DownloadCompletedSndEn = pages.sounds.DownloadCompletedSndEn;
  sounds.DownloadFailedSndEn = pages.sounds.DownloadFailedSndEn;
  sounds.DownloadStartedSndEn = pages.sounds.DownloadStartedSndEn;
  sounds.DownloadAddedSndEn = pages.sounds.DownloadAddedSndEn;
  sounds.DownloadComplete = pages.sounds.DownloadComplete;
  sounds.DownloadFailed = pages.sounds.DownloadFailed;
  sounds.DownloadStarted = pages.sounds.DownloadStarted;
  sounds.DownloadAdded = pages.sounds.DownloadAdded;
  settings.SetSounds(sounds);

  settings.SetProxy(pages.proxy);

  // An edit to one category or one moved folder writes all of them; with neither, the list is not
  // touched.
  if (categories.Edited() || moved) {
    for (const CategoryRecord& c : categories.categories) {
      store.UpdateCategory(c.CATEGORYID, c.Name, c.Dir, c.IconID, JoinExtensions(c.FileExt));
    }
  }

  ApplyOutcome out;
  // ok says only that the pass was not refused. Whether the settings were saved is in saved, so a
  // caller has to look at both.
  out.ok = 1;
  out.saved = settings.Save();
  if (sv.refreshAfterOptions) sv.refreshAfterOptions();
  return out;
}

OptionsPages DefaultPages(const OptionsPages& current, const ResourceTextFn& text) {
  // A private store: the live one and the registry are not touched.
  CSettingsStore defaults;
  defaults.ApplyDefaults(text);
  OptionsPages p;
  FillGroups(p, defaults.GetGeneral(), defaults.GetCatcher(), defaults.GetConnection(), defaults.GetProxy(),
             defaults.GetCompletion(), defaults.GetScheduler(), defaults.GetSounds(), defaults.GetColours());
  // The copy brings the current categories along, including the user's own, and the loop below
  // overwrites just those whose id matches a default. A default category absent from the current
  // pages is not added.
  p.categories = current.categories;
  // The default categories get folders built from the default download folder, not from the one
  // now in use.
  const std::string& dir = p.completion.values.DownloadDir;
  for (uint32_t k = 0; k < kDefaultCategoryCount; ++k) {
    const CategoryRecord d = DefaultCategory(k, dir);
    for (CategoryRecord& c : p.categories.categories) {
      if (c.CATEGORYID != d.CATEGORYID) continue;
      c.Name = d.Name;
      c.Dir = d.Dir;
      c.IconID = d.IconID;
      c.FileExt = d.FileExt;
    }
  }
  // The shown texts must follow the replaced records, since Commit writes those texts back.
  p.categories.ShowFields();
  // With extensionsEdited set, the next apply pass also checks the shown category's extensions
  // against the other categories.
  p.categories.folderEdited = p.categories.extensionsEdited = true;
  return p;
}
