// zvcapturehost: the native-messaging host of the browser extension. The
// browser starts it and sends it, for each download that starts, the address,
// its referrer and its cookies; it decides exactly as ZVLauncher does for that
// address (the same code: filter, prompt, hand-off or start of ZelvoDM) and
// answers whether ZelvoDM took the download.
//
// The browser names its caller in the first argument: "chrome-extension://..."
// is the Chromium family (browser kind "IE"), anything else Firefox ("MOZ").
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "launcher/Launcher.h"
#include "launcher/host/NativeMessage.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const bool chromium = argc > 1 && std::strncmp(argv[1], "chrome-extension://", 19) == 0;
  const char* kind = chromium ? "IE" : "MOZ";
  for (;;) {
    std::string text;
    const int r = host::ReadMessage(STDIN_FILENO, text);
    if (r == 0) return 0;
    if (r < 0) {
      host::WriteMessage(STDOUT_FILENO, host::ReplyJson(false, "the request could not be read"));
      return 1;
    }
    host::CaptureRequest req;
    std::string error;
    if (!host::ParseCaptureRequest(text, req, error)) {
      if (!host::WriteMessage(STDOUT_FILENO, host::ReplyJson(false, error))) return 1;
      continue;
    }
    const app::CommandLineOptions opts = {{kind, ""}, {"URL", req.url}};
    const int code = launcher::RunLauncher(opts, launcher::LauncherEnv(), {req.cookies, req.referrer});
    if (!host::WriteMessage(STDOUT_FILENO, host::ReplyJson(code == 0))) return 1;
  }
}
