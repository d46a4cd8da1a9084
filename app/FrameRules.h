// The main window's decisions that need no window: what closing and minimizing
// mean, which commands exist yet, the tray tooltip and the scheduler texts of the
// status bar. The Qt frame (ui/frame) asks these and only carries them out.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace app {

enum class CloseAction {
  kHide,       // only hide the window; everything goes on
  kAskFirst,   // ask string 243 (Yes ends, anything else cancels), then exit
  kExit,       // exit at once
};

struct CloseInputs {
  uint32_t xButtonBehaviour = 1;
  uint32_t exitPrompt = 1;
  bool exiting = false;          // the user chose exit (57665, the tray menu, message 1042)
  bool trayAvailable = true;     // without a notification area a hidden window is unreachable
  bool activeDownloads = false;
  bool noQuestions = false;      // session end or a signal: never ask
};

// The close button (or any close) of the main window.
CloseAction DecideClose(const CloseInputs& in);

// Minimizing: true when the window is to be hidden instead (MinimizeHides set
// and a tray icon to come back through).
bool MinimizeHides(uint32_t minimizeHides, bool trayAvailable);

// Whether a main-frame command is carried out in this build. Commands whose
// dialogs or panes come later (new download dialog, batch, harvest, options,
// properties, graph, preview, drop window, web search, customisation, update)
// stay visible and disabled instead of pretending to work.
bool IsCommandAvailable(uint32_t commandId);

// The tray icon's tooltip: title + " [" + speed + " ]" while something is
// received, else title + idle text.
std::string TrayTooltip(const std::string& title, const std::string& idleText, uint64_t bytesPerSecond);

// The three scheduler texts of the status bar.
struct SchedulerTexts {
  std::string now;
  std::string start;
  std::string stop;
};

struct SchedulerState {
  bool startScheduled = false;
  time_t startAt = 0;
  bool stopScheduled = false;
  time_t stopAt = 0;
};

// texts: the strings 334 (now), 335/336/337 (start at / none / passed) and
// 338/339/340 (stop); clockFormat the strftime format of the times.
struct SchedulerTextIds {
  std::string nowPrefix, startAt, startNone, startPast, stopAt, stopNone, stopPast, clockFormat;
};
SchedulerTexts FormatSchedulerTexts(const SchedulerTextIds& t, const SchedulerState& s, time_t now);

// The new-download command reads the clipboard: its whole text is the address
// when it holds "http://", "https://", "ftp://" or "mms://" anywhere, else no address.
std::string UrlFromClipboardText(const std::string& text);

}  // namespace app
