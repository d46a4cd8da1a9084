// File names that come from outside (an address, a server's answer, a page's
// link): made into one plain name that the file system takes and that cannot
// harm the folder it lands in or the terminal it is printed on.
#pragma once

#include <string>
#include <string_view>

// Longest name in bytes: the file system allows 255, and the temporary
// suffix ".zv#" and a " (99)" of a name already taken must still fit.
constexpr size_t kMaxServerNameBytes = 240;

// Control characters (bytes below 0x20 and 0x7F) are removed, "/" becomes
// "_", blanks at both ends go, and a name longer than kMaxServerNameBytes is
// cut at a UTF-8 character boundary before its extension, which is kept.
// Returns "" when nothing usable is left ("", "." or "..").
std::string SafeFileName(std::string_view name);

// SafeFileName, and a leading "." becomes "_": a name a server or a page
// chose never makes a hidden file (".bash_profile" in a home folder would be
// a login script).
std::string SafeServerFileName(std::string_view name);

// The text with every control character shown as "\xNN" (and "\" as "\\"),
// for lines printed to a terminal or a list.
std::string PrintableText(std::string_view text);
