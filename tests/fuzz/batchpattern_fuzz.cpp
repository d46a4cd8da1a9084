// Input: pattern, from, to and name pattern on separate lines; the kind is taken
// from the first byte's low bit. Checks the expander's invariants on any input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "webanalysis/BatchPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  batch::SeriesKind kind = (size > 0 && (data[0] & 1)) ? batch::SeriesKind::Letters : batch::SeriesKind::Numbers;
  std::string_view parts[4];
  for (int i = 0; i < 4; ++i) {
    size_t nl = in.find('\n');
    parts[i] = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  }
  batch::BatchSettings s;
  s.pattern = std::string(parts[0].substr(0, 4096));
  s.kind = kind;
  s.from = batch::ParseSeriesValue(kind, parts[1]).value_or(0);
  s.to = batch::ParseSeriesValue(kind, parts[2]).value_or(0);
  // Keep each run short: the bound itself is covered by the unit tests.
  if (s.to > s.from + 50) s.to = s.from + 50;
  s.name_pattern = std::string(parts[3].substr(0, 1024));
  s.name_kind = kind;
  batch::BatchPreview pv = batch::GeneratePreview(s);
  bool has_placeholder = !batch::FindPlaceholders(s.pattern).empty();
  if (!has_placeholder && !pv.rows.empty()) std::abort();
  for (const auto& row : pv.rows) {
    if (row.address.find(' ') != std::string::npos) std::abort();
    // A field is never narrower than its placeholder.
    if (row.address.size() < s.pattern.size()) std::abort();
  }
  return 0;
}
