// Starting ZelvoDM when the user logs on: an autostart entry of the desktop
// ($XDG_CONFIG_HOME/autostart/ZelvoDM.desktop) that starts the installed
// program (Install_Dir + "ZelvoDM") with "/minimized:".
#pragma once

#include <cstdint>
#include <string>

// Where the entry lives.
std::string StartEntryPath();

// The Exec line's value for a program path: the path quoted and escaped as the
// desktop entry format wants it, then " /minimized:". Empty when the path holds
// characters an entry cannot carry (control characters).
std::string StartEntryExec(const std::string& programPath);

// launchOnStartup non-zero writes the entry (replacing an older one); without a
// readable Install_Dir nothing is written and the result is 0. Zero removes the
// entry (1 also when there was none). 1 on success, else 0.
int WriteStartEntry(uint32_t launchOnStartup);
