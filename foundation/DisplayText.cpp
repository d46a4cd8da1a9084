#include "foundation/DisplayText.h"

#include <charconv>
#include <cstdio>

namespace {

// "%.2f <unit>" without the C library's locale: the GUI toolkit switches
// LC_NUMERIC to the user's, which would print "1,50 KB" in some languages.
std::string Fixed2(double value, const char* unit) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  std::string out(buf, res.ptr);
  out += ' ';
  out += unit;
  return out;
}

}  // namespace

std::string SizeText(uint64_t v) {
  if (v >= 1073741824ull) return Fixed2(static_cast<double>(v) / 1073741824.0, "GB");
  if (v >= 1048576ull) return Fixed2(static_cast<double>(v) / 1048576.0, "MB");
  if (v < 1024) return std::to_string(v) + " Bytes";
  return Fixed2(static_cast<double>(v) / 1024.0, "KB");
}

std::string SpeedText(uint64_t bytes_per_second) { return SizeText(bytes_per_second) + "/sec"; }

std::string DurationText(long long seconds) {
  if (seconds < 0) seconds = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
  return buf;
}
