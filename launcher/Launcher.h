// ZVLauncher's work: one request from a browser integration, answered by an
// exit code (0 handled, 1 the browser goes on by itself or nothing could be
// done).
//
//   ZVLauncher /MOZ: /URL:http://host/file.zip   decide, maybe ask, hand over
//   ZVLauncher /IE: /URL:https://host/file.zip   the same for the Chromium family
//   ZVLauncher /IE: /turnoncatchie:              a switch (see RunSwitch)
//
// Browser kinds: "IE" (1) is the Chromium family, "MOZ" (2) is Firefox; each
// selects its own pair of settings (CaptureIE/PromptIE, CaptureFirefox/
// PromptFireFox) and names its browser in the confirm dialog.
//
// Settings live in the current user's key "Software\Zelvo Software\ZelvoDM".
// "Install_Dir" is the user's value unless that is missing or the "123"
// sentinel; then the machine's value, written by the install step, is used.
// ZelvoDM is started from "<Install_Dir>ZelvoDM" with each option its own
// argument word and never through a shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/CommandLine.h"
#include "launcher/DialogModule.h"

namespace launcher {

constexpr int kBrowserIE = 1;    // the Chromium family
constexpr int kBrowserMoz = 2;   // Firefox

// What the browser host knows beyond the address; empty for a command-line run.
struct UrlExtras {
  std::string cookieText;   // "name=value; name2=value2" for the address
  std::string referrer;
};

struct LauncherEnv {
  std::string socketPath;        // "" = the user's hand-off socket
  int replyTimeoutMs = 30000;    // longest wait for each answer of ZelvoDM
  // The dialogs; by default from the dialog module.
  std::function<int(const ZvlConfirmIn&, ZvlConfirmOut&)> confirm = RunConfirmDialog;
  std::function<int()> information = RunInformationDialog;
};

// The whole run for a parsed command line; the exit code.
int RunLauncher(const app::CommandLineOptions& opts, const LauncherEnv& env, const UrlExtras& extras = {});

// The text the switch records carry at offset 8 (the receiver does not read it).
extern const char kSwitchRecordText[];

}  // namespace launcher
