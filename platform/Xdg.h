// The per-user folders of the freedesktop layout, read from the environment on
// every call (tests point them at temporary folders).
#pragma once

#include <string>

namespace platform {

// $XDG_CONFIG_HOME, default $HOME/.config. No trailing slash.
std::string ConfigHome();
// $XDG_DATA_HOME, default $HOME/.local/share. No trailing slash.
std::string DataHome();
// The private run-time folder of this system: $XDG_RUNTIME_DIR/zelvo, or
// /tmp/zelvo-<uid> when XDG_RUNTIME_DIR is unset, or, when that name was taken
// by someone else, $XDG_CACHE_HOME/zelvo-run (default ~/.cache/zelvo-run).
// Created with mode 0700 when missing; an existing folder that is not ours or
// is open to others is refused, since the instance lock and the hand-off
// socket live there; empty when no folder is usable.
std::string RuntimeDir();
// Creates a folder and its parents (mode 0700 for new ones); 1 on success or if it exists.
int MakeDirs(const std::string& path);

}  // namespace platform
