/*
 * Supplies the real desktop actions by starting external programs, and keeps the table through
 * which the rest of the program calls them. Desktop() returns that table, which starts out with
 * the real functions; SetDesktopHooks swaps in another after filling its gaps. The table has no
 * lock of its own.
 */
#include "platform/DesktopHooks.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Spawn.h"

namespace platform {
namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string all = path;
  size_t start = 0;
  // The <= lets a last entry without a colon end the loop cleanly: for "/usr/bin:/bin" start goes
  // 0, 9, 14, and 14 exceeds the length 13. Empty entries are skipped.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// "/a/b.zip" gives "/a", "/b.zip" gives "/", and a bare "b.zip" gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// file:// address of an absolute path, with the characters an URI cannot carry escaped.
std::string FileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // The byte must be unsigned, or values from 0x80 up would give a negative index into kHex. A
  // space (0x20) becomes "%20", and a UTF-8 letter becomes one escape per byte.
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int RealPowerOff() { return StartProcess("systemctl", {"poweroff"}); }

int RealExplore(const std::string& path) {
  if (path.empty()) return 0;
  // The file manager interface selects the item in its folder; without a
  // session bus or a file manager that offers it, the folder is opened instead.
  if (path[0] == '/' && OnPath("dbus-send")) {
    int code = -1;
    if (RunProcess("dbus-send",
                   {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                    "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                    "array:string:" + FileUri(path), "string:"},
                   3000, &code) == 1 &&
        code == 0) {
      // Success needs both a completed run and exit code 0; anything else falls through to opening
      // the folder.
      return 1;
    }
  }
  return OpenWithDesktop(FolderOf(path));
}

int RealPlaySound(const std::string& file) {
  if (file.empty()) return 0;
  for (const char* player : {"paplay", "aplay", "pw-play"}) {
    // The first player found decides the result; the others are not tried if it fails to start.
    if (OnPath(player)) return StartProcess(player, {file});
  }
  return 0;
}

// Built on first use, so the table is filled whenever it is first asked for.
DesktopHooks& Table() {
  static DesktopHooks hooks = RealDesktopHooks();
  return hooks;
}

}  // namespace

DesktopHooks RealDesktopHooks() {
  DesktopHooks h;
  h.powerOff = RealPowerOff;
  h.open = OpenWithDesktop;
  h.explore = RealExplore;
  h.playSound = RealPlaySound;
  return h;
}

DesktopHooks& Desktop() { return Table(); }

void SetDesktopHooks(DesktopHooks hooks) {
  DesktopHooks real = RealDesktopHooks();
  // Calling an empty std::function throws, so these four gaps are filled before the table is
  // replaced.
  if (!hooks.powerOff) hooks.powerOff = real.powerOff;
  if (!hooks.open) hooks.open = real.open;
  if (!hooks.explore) hooks.explore = real.explore;
  if (!hooks.playSound) hooks.playSound = real.playSound;
  Table() = std::move(hooks);
}

}  // namespace platform
