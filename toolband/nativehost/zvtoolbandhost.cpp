// zvtoolbandhost: the native-messaging host of the browser extension's tool
// band. The extension keeps one connection open for the life of its background
// page; the host answers each request with one reply (see BandSession.h).
#include <unistd.h>

#include <csignal>

#include "launcher/host/NativeMessage.h"
#include "toolband/core/BandRegistration.h"
#include "toolband/nativehost/BandSession.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  bandnative::BandSession session(toolband::ChooseBandLanguage());
  for (;;) {
    std::string text;
    const int r = host::ReadMessage(STDIN_FILENO, text);
    if (r == 0) return 0;
    if (r < 0) return 1;
    if (!host::WriteMessage(STDOUT_FILENO, session.Handle(text))) return 1;
  }
}
