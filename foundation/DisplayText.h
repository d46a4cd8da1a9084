// The texts of sizes, speeds and durations shown by the list, the panes, the
// notifier and the main frame. The decimal point is always "." whatever the
// user's locale, so the texts stay the same in every language module.
#pragma once

#include <cstdint>
#include <string>

// "%d Bytes" below 1024, "%.2f KB" below 1 MiB, "%.2f MB" below 1 GiB, else "%.2f GB"
// (units of 1024).
std::string SizeText(uint64_t bytes);
// The size text of the bytes per second followed by "/sec".
std::string SpeedText(uint64_t bytes_per_second);
// "%ld:%02ld:%02ld": hours (not limited to two digits), minutes, seconds. A
// negative count (an unknown time) shows as 0:00:00.
std::string DurationText(long long seconds);
