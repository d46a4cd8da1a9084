// The launcher's dialogs live in a module of their own (ZVLauncherDialogs.so,
// next to the program), loaded only when a dialog has to be shown: a launcher
// run that needs no question loads no window toolkit and opens no display, and
// the browser host (a program without a toolkit) shows the same dialogs.
#pragma once

#include <string>

extern "C" {

// Browser kinds.
enum { kZvlBrowserChromium = 1, kZvlBrowserFirefox = 2 };

struct ZvlConfirmIn {
  const char* url;
  const char* fileName;
  const char* webSite;
  int browserKind;   // names the second radio button
  int hideChoice;    // both radio buttons hidden
  int language;      // 1033 English, anything else German
};

struct ZvlConfirmOut {
  int ok;         // OK pressed (Cancel or closing: 0)
  int useZelvo;   // the first radio button was chosen
  int dontAsk;    // the don't-ask-again box was ticked
};

// 1 when the dialog ran (out filled); 0 when it could not be shown (no display).
typedef int (*ZvlShowConfirmFn)(const ZvlConfirmIn* in, ZvlConfirmOut* out);
// 1 when the dialog ran, 0 when it could not be shown.
typedef int (*ZvlShowInformationFn)(void);

}

namespace launcher {

// File name of the module.
extern const char kDialogModuleName[];

// The folder of the running program, with a trailing "/".
std::string OwnProgramFolder();

// Runs the confirm dialog from the module beside the running program. 0 when
// it could not be shown (no display, module missing): a question nobody can
// answer counts as not confirmed.
int RunConfirmDialog(const ZvlConfirmIn& in, ZvlConfirmOut& out);
// Runs the information dialog; 0 when it could not be shown.
int RunInformationDialog();

}  // namespace launcher
