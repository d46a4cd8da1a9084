// ZVLauncher: started by the browser integrations with one request; answers
// with its exit code (see launcher/Launcher.h). It has no window of its own and
// opens a display only for a dialog it has to show.
#include <csignal>

#include "app/CommandLine.h"
#include "launcher/Launcher.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const app::CommandLineOptions opts = app::ParseCommandLineOptions(app::CommandLineFromArgs(argc, argv));
  return launcher::RunLauncher(opts, launcher::LauncherEnv());
}
