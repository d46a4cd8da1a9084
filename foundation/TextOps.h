// The ordinary operations on 8-bit texts that std::string lacks: trimming,
// collapsing runs, replacing every occurrence, comparing without regard to case.
// Case rules are ASCII only, so the results never depend on the user's locale.
#pragma once

#include <string>
#include <string_view>

// Removes every character of chars from both ends.
std::string TrimChars(std::string_view text, std::string_view chars);
// Removes white space (blank, tab, CR, LF, VT, FF) from both ends.
std::string TrimWhite(std::string_view text);
// Replaces each run of separator by a single one.
std::string CollapseRuns(std::string_view text, char separator);
// Replaces every occurrence of what (not empty) by with, left to right; text
// inserted is not searched again. Returns the number of replacements.
int ReplaceAll(std::string& text, std::string_view what, std::string_view with);
// ASCII lower-case copy.
std::string ToLowerAscii(std::string_view text);
// Equal without regard to ASCII letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);
// Position of what in text without regard to ASCII letter case, or npos.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from = 0);
