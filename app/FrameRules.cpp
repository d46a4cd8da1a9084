/*
 * Pure decisions and text building for the main window: each function works only on its arguments,
 * apart from the local time zone used for clock texts. No state is kept between calls, so order
 * does not matter.
 */
#include "app/FrameRules.h"

#include <array>

#include "foundation/DisplayText.h"
#include "translations/StringIds.h"

namespace app {

// The tests run from the mildest outcome to exit. With exiting set, hiding is ruled out but the
// question can still come; noQuestions rules out both and leads straight to kExit.
CloseAction DecideClose(const CloseInputs& in) {
  // Hiding is only a close while a tray icon leads back to the window.
  if (in.xButtonBehaviour == 1 && !in.exiting && !in.noQuestions && in.trayAvailable) {
    return CloseAction::kHide;
  }
  if (!in.noQuestions && in.exitPrompt != 0 && in.activeDownloads) return CloseAction::kAskFirst;
  return CloseAction::kExit;
}

bool MinimizeHides(uint32_t minimizeHides, bool trayAvailable) { return minimizeHides != 0 && trayAvailable; }

// Works by exclusion: an id that is neither listed nor in the search kind range counts as
// available, so a new command is enabled unless it is added here.
bool IsCommandAvailable(uint32_t id) {
  static constexpr std::array kLater = {
      ID_BATCH_DOWNLOAD,  ID_LEECH_DOWNLOAD,  ID_OPTIONS,          ID_VIEW_GRAPH,
      ID_VIEW_PROPERTIES, ID_VIEW_PREVIEW,    ID_VIEW_DROP_WINDOW, ID_CUSTOMIZE,
      ID_CHECK_UPDATE,    ID_STATUS_WINDOW,   ID_SEARCH_HOME,      ID_SEARCH_BOX,
      ID_SEARCH,          ID_SEARCH_PICTURES, ID_SEARCH_VIDEO,     ID_SEARCH_CLEAR_HISTORY,
  };
  for (uint32_t later : kLater) {
    if (later == id) return false;
  }
  if (id >= ID_SEARCH_KIND_WEB && id <= ID_SEARCH_KIND_STOCKS) return false;
  return true;
}

std::string TrayTooltip(const std::string& title, const std::string& idleText, uint64_t bytesPerSecond) {
  if (bytesPerSecond == 0) return title + idleText;
  return title + " [" + SpeedText(bytesPerSecond) + " ]";
}

namespace {

std::string FormatTime(const std::string& format, time_t t) {
  struct tm parts {};
  localtime_r(&t, &parts);
  char buf[128];
  // strftime returns 0 when the result does not fit the 128 bytes, which gives an empty time text.
  size_t n = strftime(buf, sizeof buf, format.c_str(), &parts);
  return std::string(buf, n);
}

}  // namespace

SchedulerTexts FormatSchedulerTexts(const SchedulerTextIds& t, const SchedulerState& s, time_t now) {
  SchedulerTexts out;
  out.now = t.nowPrefix + FormatTime(t.clockFormat, now) + "]";
  if (!s.startScheduled) {
    // Strictly earlier: a start due in this very second still shows its time.
    out.start = t.startNone;
  } else if (s.startAt < now) {
    out.start = t.startPast;
  } else {
    out.start = t.startAt + FormatTime(t.clockFormat, s.startAt) + "]";
  }
  if (!s.stopScheduled) {
    out.stop = t.stopNone;
  } else if (s.stopAt < now) {
    out.stop = t.stopPast;
  } else {
    out.stop = t.stopAt + FormatTime(t.clockFormat, s.stopAt) + "]";
  }
  return out;
}

std::string UrlFromClipboardText(const std::string& text) {
  // https:// too: the engine fetches it, and today most addresses are https.
  for (const char* scheme : {"http://", "https://", "ftp://", "mms://"}) {
    if (text.find(scheme) != std::string::npos) return text;
  }
  return {};
}

}  // namespace app
