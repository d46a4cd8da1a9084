/*
 * Turns button and menu clicks into navigation, records for the download program or program
 * starts, and keeps the search kind, history and video list that the toolbar shows. OnCommand maps
 * a localized identifier to the English one and dispatches on it; commands that send a record
 * start an installed program when HandOver gives 0. Toolbars of one window find each other in a
 * static map, which SetBrowser joins and the destructor leaves, and exchange byte records through
 * OnCopyData. Commands that alter the kind, history or list end in Changed, which calls the
 * owner's hook.
 */
#include "toolband/core/BandToolBarModel.h"

#include <algorithm>
#include <map>

#include "app/settings/SettingsKey.h"
#include "platform/Registry.h"
#include "toolband/core/BandIds.h"
#include "toolband/core/BandStrings.h"
#include "ui/panes/rules/SearchAddress.h"

namespace toolband {

namespace {

// The toolbars of each browser window. Every toolbar lives on its browser's
// user-interface thread, as the window registry does.
std::map<uint64_t, std::vector<CBandToolBarModel*>>& Windows() {
  // The map holds plain pointers and owns no toolbar; entries stay valid because each joined
  // toolbar removes itself when destroyed. There is no lock, so access relies on the single thread
  // named above.
  static std::map<uint64_t, std::vector<CBandToolBarModel*>> windows;
  return windows;
}

// A number from the settings key; 0 when missing or unreadable (nothing written).
int ReadFlag(const char* name, uint32_t& out) {
  out = 0;
  auto key = OpenSettingsKey(false);
  if (!key) return 0;
  platform::RegValue v;
  if (key->QueryValue(name, v) && v.type == platform::RegType::Number && v.data.size() == 4) {
    // The bytes are stored lowest first. The top byte is widened to unsigned before the shift, as
    // shifting it as an int could run into the sign bit.
    out = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
  }
  return 1;
}

struct Site {
  uint32_t command;
  const char* address;
};

const Site kSites[] = {
    {32800, "https://www.youtube.com/"},      {32801, "https://www.dailymotion.com/"},
    {32802, "https://www.metacafe.com/"},     {32803, "https://www.megavideo.com/"},
    {32804, "https://vimeo.com/"},            {32805, "https://www.brothersoft.com/"},
    {32806, "https://download.cnet.com/"},    {32807, "https://www.softonic.com/"},
    {32808, "https://www.softpedia.com/"},    {32809, "https://www.tucows.com/"},
    {32810, "https://www.wareseeker.com/"},   {32811, "https://www.downloadatoz.com/"},
    {32812, "https://www.break.com/"},        {32813, "https://www.beemp3.com/"},
    {32814, "https://www.ilike.com/"},
};

}  // namespace

std::string HomePageAddress() { return "http://www.zelvo-software.example/"; }
std::string HelpPageAddress() { return "http://www.zelvo-software.example/help/"; }

std::string SiteAddress(uint32_t command) {
  for (const Site& s : kSites) {
    if (s.command == command) return s.address;
  }
  return {};
}

std::string ServicePageAddress(uint32_t button) {
  static const char* kPaths[] = {"news", "video", "maps", "local"};
  // The range check keeps the index below inside the four paths, whose order must follow the
  // button numbers: 10773 minus 10771 is 2, which gives "maps".
  if (button < kBtnNews || button > kBtnLocal) return {};
  return std::string(search::kRoot) + kPaths[button - kBtnNews] + "?o=" + search::kPartner + "&l=dis";
}

CBandToolBarModel::CBandToolBarModel(bool german, ZelvoLink link) : german_(german), link_(std::move(link)) {
  history_.Load();
}

// Without this the other toolbars of the window would go on sending records to a destroyed object.
// The lookup uses browser_.window, which can't have changed since joining because SetBrowser works
// only once. The map entry goes with its last toolbar, so closed windows leave nothing behind.
CBandToolBarModel::~CBandToolBarModel() {
  if (!joined_) return;
  auto it = Windows().find(browser_.window);
  if (it == Windows().end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (list.empty()) Windows().erase(it);
}

std::vector<CBandToolBarModel*> CBandToolBarModel::WindowToolbars(uint64_t window) {
  auto it = Windows().find(window);
  return it == Windows().end() ? std::vector<CBandToolBarModel*>() : it->second;
}

void CBandToolBarModel::SetBrowser(BandBrowser browser) {
  // A second call is ignored; otherwise the toolbar would be listed twice or under two windows.
  if (joined_) return;
  browser_ = std::move(browser);
  joined_ = true;
  Windows()[browser_.window].push_back(this);
  SyncFromWindow();
}

// Copies the list of the earliest joined other toolbar. That toolbar writes its snapshot to the
// settings key inside the OnCopyData call, so the value is complete when it is read on the next
// step. If reading fails, the own list stays as it was.
void CBandToolBarModel::SyncFromWindow() {
  CBandToolBarModel* first = nullptr;
  for (CBandToolBarModel* t : WindowToolbars(browser_.window)) {
    if (t != this) {
      first = t;
      break;
    }
  }
  if (first == nullptr) return;
  const app::HandOffBytes ask = EncodeListCommand(kRecWriteSnapshot);
  first->OnCopyData(ask.data(), ask.size());
  std::vector<uint8_t> bytes;
  if (ReadSnapshotValue(bytes)) videos_.LoadSnapshot(bytes);
  Changed();
}

void CBandToolBarModel::Changed() {
  if (onChanged) onChanged();
}

void CBandToolBarModel::Navigate(const std::string& url) {
  // The address is remembered even when the browser gave no navigate function, so LastNavigation
  // works without a real browser.
  lastNavigation_ = url;
  if (browser_.navigate) browser_.navigate(url);
}

std::string CBandToolBarModel::PageURL() const { return browser_.locationURL ? browser_.locationURL() : std::string(); }

std::string CBandToolBarModel::SearchCaption() const {
  // Kind 0 has its caption apart from the others, hence the minus 1: kind 3 takes the third
  // caption row, "Weather".
  return BandText(kind_ == 0 ? kStrSearchWeb : kStrCaptionFirst + kind_ - 1, german_);
}

std::string CBandToolBarModel::CueText() const { return BandText(kStrCueFirst + kind_, german_); }

std::string CBandToolBarModel::VideoCaption() const {
  return toolband::VideoCaption(static_cast<uint32_t>(videos_.Size()), german_);
}

int CBandToolBarModel::HandOver(const app::HandOffRecord& rec, bool bringForward) const {
  // Gives nonzero when the record was delivered; callers treat 0 as the signal to start a program
  // instead.
  return link_.Send(rec, bringForward, browser_.protectedMode);
}

void CBandToolBarModel::Search() {
  const std::string text = search::TrimBlanks(searchText ? searchText() : std::string());
  // Blank input is kept out of the history, but the navigation below still takes place with an
  // empty text.
  if (!text.empty()) history_.Add(text);
  Navigate(search::SearchAddress(kind_, text));
  Changed();
}

void CBandToolBarModel::VideoDownload(size_t index) {
  // The identifier range covers the largest possible list, so a click can name a slot that holds
  // no video now; it is then ignored.
  if (index >= videos_.Size()) return;
  const DetectedVideo& v = videos_.Entries()[index];
  if (HandOver(VideoDownloadRecord(v), true)) return;
  StartInstalled("ZelvoDM", VideoDownloadArgs(v));
}

void CBandToolBarModel::ClearAllInWindow() {
  const app::HandOffBytes clear = EncodeListCommand(kRecClearList);
  // Every toolbar of the window, this one included; the list is copied since a
  // receiver could go away meanwhile.
  for (CBandToolBarModel* t : WindowToolbars(browser_.window)) t->OnCopyData(clear.data(), clear.size());
  // A toolbar without a browser is not in the map, so the loop above has not reached it.
  if (!joined_) OnCopyData(clear.data(), clear.size());
}

// Records shorter than four bytes yield command -1 and end in the default branch. A video record
// that can't be decoded leaves the list alone. Writing the snapshot changes nothing shown, so that
// case does not call Changed.
void CBandToolBarModel::OnCopyData(const uint8_t* data, size_t size) {
  switch (RecordCommand(data, size)) {
    case kRecAppendVideo: {
      DetectedVideo v;
      if (!DecodeVideoRecord(data, size, v)) return;
      videos_.Append(std::move(v));
      Changed();
      return;
    }
    case kRecWriteSnapshot:
      WriteSnapshotValue(videos_.Snapshot());
      return;
    case kRecClearList:
      videos_.Clear();
      Changed();
      return;
    default:
      return;
  }
}

int CBandToolBarModel::OnCommand(uint32_t localId) {
  const uint32_t id = EnglishCommand(localId, german_);
  // The offset from kCmdVideoFirst is the index in the video list, the same number Menu puts into
  // the item. A slot without a video still counts as a known command and gives 1.
  if (id >= kCmdVideoFirst && id < kCmdVideoFirst + kMaxDetectedVideos) {
    VideoDownload(id - kCmdVideoFirst);
    return 1;
  }
  if (id >= kCmdKindFirst && id <= kCmdKindLast) {
    kind_ = id - kCmdKindFirst;
    Changed();
    return 1;
  }
  if (id >= kCmdSiteFirst && id <= kCmdSiteLast) {
    Navigate(SiteAddress(id));
    return 1;
  }
  if (id >= kBtnNews && id <= kBtnLocal) {
    Navigate(ServicePageAddress(id));
    return 1;
  }
  switch (id) {
    case kBtnHome:
      Navigate(HomePageAddress());
      return 1;
    case kCmdHelp:
      Navigate(HelpPageAddress());
      return 1;
    case kBtnSearch:
      Search();
      return 1;
    case kCmdClearHistory:
      history_.Clear();
      Changed();
      return 1;
    case kBtnNew: {
      app::HandOffRecord rec;
      rec.command = app::kCmdNewDownload;
      if (!HandOver(rec, true)) StartInstalled("ZelvoDM", {"/newdownload:", "/URL:"});
      return 1;
    }
    case kBtnDownload: {
      const std::string url = PageURL();
      app::HandOffRecord rec;
      rec.command = app::kCmdNewDownload;
      rec.firstText = url;
      if (!HandOver(rec, true)) StartInstalled("ZelvoDM", {"/newdownload:", "/URL:" + url});
      return 1;
    }
    case kCmdOpenZelvo: {
      const bool found = link_.BringForward();
      // In protected mode the program is started even when its window was found.
      if (!found || browser_.protectedMode) StartInstalled("ZelvoDM", {});
      return 1;
    }
    case kCmdClickMonitoring: {
      uint32_t capture = 0;
      // When the settings key can't be opened the current state is unknown, so nothing is started;
      // the command still counts as handled.
      if (!ReadFlag("CaptureIE", capture)) return 1;
      // The argument asks for the opposite of the current state: a stored 1 sends
      // "/turnoffcatchie:". The flag itself is not written here.
      StartInstalled("ZVLauncher", {"/IE:", capture != 0 ? "/turnoffcatchie:" : "/turnoncatchie:"});
      return 1;
    }
    case kCmdDropWindow: {
      app::HandOffRecord rec;
      rec.command = app::kCmdDropWindow;
      // Unlike the other records, this one is sent without bringing the program forward, and its
      // fallback is the launcher.
      if (!HandOver(rec, false)) StartInstalled("ZVLauncher", {"/IE:", "/checkdropwindow:"});
      return 1;
    }
    case kCmdOptions: {
      app::HandOffRecord rec;
      rec.command = app::kCmdShowOptions;
      if (!HandOver(rec, true)) StartInstalled("ZelvoDM", {"/showoptions:"});
      return 1;
    }
    case kCmdAllLinks:
    case kCmdPictures:
    case kCmdVideos: {
      // The same number goes into the record and into the fallback argument, so both routes ask
      // for the same thing; for videos it is 3, giving "/linktype:3".
      const int32_t linkType = id == kCmdAllLinks ? 0 : id == kCmdPictures ? 1 : 3;
      const std::string url = PageURL();
      app::HandOffRecord rec;
      rec.command = app::kCmdAddOrHarvest;
      rec.option = linkType;
      rec.firstText = url;
      if (!HandOver(rec, true)) StartInstalled("ZelvoDM", {"/URL:" + url, "/linktype:" + std::to_string(linkType)});
      return 1;
    }
    case kCmdClearVideos:
      ClearAllInWindow();
      return 1;
    default:
      return 0;
  }
}

// Items carry localized identifiers, so a chosen one can go straight back into OnCommand, which
// undoes the mapping. Check marks are read from the settings when the menu is built; a flag that
// can't be read shows as unchecked.
std::vector<MenuItem> CBandToolBarModel::Menu(uint32_t menu) const {
  std::vector<MenuItem> items;
  auto add = [&](uint32_t id, bool checked = false) {
    items.push_back({LocalCommand(id, german_), BandText(id, german_), checked});
  };
  auto separator = [&] { items.push_back({0, std::string(), false}); };
  switch (menu) {
    case kMenuZelvo: {
      uint32_t capture = 0, drop = 0;
      ReadFlag("CaptureIE", capture);
      ReadFlag("DropWindow", drop);
      add(kCmdOpenZelvo);
      separator();
      add(kCmdClickMonitoring, capture != 0);
      add(kCmdDropWindow, drop != 0);
      separator();
      add(kCmdOptions);
      separator();
      add(kCmdHelp);
      break;
    }
    case kMenuDownload:
      add(kCmdAllLinks);
      add(kCmdPictures);
      add(kCmdVideos);
      break;
    case kMenuSearch:
      for (uint32_t k = 0; k < 8; ++k) {
        add(kCmdKindFirst + k, k == kind_);
        if (k == 2) separator();
      }
      separator();
      add(kCmdClearHistory);
      break;
    case kMenuVideoList: {
      // Newest first, above the separator and "Clear Video List".
      const auto& e = videos_.Entries();
      // The test comes before the decrement, so an empty list never enters the loop and the
      // unsigned index can't wrap inside it. With three videos i runs 2, 1, 0: the newest item
      // comes first but carries index 2, its place in the list.
      for (size_t i = e.size(); i-- > 0;) {
        items.push_back({LocalCommand(kCmdVideoFirst + static_cast<uint32_t>(i), german_), MenuTitle(e[i]), false});
      }
      separator();
      add(kCmdClearVideos);
      break;
    }
    case kMenuVideoSites:
      // Listed one by one because 32812 is a video site outside the consecutive run; the numbers
      // between belong to the software menu.
      for (uint32_t id : {32800u, 32801u, 32802u, 32803u, 32804u, 32812u}) add(id);
      break;
    case kMenuSoftwareSites:
      for (uint32_t id = 32805; id <= 32811; ++id) add(id);
      break;
    case kMenuMusicSites:
      add(32813);
      add(32814);
      break;
    default:
      break;
  }
  return items;
}

}  // namespace toolband
