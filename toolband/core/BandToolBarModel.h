// The toolbar of the tool band without its window: the search kind and
// history, the detected-video list with the video button's caption, and every
// command of its buttons and menus. The window (or any other front, such as the
// browser extension's native host) shows this state and passes clicks in.
//
// The toolbars of one browser window find each other through an in-process
// registry keyed by that window; records between them (1000 append a video,
// 1001 write the list snapshot, 1002 clear) are delivered synchronously, as a
// blocking window message would be.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toolband/core/BandLaunch.h"
#include "toolband/core/SearchHistory.h"
#include "toolband/core/VideoList.h"

namespace toolband {

// What the toolbar knows of its browser (the band's site tells it).
struct BandBrowser {
  std::function<void(const std::string& url)> navigate;
  std::function<std::string()> locationURL;
  uint64_t window = 0;          // the browser window holding this tab
  bool protectedMode = false;   // may not send records to other programs
  int version = 0;              // browser major version
};

struct MenuItem {
  uint32_t id;                  // the toolbar's own identifier (German ones offset)
  std::string text;             // UTF-8; "" for a separator
  bool checked = false;
};

class CBandToolBarModel {
 public:
  explicit CBandToolBarModel(bool german, ZelvoLink link = ZelvoLink());
  ~CBandToolBarModel();
  CBandToolBarModel(const CBandToolBarModel&) = delete;
  CBandToolBarModel& operator=(const CBandToolBarModel&) = delete;

  // Gives the toolbar its browser: it joins the window's toolbars and, when
  // another one is there, takes over its list through the snapshot.
  void SetBrowser(BandBrowser browser);

  // A button or menu command, by the toolbar's own identifier. 1 when known.
  int OnCommand(uint32_t id);
  // A record from another toolbar or from the video detector; always handled.
  void OnCopyData(const uint8_t* data, size_t size);

  // Called after anything shown changed (caption, enabled state, kind, history).
  std::function<void()> onChanged;
  // The search box's text, asked for when a search starts.
  std::function<std::string()> searchText;

  bool German() const { return german_; }
  uint32_t SearchKind() const { return kind_; }     // 0..7
  std::string SearchCaption() const;
  std::string CueText() const;
  const SearchHistory& History() const { return history_; }
  const VideoList& Videos() const { return videos_; }
  std::string VideoCaption() const;
  bool VideoButtonEnabled() const { return videos_.Size() > 0; }
  // The address the last navigation went to ("" for none).
  const std::string& LastNavigation() const { return lastNavigation_; }

  // A prepared drop-down menu (English menu number), as shown.
  std::vector<MenuItem> Menu(uint32_t englishMenu) const;

  // The toolbars of a browser window in the order they joined.
  static std::vector<CBandToolBarModel*> WindowToolbars(uint64_t window);

 private:
  void Navigate(const std::string& url);
  void Changed();
  void Search();
  void VideoDownload(size_t index);
  void ClearAllInWindow();
  void SyncFromWindow();
  std::string PageURL() const;
  int HandOver(const app::HandOffRecord& rec, bool bringForward) const;

  bool german_;
  ZelvoLink link_;
  BandBrowser browser_;
  bool joined_ = false;
  uint32_t kind_ = 0;
  SearchHistory history_;
  VideoList videos_;
  std::string lastNavigation_;
};

// The addresses behind the navigation commands.
std::string HomePageAddress();
std::string HelpPageAddress();
std::string SiteAddress(uint32_t command);   // 32800..32814
std::string ServicePageAddress(uint32_t button);   // 10771..10774

}  // namespace toolband
