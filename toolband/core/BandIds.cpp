/*
 * Translates identifiers between the English and the German toolbar by adding or removing a fixed
 * offset for each range. EnglishCommand reverses GermanCommand for known commands and yields 0 for
 * anything else.
 */
#include "toolband/core/BandIds.h"

namespace toolband {

uint32_t GermanButton(uint32_t b) { return b + 40000; }
uint32_t GermanMenu(uint32_t m) { return m + 400; }

// Examples: list entry 20005 becomes 40005, button 10770 becomes 50770 and command 32780 becomes
// 62780. The input is not checked, so an unknown number also gets 30000 added.
uint32_t GermanCommand(uint32_t c) {
  if (c == kCmdClearVideos) return 60000;
  if (c >= kCmdVideoFirst && c < kCmdVideoFirst + kMaxDetectedVideos) return c + 20000;
  if (c >= 10700 && c < 10800) return GermanButton(c);
  return c + 30000;
}

uint32_t LocalCommand(uint32_t c, bool german) { return german ? GermanCommand(c) : c; }

uint32_t EnglishCommand(uint32_t id, bool german) {
  if (!german) {
    if (id >= kCmdVideoFirst && id < kCmdVideoFirst + kMaxDetectedVideos) return id;
    if (id == kCmdClearVideos || (id >= 10700 && id < 10800) || (id >= kCmdOpenZelvo && id <= kCmdSiteLast)) return id;
    return 0;
  }
  // The German ranges do not overlap, so an identifier matches one test at most.
  if (id == 60000) return kCmdClearVideos;
  if (id >= kCmdVideoFirst + 20000 && id < kCmdVideoFirst + 20000 + kMaxDetectedVideos) return id - 20000;
  if (id >= 50700 && id < 50800) return id - 40000;
  if (id >= kCmdOpenZelvo + 30000 && id <= kCmdSiteLast + 30000) return id - 30000;
  return 0;
}

}  // namespace toolband
