// What the program asks of the desktop, behind one replaceable table: powering
// the machine off, opening a file, folder or address with the desktop's chosen
// program, showing a file in the file manager, playing a sound, and whether a
// notification area exists. Tests put their own functions in the table, so a
// test never powers anything off, opens a browser or plays a sound.
//
// The table is set up before the services start and read afterwards; replacing
// it while other threads use it is not supported.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct DesktopHooks {
  // Powers the computer off without asking the running programs. 1 when the
  // request was handed to the system.
  std::function<int()> powerOff;
  // "open": a file, folder or web address with the desktop's program. 1 when started.
  std::function<int(const std::string& target)> open;
  // "explore": the file manager showing the given file or folder. 1 when started.
  std::function<int(const std::string& path)> explore;
  // Plays a sound file without waiting; a missing audio device is not an error.
  std::function<int(const std::string& file)> playSound;
  // Whether the desktop has a notification area. Empty: the window asks its
  // toolkit (the core has no way to know).
  std::function<bool()> trayAvailable;
};

// The table in force (the real desktop unless replaced).
DesktopHooks& Desktop();
// Replaces the whole table; a member left empty falls back to the real one,
// except trayAvailable, which stays empty and so leaves the toolkit to decide.
void SetDesktopHooks(DesktopHooks hooks);
// The real desktop: "systemctl poweroff", xdg-open, the freedesktop file-manager
// interface (falling back to xdg-open on the folder), and paplay/aplay.
DesktopHooks RealDesktopHooks();

}  // namespace platform
