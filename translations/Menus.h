// The menus and toolbars of ZelvoDM, by their resource ids. Their layout is the
// same in every language; what they show comes from the loaded language module:
// a command's caption and tooltip from the text with the command's id
// ("prompt\ntooltip", see StringIds.h), a popup's title from its title text id.
// The interface builds its menus and toolbars from these tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "translations/StringIds.h"

namespace zv::menus {

enum class Kind : uint8_t {
  Command,    // id: command id (also its text id)
  Separator,  // id unused
  Popup,      // id: text id of the popup's title; items follow until End
  End,        // closes the innermost popup
};

struct Item {
  Kind kind;
  uint32_t id;
};

constexpr Item Cmd(uint32_t id) { return {Kind::Command, id}; }
constexpr Item Popup(uint32_t titleId) { return {Kind::Popup, titleId}; }
inline constexpr Item kSep{Kind::Separator, 0};
inline constexpr Item kEnd{Kind::End, 0};

// Resource ids.
inline constexpr uint32_t kMainMenu = 128;
inline constexpr uint32_t kTrayMenu = 131;
inline constexpr uint32_t kListMenu = 152;
inline constexpr uint32_t kDropWindowMenu = 153;
inline constexpr uint32_t kCategoryMenu = 168;
inline constexpr uint32_t kHeaderMenu = 361;
inline constexpr uint32_t kMainToolbar = 128;
inline constexpr uint32_t kSearchToolbar = 328;
inline constexpr uint32_t kLanguageToolbar = 8999;

// Pieces shared by several menus. The move-to-category popup starts with its
// placeholder (filled with the category tree when it opens), the language popup
// with the language placeholder (filled with the modules found).
#define ZV_MENU_PRIORITY                                                                        \
  Popup(IDS_MENU_PRIORITY), Cmd(ID_PRIORITY_1), Cmd(ID_PRIORITY_2), Cmd(ID_PRIORITY_3),         \
      Cmd(ID_PRIORITY_4), Cmd(ID_PRIORITY_5), kSep, Cmd(ID_PRIORITY_NONE), kEnd
#define ZV_MENU_MOVE_TO Popup(IDS_MENU_MOVE_TO), Cmd(ID_MOVE_TO_NO_CATEGORY), kEnd

inline constexpr Item kMainMenuItems[] = {
    Popup(IDS_MENU_FILE),
    Cmd(ID_FILE_NEW), Cmd(ID_BATCH_DOWNLOAD), Cmd(ID_LEECH_DOWNLOAD), kSep,
    Cmd(ID_IMPORT_LIST), Cmd(ID_EXPORT_LIST), kSep,
    Cmd(ID_APP_EXIT),
    kEnd,
    Popup(IDS_MENU_DOWNLOADS),
    Cmd(ID_START), Cmd(ID_STOP), Cmd(ID_START_ALL), Cmd(ID_STOP_ALL), Cmd(ID_START_ADDED), kSep,
    Cmd(ID_OPEN), Cmd(ID_OPEN_FOLDER), Cmd(ID_STATUS_WINDOW), Cmd(ID_REDOWNLOAD), kSep,
    ZV_MENU_PRIORITY, ZV_MENU_MOVE_TO, kSep,
    Cmd(ID_COPY_URL), Cmd(ID_SELECT_ALL), kSep,
    Cmd(ID_REMOVE), Cmd(ID_DELETE),
    kEnd,
    Popup(IDS_MENU_CATEGORIES),
    Cmd(ID_CATEGORY_ADD), Cmd(ID_CATEGORY_PROPERTIES), Cmd(ID_CATEGORY_DELETE), kSep,
    Cmd(ID_CATEGORY_OPEN_FOLDER),
    kEnd,
    Popup(IDS_MENU_VIEW),
    Cmd(ID_VIEW_GRAPH), Cmd(ID_VIEW_PROPERTIES), Cmd(ID_VIEW_PREVIEW), Cmd(ID_VIEW_DROP_WINDOW), kSep,
    Cmd(ID_VIEW_TEXT_BELOW_ICONS), Cmd(ID_VIEW_LARGE_ICONS), Cmd(ID_CUSTOMIZE), Cmd(ID_VIEW_RESET_LAYOUT), kSep,
    Popup(IDS_MENU_THEMES),
    Cmd(ID_THEME_STANDARD), Cmd(ID_THEME_STANDARD_PANES), Cmd(ID_THEME_MODERN), kSep,
    Cmd(ID_THEME_CLASSIC), Cmd(ID_THEME_FLAT), Cmd(ID_THEME_SOFT), Cmd(ID_THEME_SHADED),
    Cmd(ID_THEME_DOUBLE_GRIP), Cmd(ID_THEME_GREY), Cmd(ID_THEME_CONTRAST), Cmd(ID_THEME_SMOOTH),
    Cmd(ID_THEME_CAPTIONS),
    kEnd,
    Popup(IDS_MENU_LANGUAGE), Cmd(ID_LANGUAGE_PLACEHOLDER), kEnd,
    kEnd,
    Popup(IDS_MENU_SEARCH),
    Cmd(ID_SEARCH), Cmd(ID_SEARCH_PICTURES), Cmd(ID_SEARCH_VIDEO), kSep,
    Cmd(ID_SEARCH_KIND_WEB), Cmd(ID_SEARCH_KIND_PICTURES), Cmd(ID_SEARCH_KIND_VIDEO),
    Cmd(ID_SEARCH_KIND_WEATHER), Cmd(ID_SEARCH_KIND_DICTIONARY), Cmd(ID_SEARCH_KIND_ENCYCLOPEDIA),
    Cmd(ID_SEARCH_KIND_THESAURUS), Cmd(ID_SEARCH_KIND_STOCKS), kSep,
    Cmd(ID_SEARCH_CLEAR_HISTORY), kSep,
    Cmd(ID_SEARCH_HOME), Cmd(ID_SEARCH_WEB_HOME), Cmd(ID_SEARCH_WEB_ADVANCED), Cmd(ID_SEARCH_WEB_HELP),
    kEnd,
    Popup(IDS_MENU_TOOLS),
    Cmd(ID_OPTIONS), Cmd(ID_CHECK_UPDATE),
    kEnd,
    Popup(IDS_MENU_HELP),
    Cmd(ID_HELP_INDEX), Cmd(ID_HELP_DOCUMENT), kSep,
    Cmd(ID_WEB_HOME), Cmd(ID_WEB_FAQ), Cmd(ID_WEB_SUPPORT), Cmd(ID_WEB_FORUM),
    Cmd(ID_WEB_BROWSER_ADDON), Cmd(ID_WEB_BUG_REPORT), kSep,
    Cmd(ID_APP_ABOUT),
    kEnd,
};

// Popup menus are shown from their first popup, whose first item is the default.
inline constexpr Item kTrayMenuItems[] = {
    Popup(IDS_MENU_TRAY),
    Cmd(ID_TRAY_SHOW), kSep,
    Cmd(ID_FILE_NEW), Cmd(ID_BATCH_DOWNLOAD), kSep,
    Cmd(ID_START_ALL), Cmd(ID_STOP_ALL), kSep,
    Cmd(ID_VIEW_DROP_WINDOW), Cmd(ID_OPTIONS), kSep,
    Cmd(ID_APP_EXIT),
    kEnd,
};

inline constexpr Item kListMenuItems[] = {
    Popup(IDS_MENU_DOWNLOADS),
    Cmd(ID_OPEN), Cmd(ID_OPEN_FOLDER), Cmd(ID_STATUS_WINDOW), kSep,
    Cmd(ID_START), Cmd(ID_STOP), Cmd(ID_REDOWNLOAD), kSep,
    ZV_MENU_PRIORITY, ZV_MENU_MOVE_TO, kSep,
    Cmd(ID_COPY_URL), Cmd(ID_SELECT_ALL), kSep,
    Cmd(ID_REMOVE), Cmd(ID_DELETE),
    kEnd,
};

inline constexpr Item kDropWindowMenuItems[] = {
    Popup(IDS_MENU_TRAY),
    Cmd(ID_TRAY_SHOW), kSep,
    Cmd(ID_FILE_NEW), kSep,
    Cmd(ID_START_ALL), Cmd(ID_STOP_ALL), kSep,
    Cmd(ID_VIEW_DROP_WINDOW), Cmd(ID_APP_EXIT),
    kEnd,
};

inline constexpr Item kCategoryMenuItems[] = {
    Popup(IDS_MENU_CATEGORIES),
    Cmd(ID_CATEGORY_ADD), Cmd(ID_CATEGORY_PROPERTIES), Cmd(ID_CATEGORY_DELETE), kSep,
    Cmd(ID_CATEGORY_OPEN_FOLDER),
    kEnd,
};

// The list header inserts one item per column from position 5 on.
inline constexpr Item kHeaderMenuItems[] = {
    Popup(IDS_MENU_COLUMNS),
    Cmd(ID_HEADER_ALIGN_LEFT), Cmd(ID_HEADER_ALIGN_CENTER), Cmd(ID_HEADER_ALIGN_RIGHT),
    Cmd(ID_HEADER_SORT_ASCENDING), Cmd(ID_HEADER_SORT_DESCENDING),
    kEnd,
};

#undef ZV_MENU_PRIORITY
#undef ZV_MENU_MOVE_TO

// Toolbar buttons (separators as kSep). The language toolbar is filled at run
// time with one button per language module found.
inline constexpr Item kMainToolbarItems[] = {
    Cmd(ID_TB_NEW_DOWNLOAD), Cmd(ID_BATCH_DOWNLOAD), Cmd(ID_LEECH_DOWNLOAD), kSep,
    Cmd(ID_TB_START), Cmd(ID_TB_STOP), Cmd(ID_START_ALL), Cmd(ID_STOP_ALL), kSep,
    Cmd(ID_DELETE), kSep,
    Cmd(ID_OPTIONS), Cmd(ID_CHECK_UPDATE),
};

// Control 2 of this toolbar is the search button whose caption follows the
// current search kind.
inline constexpr Item kSearchToolbarItems[] = {
    Cmd(ID_SEARCH_HOME), Cmd(ID_SEARCH_BOX), Cmd(ID_SEARCH), Cmd(ID_SEARCH_PICTURES), Cmd(ID_SEARCH_VIDEO),
};

// The items of a menu or toolbar resource; empty for an unknown id.
inline std::span<const Item> MenuItems(uint32_t menuId) {
  switch (menuId) {
    case kMainMenu: return kMainMenuItems;
    case kTrayMenu: return kTrayMenuItems;
    case kListMenu: return kListMenuItems;
    case kDropWindowMenu: return kDropWindowMenuItems;
    case kCategoryMenu: return kCategoryMenuItems;
    case kHeaderMenu: return kHeaderMenuItems;
    default: return {};
  }
}

inline std::span<const Item> ToolbarItems(uint32_t toolbarId) {
  switch (toolbarId) {
    case kMainToolbar: return kMainToolbarItems;
    case kSearchToolbar: return kSearchToolbarItems;
    default: return {};
  }
}

}  // namespace zv::menus
