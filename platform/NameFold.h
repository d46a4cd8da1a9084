// Letter-case folding of registry key and value names. Windows users expect
// "Software\Zelvo" and "SOFTWARE\zelvo" to be the same key, also for names with
// accented or non-Latin letters, so folding covers more than ASCII: the Latin-1
// supplement, Latin Extended-A, Greek and Cyrillic capitals fold to their small
// letters. Anything else (and invalid UTF-8) is kept byte for byte, so two names
// that differ there stay different.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string FoldName(std::string_view name);

}  // namespace platform
