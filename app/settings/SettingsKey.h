// The registry key that holds every setting of the system, and the few values
// read straight from it by more than one program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Registry.h"

// Under the current user's root.
inline constexpr char kSettingsKeyPath[] = "Software\\Zelvo Software\\ZelvoDM";
// Sub-key of the settings key that holds the site accounts.
inline constexpr char kAccountsKeyPath[] = "Software\\Zelvo Software\\ZelvoDM\\Accounts";

// Opens the settings key; with create it is made when missing. nullptr when it
// is missing (and create is false) or the registry cannot be opened.
std::unique_ptr<platform::RegKey> OpenSettingsKey(bool create);

// "Install_Dir": the folder of the installed programs, written by the install
// step. Read under the local machine's settings key first, then under the
// current user's; nothing is written when it is missing. 1 and the text (as
// stored, normally with a trailing '/'), or 0.
int ReadInstallDir(std::string& out);

// The folder without trailing slashes ("/" stays "/").
std::string StripTrailingSlashes(std::string path);

// "ThemeID" as the main frame uses it: the command ids 32780 to 32791 are
// themes, any other stored value counts as the default 32783.
inline constexpr uint32_t kDefaultThemeID = 32783;
uint32_t EffectiveThemeID(uint32_t stored);
