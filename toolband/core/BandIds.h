// Identifiers of the tool band's toolbar: buttons, menus, commands and texts.
// The English toolbar uses these numbers; the German one the same plus fixed
// offsets (see ToEnglishId / FromEnglishId), so one toolbar class serves both.
#pragma once

#include <cstdint>

namespace toolband {

inline constexpr uint32_t kLangEnglish = 1033;

// Toolbar resources.
inline constexpr uint32_t kToolbarEnglish = 200;
inline constexpr uint32_t kToolbarGerman = 600;

// Buttons, in order.
inline constexpr uint32_t kBtnHome = 10768;
inline constexpr uint32_t kBtnSearchBox = 10769;   // placeholder under the search box
inline constexpr uint32_t kBtnSearch = 10770;
inline constexpr uint32_t kBtnNews = 10771;
inline constexpr uint32_t kBtnVideos = 10772;
inline constexpr uint32_t kBtnMaps = 10773;
inline constexpr uint32_t kBtnLocal = 10774;
inline constexpr uint32_t kBtnVideoSites = 10775;
inline constexpr uint32_t kBtnSoftwareSites = 10776;
inline constexpr uint32_t kBtnMusicSites = 10777;
inline constexpr uint32_t kBtnNew = 10778;
inline constexpr uint32_t kBtnDownload = 10779;
inline constexpr uint32_t kBtnVideoList = 10710;

// Menus.
inline constexpr uint32_t kMenuZelvo = 203;
inline constexpr uint32_t kMenuDownload = 209;
inline constexpr uint32_t kMenuSearch = 210;
inline constexpr uint32_t kMenuVideoList = 211;
inline constexpr uint32_t kMenuVideoSites = 218;
inline constexpr uint32_t kMenuSoftwareSites = 219;
inline constexpr uint32_t kMenuMusicSites = 220;

// Menu commands.
inline constexpr uint32_t kCmdOpenZelvo = 32780;
inline constexpr uint32_t kCmdClickMonitoring = 32781;
inline constexpr uint32_t kCmdDropWindow = 32782;
inline constexpr uint32_t kCmdOptions = 32783;
inline constexpr uint32_t kCmdHelp = 32784;
inline constexpr uint32_t kCmdAllLinks = 32785;
inline constexpr uint32_t kCmdPictures = 32786;
inline constexpr uint32_t kCmdVideos = 32790;
inline constexpr uint32_t kCmdKindFirst = 32791;   // web; 8 kinds up to 32798
inline constexpr uint32_t kCmdKindLast = 32798;
inline constexpr uint32_t kCmdClearHistory = 32799;
inline constexpr uint32_t kCmdSiteFirst = 32800;
inline constexpr uint32_t kCmdSiteLast = 32814;
inline constexpr uint32_t kCmdVideoFirst = 20000;  // list entry i is 20000 + i
inline constexpr uint32_t kCmdClearVideos = 30000;

// Strings.
inline constexpr uint32_t kStrTitle = 100;
inline constexpr uint32_t kStrSearchWeb = 101;
inline constexpr uint32_t kStrNoVideo = 107;
inline constexpr uint32_t kStrVideoOne = 109;
inline constexpr uint32_t kStrVideoMany = 110;
inline constexpr uint32_t kStrCueFirst = 111;       // cue texts of the 8 kinds: 111..118
inline constexpr uint32_t kStrCaptionFirst = 119;   // captions of kinds 1..7: 119..125

// The longest detected-video list: the oldest entries go first. Far below the
// 10000 identifiers a list has before its menu ids reach other commands.
inline constexpr uint32_t kMaxDetectedVideos = 100;

// German identifiers: buttons and tooltips plus 40000, menus plus 400,
// commands plus 30000, list entries plus 20000, "Clear Video List" 60000.
uint32_t GermanButton(uint32_t englishButton);
uint32_t GermanMenu(uint32_t englishMenu);
uint32_t GermanCommand(uint32_t englishCommand);
// The English command of a command identifier of either toolbar; 0 for none.
uint32_t EnglishCommand(uint32_t id, bool german);
// The identifier a toolbar of that language uses for an English command.
uint32_t LocalCommand(uint32_t englishCommand, bool german);

}  // namespace toolband
