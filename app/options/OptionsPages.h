// What the pages of the options dialog hold and the rules they follow while
// the user edits, as plain values: the window's pages show these and write
// the user's input back into them; nothing reaches the settings store or the
// list before the apply pass (OptionsApply.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/SettingsGroups.h"
#include "downloadlist/DownloadRecord.h"

class CDownloadListStore;

// Page numbers of the dialog (3 is not used).
enum OptionsPage : uint32_t {
  kPageGeneral = 1,
  kPageConnection = 2,
  kPageCompletion = 4,
  kPagePasswords = 5,
  kPageProxy = 6,
  kPageSounds = 7,
  kPageCatcher = 8,
  kPageColours = 9,
  kPageScheduler = 10,
  kPageCategories = 11,
};

// Texts the pages and the apply pass show.
enum : uint32_t {
  kIdsRestoreDefaultsAsk = 263,
  kIdsExtensionListed = 265,
  kIdsRemoveCompletedAsk = 275,
  kIdsNoDesktopProxy = 286,
  kIdsCategoryConflict1 = 353,
  kIdsCategoryConflict2 = 354,
  kIdsCategoryConflict3 = 355,
  kIdsVirusScannerBad = 360,
};

// ---- General page

// The radio button shown for a stored StartSetting: 1 and 3 as they are,
// anything else the middle one (2).
uint32_t StartChoiceOf(uint32_t stored);

// ---- URL catcher page

struct CatcherExtension {
  std::string text;
  bool checked = false;
};

struct CatcherPage {
  CatcherSettings values;  // the check boxes; the texts below are what counts
  std::vector<std::string> sites;
  std::vector<CatcherExtension> extensions;
  std::string extensionText;  // the extensions, separated by blanks

  static CatcherPage From(const CatcherSettings& s);
  // Adds an extension typed by the user: trimmed and lower-cased, checked, and
  // appended to the text. 1 added; 0 for an empty text; kIdsExtensionListed
  // when the list holds it already (any letter case), nothing changed.
  uint32_t AddExtension(std::string_view typed);
  // Removes the entries at the given positions; from the text, the first whole
  // word equal to each, with the blank before it.
  void RemoveExtensions(std::vector<size_t> positions);
  // The group as the apply pass sets it.
  CatcherSettings ToSettings() const;
};

// ---- Connection page

constexpr int kUserAgentChoices = 13;
constexpr int kUserAgentNone = 0;
constexpr int kUserAgentDefault = 1;
constexpr int kUserAgentCustom = 2;

// The fixed text of choices 1 and 3 to 12 (choice 1 the program's own agent);
// empty for 0 and 2.
std::string UserAgentText(int choice);

struct ConnectionPage {
  ConnectionSettings values;
  int agentChoice = kUserAgentNone;

  // An agent stored as an older version's default becomes the current
  // default; then the choice whose text it is, else custom (or none when
  // empty).
  static ConnectionPage From(const ConnectionSettings& s);
  // The user picks an entry: the agent text follows it; custom empties the
  // text (not while the page is being filled).
  void ChooseAgent(int choice, bool filling = false);
};

// ---- Completion page

struct CompletionPage {
  CompletionSettings values;
  // Unticking the virus check empties the scanner's path and arguments.
  void SetVirusCheck(bool on);
};

// ---- Categories page

struct CategoryConflict {
  std::string extension;
  std::string otherName;
};

struct CategoriesPage {
  // Every category, depth-first from the root in the list's order.
  std::vector<CategoryRecord> categories;
  size_t shown = 0;
  std::string folderText;     // the shown category's folder, with a trailing "/"
  std::string extensionText;  // its extensions separated by blanks
  bool folderEdited = false;
  bool extensionsEdited = false;

  // Filled from the list, the first category shown, nothing edited.
  static CategoriesPage From(CDownloadListStore& store);
  // The fields show the category at shown (the flags stay as they are).
  void ShowFields();
  void EditFolder(std::string text);
  void EditExtensions(std::string text);
  // Takes the fields into the page's copy of the shown category. 1; 0 when an
  // extension belongs to another category already (conflict says which).
  int Commit(CategoryConflict* conflict);
  // Another category is picked: the shown one is committed first when edited.
  // 1; 0 on a conflict (the page stays on the edited category).
  int Choose(size_t index, CategoryConflict* conflict);
  bool Edited() const { return folderEdited || extensionsEdited; }
};

// The message of a conflict: texts 353, the extension, 354, the other
// category's name, 355.
std::string CategoryConflictMessage(const CategoryConflict& c);

// A category folder after the download folder moved from oldDir to newDir:
// only the old folder itself or a folder below it (old folder and "/") moves,
// never a folder whose name merely begins with the same letters; others come
// back unchanged. Trailing "/" on either side are allowed.
std::string MovedCategoryFolder(const std::string& folder, const std::string& oldDir, const std::string& newDir);

// ---- all pages

struct OptionsPages {
  GeneralSettings general;
  uint32_t startChoice = kStartNow;
  CatcherPage catcher;
  ConnectionPage connection;
  ProxySettings proxy;
  CompletionPage completion;
  CategoriesPage categories;
  SchedulerSettings scheduler;
  SoundSettings sounds;
  ColourSettings colours;
};
