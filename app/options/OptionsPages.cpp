/*
 * Holds the working copies behind the options pages and converts between stored texts and what the
 * user edits. Each page is filled by its From, changed in memory, and read back by the apply pass;
 * the download list is only read here. The categories page edits one record at a time through two
 * text fields, which Commit moves into the record before another category is chosen or the pages
 * are applied.
 */
#include "app/options/OptionsPages.h"

#include <algorithm>
#include <set>

#include "downloadlist/DownloadListStore.h"
#include "foundation/StringTable.h"
#include "foundation/TextOps.h"

namespace {

// Empty pieces are dropped, so "a;;b;" gives "a" and "b", and a leading separator does no harm.
std::vector<std::string> SplitAt(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(sep, pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) out.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// The extensions as the page shows them: separated by single blanks.
std::string ShownExtensions(const std::vector<std::string>& ext) {
  std::string out;
  for (const std::string& e : ext) {
    if (!out.empty()) out += ' ';
    out += e;
  }
  return out;
}

// A lone "/" is kept, since it names the root: "/dl//" becomes "/dl", but "/" stays "/".
std::string StripTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The program's own agent as an older version sent it.
bool IsOlderDefaultAgent(const std::string& agent) {
  // The older texts are made from the present default by exchanging its version number, so they
  // follow any other change to that default.
  for (const char* version : {"2.0", "3.0"}) {
    std::string older = kDefaultUserAgent;
    ReplaceAll(older, "4.0", version);
    if (EqualsNoCase(agent, older)) return true;
  }
  return false;
}

}  // namespace

// A stored value that is neither start now nor scheduled is taken as stopped.
uint32_t StartChoiceOf(uint32_t stored) { return stored == kStartNow || stored == kStartScheduled ? stored : kStartStopped; }

// ---- URL catcher page

CatcherPage CatcherPage::From(const CatcherSettings& s) {
  CatcherPage p;
  p.values = s;
  p.sites = SplitAt(s.IgnoreSites, ';');
  p.extensionText = s.Extensions;
  // Case is ignored when matching, so "zip" among the enabled words ticks "ZIP", which keeps its
  // spelling from Extensions. An enabled word missing from Extensions gets no entry and is gone
  // after ToSettings.
  std::set<std::string> enabled;
  for (const std::string& e : SplitAt(s.ExtensionsEnabled, ' ')) enabled.insert(ToLowerAscii(e));
  for (const std::string& e : SplitAt(s.Extensions, ' ')) p.extensions.push_back({e, enabled.count(ToLowerAscii(e)) > 0});
  return p;
}

// The result is 0 for blank input, a message id when the extension is already listed in any case,
// and 1 when it was added, ticked and in lower case.
uint32_t CatcherPage::AddExtension(std::string_view typed) {
  const std::string ext = ToLowerAscii(TrimWhite(typed));
  if (ext.empty()) return 0;
  for (const CatcherExtension& e : extensions) {
    if (ToLowerAscii(e.text) == ext) return kIdsExtensionListed;
  }
  extensions.push_back({ext, true});
  // The trim removes the blank that would otherwise lead the text when it was empty before.
  extensionText = TrimWhite(extensionText + " " + ext);
  return 1;
}

// Positions are handled from the highest down, so that erasing one entry does not shift those
// still to come. Duplicates are removed first, or the second would delete a neighbour. Positions
// past the end are skipped.
void CatcherPage::RemoveExtensions(std::vector<size_t> positions) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    if (*it >= extensions.size()) continue;
    // This refers into the entry itself, so the text has to be corrected before the entry is
    // erased below.
    const std::string& word = extensions[*it].text;
    // The first whole word: "GZ" must not take the end of "TGZ".
    size_t pos = 0;
    // Removing "GZ" from "TGZ GZ": the hit at 1 follows a 'T' and is passed over, the hit at 4 is
    // a whole word, and erasing from 3 takes its blank too, leaving "TGZ".
    while ((pos = extensionText.find(word, pos)) != std::string::npos) {
      const size_t end = pos + word.size();
      const bool startOk = pos == 0 || extensionText[pos - 1] == ' ';
      const bool endOk = end == extensionText.size() || extensionText[end] == ' ';
      if (startOk && endOk) {
        const size_t from = pos > 0 ? pos - 1 : pos;
        size_t to = end;
        // The first word has no blank before it: take the one after it.
        if (pos == 0 && to < extensionText.size()) ++to;
        extensionText.erase(from, to - from);
        break;
      }
      pos = end;
    }
    extensions.erase(extensions.begin() + static_cast<std::ptrdiff_t>(*it));
  }
}

// Starts from the values the page was filled with, so fields it does not convert are kept. Each
// enabled word is written with a blank before it, as in " zip mp3", which SplitAt reads back
// without an empty piece.
CatcherSettings CatcherPage::ToSettings() const {
  CatcherSettings s = values;
  s.IgnoreSites.clear();
  for (size_t i = 0; i < sites.size(); ++i) {
    if (i > 0) s.IgnoreSites += ';';
    s.IgnoreSites += sites[i];
  }
  s.ExtensionsEnabled.clear();
  for (const CatcherExtension& e : extensions) {
    if (e.checked) s.ExtensionsEnabled += " " + e.text;
  }
  s.Extensions = extensionText;
  return s;
}

// ---- Connection page

std::string UserAgentText(int choice) {
  // The position in the table is the choice number less 3, so new entries must not disturb the
  // order, and kUserAgentChoices must not exceed the table's length plus 3.
  static const char* const kFixed[] = {
      "Mozilla/2.0 (compatible; MSIE 3.02; Windows 95)",
      "Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)",
      "Mozilla/4.0 (compatible; MSIE 5.00; Windows NT 5.0)",
      "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)",
      "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1; .NE)",
      "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0)",
      "Mozilla/3.04 (Win98; I))",
      "Mozilla/4.05 [en] (Win98; I))",
      "Mozilla/5.001 (windows; U; NT4.0; en-us) Gecko/25250101 ",
      "Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.4) Gecko/20030714 Debian/1.4-2",
  };
  if (choice == kUserAgentDefault) return kDefaultUserAgent;
  if (choice >= 3 && choice < kUserAgentChoices) return kFixed[choice - 3];
  return {};
}

ConnectionPage ConnectionPage::From(const ConnectionSettings& s) {
  ConnectionPage p;
  p.values = s;
  std::string& agent = p.values.UserAgentString;
  if (IsOlderDefaultAgent(agent)) agent = kDefaultUserAgent;
  // An agent text that matches no known choice stays custom. The loop leaves out the custom choice
  // because it has no text of its own to compare.
  int choice = agent.empty() ? kUserAgentNone : kUserAgentCustom;
  for (int c = 1; c < kUserAgentChoices; ++c) {
    if (c != kUserAgentCustom && EqualsNoCase(agent, UserAgentText(c))) {
      choice = c;
      break;
    }
  }
  // Passing true keeps the stored text of a custom agent, which would otherwise be cleared.
  p.ChooseAgent(choice, true);
  return p;
}

// Choosing custom by hand starts with an empty text, while every other choice replaces the text
// with its own. A choice out of range changes nothing.
void ConnectionPage::ChooseAgent(int choice, bool filling) {
  if (choice < 0 || choice >= kUserAgentChoices) return;
  agentChoice = choice;
  if (choice == kUserAgentCustom) {
    if (!filling) values.UserAgentString.clear();
    return;
  }
  values.UserAgentString = UserAgentText(choice);
}

// ---- Completion page

void CompletionPage::SetVirusCheck(bool on) {
  // Switching off discards the scanner path and parameters; switching on again does not bring them
  // back.
  values.VirusCheck = on ? 1 : 0;
  if (!on) {
    values.VirusExe.clear();
    values.VirusParam.clear();
  }
}

// ---- Categories page

namespace {

// Each category is placed before its subcategories. One seen set serves the whole walk, so an id
// is listed once even if several parents lead to it.
void AddDepthFirst(CDownloadListStore& store, uint32_t parent, std::vector<CategoryRecord>& out,
                   std::set<uint32_t>& seen) {
  for (CategoryRecord& c : store.GetSubCategories(parent)) {
    // A category file whose parents form a loop must not walk for ever.
    if (!seen.insert(c.CATEGORYID).second) continue;
    // The id is taken before the record is moved into out, because the recursion still needs it.
    const uint32_t id = c.CATEGORYID;
    out.push_back(std::move(c));
    AddDepthFirst(store, id, out, seen);
  }
}

}  // namespace

CategoriesPage CategoriesPage::From(CDownloadListStore& store) {
  CategoriesPage p;
  std::set<uint32_t> seen;
  AddDepthFirst(store, kCategoryRoot, p.categories, seen);
  p.ShowFields();
  return p;
}

void CategoriesPage::ShowFields() {
  // With no category to show, as in an empty list, both texts are cleared. The edited flags are
  // left alone in either case.
  if (shown >= categories.size()) {
    folderText.clear();
    extensionText.clear();
    return;
  }
  const CategoryRecord& c = categories[shown];
  folderText = c.Dir;
  if (folderText.empty() || folderText.back() != '/') folderText += '/';
  extensionText = ShownExtensions(c.FileExt);
}

// Only the text changes here; the record takes it at Commit.
void CategoriesPage::EditFolder(std::string text) {
  folderText = std::move(text);
  folderEdited = true;
}

void CategoriesPage::EditExtensions(std::string text) {
  extensionText = std::move(text);
  extensionsEdited = true;
}

// All pieces are checked before anything is written, so a conflict leaves both the extensions and
// the folder of the record unchanged. conflict may be null. With nothing shown there is nothing to
// commit, which counts as success.
int CategoriesPage::Commit(CategoryConflict* conflict) {
  if (shown >= categories.size()) return 1;
  CategoryRecord& c = categories[shown];
  std::vector<std::string> pieces = SplitAt(extensionText, ' ');
  if (extensionsEdited) {
    for (const std::string& piece : pieces) {
      for (const CategoryRecord& other : categories) {
        if (other.CATEGORYID == c.CATEGORYID) continue;
        if (std::find(other.FileExt.begin(), other.FileExt.end(), piece) != other.FileExt.end()) {
          if (conflict) *conflict = {piece, other.Name};
          return 0;
        }
      }
    }
    c.FileExt = std::move(pieces);
  }
  // The folder is written even when only the extensions were edited, and so takes the closing
  // slash that ShowFields added.
  c.Dir = folderText;
  return 1;
}

// A conflict keeps the present category shown, so the user can correct it. An index out of range
// also gives 0, but then conflict is not filled.
int CategoriesPage::Choose(size_t index, CategoryConflict* conflict) {
  if (index >= categories.size()) return 0;
  if (Edited() && !Commit(conflict)) return 0;
  // The flags stay set once anything was edited: the apply pass then writes
  // every category.
  shown = index;
  ShowFields();
  return 1;
}

std::string CategoryConflictMessage(const CategoryConflict& c) {
  return ZvString(kIdsCategoryConflict1) + c.extension + ZvString(kIdsCategoryConflict2) + c.otherName +
         ZvString(kIdsCategoryConflict3);
}

// With the download folder going from "/dl/" to "/new", "/dl/Music/" becomes "/new/Music/". The
// folder "/dlx" stays, because what follows the match does not begin with a slash.
std::string MovedCategoryFolder(const std::string& folder, const std::string& oldDir, const std::string& newDir) {
  const std::string from = StripTrailingSlash(oldDir);
  // An empty or root download folder holds every path: nothing sensible moves.
  if (from.empty() || from == "/") return folder;
  if (folder.compare(0, from.size(), from) != 0) return folder;
  const std::string rest = folder.substr(from.size());
  if (!rest.empty() && rest[0] != '/') return folder;
  std::string to = StripTrailingSlash(newDir);
  // Moving to the root would otherwise double the slash: "/" and "/Music" must give "/Music", not
  // "//Music".
  if (to == "/" && !rest.empty()) to.clear();
  return to + rest;
}
