/*
 * Writes or removes the desktop autostart entry. WriteStartEntry builds the program path from the
 * install folder, StartEntryExec turns it into a quoted Exec value, and the whole text goes to a
 * temporary file that is renamed into place. An empty Exec value or a missing install folder ends
 * the work before any file is touched.
 */
#include "app/settings/StartEntry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/settings/SettingsKey.h"
#include "platform/Xdg.h"

std::string StartEntryPath() { return platform::ConfigHome() + "/autostart/ZelvoDM.desktop"; }

std::string StartEntryExec(const std::string& programPath) {
  if (programPath.empty()) return {};
  // Inside double quotes the format wants ", `, $ and \ escaped with a
  // backslash; the value as a whole then doubles every backslash, and a
  // literal % is written %%.
  std::string quoted = "\"";
  for (char c : programPath) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return {};
    if (c == '"' || c == '`' || c == '$') {
      // Two levels are undone on reading: a $ is stored as \\$, which the value level turns into
      // \$ and the quoting level into $. A backslash needs four for the same reason.
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += "\" /minimized:";
  return quoted;
}

int WriteStartEntry(uint32_t launchOnStartup) {
  const std::string path = StartEntryPath();
  if (launchOnStartup == 0) {
    return unlink(path.c_str()) == 0 || errno == ENOENT ? 1 : 0;
  }
  std::string dir;
  if (!ReadInstallDir(dir)) return 0;
  const std::string exec = StartEntryExec(StripTrailingSlashes(dir) + "/ZelvoDM");
  if (exec.empty()) return 0;
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=ZelvoDM\n"
      "Comment=Download manager\n"
      "Exec=" + exec + "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  if (!platform::MakeDirs(platform::ConfigHome() + "/autostart")) return 0;
  // Written beside and renamed over, so a reader never sees half an entry.
  const std::string tmp = path + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return 0;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, so the loop cannot spin without progress.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // close stands first in the test, so the descriptor is released even after a failed write.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return 0;
  }
  return 1;
}
