// Message numbers and helpers shared by the main frame's source files.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "translations/StringIds.h"

namespace zvui::frame_internal {

// OnPosted switches on these and hands every other number to the list handler. A new number must
// therefore differ from the list view's own messages, or it would be caught before reaching them.
inline constexpr uint32_t kMsgDropped = 1033;
inline constexpr uint32_t kMsgProcessRequest = 1038;
inline constexpr uint32_t kMsgPowerOff = 1041;
inline constexpr uint32_t kMsgExit = 1042;
inline constexpr uint32_t kMsgShredStart = 1044;
inline constexpr uint32_t kMsgShredEnd = 1045;
inline constexpr uint32_t kMsgPopupClicked = 2023;

// Both ends belong to the range: 30000 and 31000 are list commands, 31001 is not.
inline constexpr uint32_t kMoveToFirst = 30000;
inline constexpr uint32_t kMoveToLast = 31000;

// Commands whose enable flag the list view and the category view set.
inline constexpr uint32_t kListCommands[] = {ID_START, ID_STOP,   ID_DELETE,       ID_COPY_URL,   ID_STATUS_WINDOW,
                                      ID_OPEN,  ID_REDOWNLOAD, ID_REMOVE,   ID_OPEN_FOLDER, ID_CATEGORY_ADD,
                                      ID_CATEGORY_DELETE, ID_CATEGORY_PROPERTIES, ID_CATEGORY_OPEN_FOLDER,
                                      ID_PRIORITY_1, ID_PRIORITY_2, ID_PRIORITY_3, ID_PRIORITY_4,
                                      ID_PRIORITY_5, ID_PRIORITY_NONE, ID_MOVE_TO_NO_CATEGORY,
                                      ID_SELECT_ALL, ID_START_ADDED, ID_EXPORT_LIST};

// Expects an id that has been through FlagOf, since toolbar twins are not in the table.
inline bool IsListCommand(uint32_t id) {
  for (uint32_t c : kListCommands) {
    if (c == id) return true;
  }
  return (id >= kMoveToFirst && id <= kMoveToLast);
}

// Toolbar twins of list commands share their flag.
inline uint32_t FlagOf(uint32_t id) {
  if (id == ID_TB_START) return ID_START;
  if (id == ID_TB_STOP) return ID_STOP;
  return id;
}

inline constexpr char kProfileRoot[] = "Software\\Zelvo Software\\ZelvoDM\\ZelvoDM";
inline constexpr char kLayoutSection[] = "Layouts";

// Layout and placement blobs, stored whole (no size cut as for settings values).
inline void ReadBlob(platform::RegKey& key, const char* name, std::vector<uint8_t>& out) {
  // The result is cleared first, so a missing value or one of another type leaves it empty and
  // never holding old bytes. Callers test for empty.
  platform::RegValue v;
  out.clear();
  if (key.QueryValue(name, v) == 1 && v.type == platform::RegType::Binary) out = v.data;
}

inline void WriteBlob(platform::RegKey& key, const char* name, std::vector<uint8_t> bytes) {
  key.SetValue(name, platform::RegValue::FromBinary(std::move(bytes)));
}

// Menu texts hold a prompt, a line break and a caption: "Opens a file\nOpen" gives "Open" here and
// "Opens a file" from PromptOf. Only the first break counts, and without one both return the whole
// text.
inline QString CaptionOf(const QString& text) {
  int nl = text.indexOf(QLatin1Char('\n'));
  return nl < 0 ? text : text.mid(nl + 1);
}

inline QString PromptOf(const QString& text) {
  int nl = text.indexOf(QLatin1Char('\n'));
  return nl < 0 ? text : text.left(nl);
}

}  // namespace zvui::frame_internal
