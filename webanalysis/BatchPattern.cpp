/*
 * Expands a pattern with '#' runs into the rows of a preview. GeneratePreview settles the range,
 * limits the row count before building anything, then makes each row through BuildAddress,
 * FileNamePart and BuildName. Both builders turn the value into text once and let Fill put it into
 * every placeholder; they differ in how blanks are padded. The functions share no state, so each
 * result depends on the arguments alone.
 */
#include "webanalysis/BatchPattern.h"

#include <algorithm>

namespace batch {

// "a##b#" gives {1, 2} and {4, 1}. The runs come out in order and never overlap, which Fill relies
// on when it copies the text between them.
std::vector<Placeholder> FindPlaceholders(std::string_view pattern) {
  std::vector<Placeholder> out;
  size_t i = 0;
  while (i < pattern.size() && out.size() < kMaxPlaceholders) {
    if (pattern[i] != '#') {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < pattern.size() && pattern[i] == '#') ++i;
    out.push_back({start, i - start});
  }
  return out;
}

std::optional<uint32_t> LetterValue(std::string_view text) {
  // The length limit also rules out overflow: the largest text, "zzzzz", is 11881375.
  if (text.empty() || text.size() > kMaxValueChars) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return std::nullopt;
    // "cab" goes 2, then 2 * 26 + 0 = 52, then 52 * 26 + 1 = 1353.
    v = v * 26 + static_cast<uint32_t>(c - 'a');
  }
  return v;
}

std::string LetterText(uint32_t value) {
  std::string s;
  // The digits come out lowest first and are reversed afterwards: 28 gives 'c', then 'b', hence
  // "bc". Testing at the end lets 0 still produce "a".
  do {
    s.push_back(static_cast<char>('a' + value % 26));
    value /= 26;
  } while (value != 0);
  std::reverse(s.begin(), s.end());
  return s;
}

std::optional<uint32_t> ParseSeriesValue(SeriesKind kind, std::string_view text) {
  if (kind == SeriesKind::Letters) return LetterValue(text);
  // Five digits reach 99999 at most, so the sum below cannot overflow.
  if (text.empty() || text.size() > kMaxValueChars) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

std::string SeriesText(SeriesKind kind, uint32_t value) {
  return kind == SeriesKind::Letters ? LetterText(value) : std::to_string(value);
}

namespace {

// value right-aligned in a field of width characters, padded with pad; a wider
// value is written in full.
std::string Field(const std::string& value, size_t width, char pad) {
  if (value.size() >= width) return value;
  return std::string(width - value.size(), pad) + value;
}

// Copies pattern with every placeholder replaced by field_text(width).
template <typename FieldFn>
std::string Fill(std::string_view pattern, FieldFn field_text) {
  std::vector<Placeholder> ph = FindPlaceholders(pattern);
  std::string out;
  out.reserve(pattern.size() + 8);
  size_t at = 0;
  for (const Placeholder& p : ph) {
    out.append(pattern.substr(at, p.pos - at));
    out.append(field_text(p.width));
    at = p.pos + p.width;
  }
  // Copies what follows the last placeholder, or the whole pattern when there is none.
  out.append(pattern.substr(at));
  return out;
}

}  // namespace

std::string BuildAddress(std::string_view pattern, SeriesKind kind, uint32_t value) {
  const std::string text = SeriesText(kind, value);
  // For "p ##.jpg" and the number 7 this gives "p  7.jpg", which the replacement below turns into
  // "p007.jpg".
  std::string out = Fill(pattern, [&](size_t width) { return Field(text, width, ' '); });
  // The fields were formatted with blanks; every blank of the address is padded,
  // the fixed text's included, so that no address carries a raw blank.
  const char pad = kind == SeriesKind::Letters ? 'a' : '0';
  std::replace(out.begin(), out.end(), ' ', pad);
  return out;
}

std::string BuildName(std::string_view name_pattern, SeriesKind kind, uint32_t value) {
  if (FindPlaceholders(name_pattern).empty()) return {};
  const std::string text = SeriesText(kind, value);
  const char pad = kind == SeriesKind::Letters ? 'a' : '0';
  // Padding inside the field leaves the fixed blanks alone: "My ##" with 7 becomes "My 07".
  return Fill(name_pattern, [&](size_t width) { return Field(text, width, pad); });
}

// A query stays part of the name, and an address ending in a slash gives an empty one.
std::string FileNamePart(std::string_view address) {
  size_t slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

void AfterFromEdited(uint32_t from, uint32_t& to) {
  if (to < from) to = from;
}

void AfterToEdited(uint32_t& from, uint32_t to) {
  if (to < from) from = to;
}

uint32_t MaxPreviewRows(size_t patternBytes, size_t placeholders) {
  // A row holds the address and, at most, its file name again, each with the
  // widest values put in.
  const uint64_t rowBytes = 2 * (uint64_t{patternBytes} + uint64_t{placeholders} * kMaxValueChars) + 64;
  // With 1000 pattern bytes and 2 placeholders a row counts as 2 * 1010 + 64 = 2084 bytes, which
  // allows 32201 rows. Even a huge pattern keeps one row.
  return static_cast<uint32_t>(std::min<uint64_t>(kMaxPreviewRows, std::max<uint64_t>(1, kMaxPreviewBytes / rowBytes)));
}

BatchPreview GeneratePreview(const BatchSettings& s) {
  BatchPreview pv;
  const uint32_t to = std::max(s.from, s.to);
  // This is the distance, not the number of values: 1 to 10 gives 9, and names starting at 1 end
  // at 10.
  pv.count = to - s.from;
  pv.last_name = s.first_name + pv.count;
  if (FindPlaceholders(s.pattern).empty()) return pv;
  // Widened first, because adding 1 to a full 32-bit range would wrap to 0.
  uint64_t values = static_cast<uint64_t>(pv.count) + 1;
  const uint32_t maxRows =
      MaxPreviewRows(s.pattern.size() + s.name_pattern.size(),
                     FindPlaceholders(s.pattern).size() + FindPlaceholders(s.name_pattern).size());
  // The byte limit can cut the rows as well as the fixed cap; count and last_name still describe
  // the whole range.
  if (values > maxRows) {
    values = maxRows;
    pv.truncated = true;
  }
  pv.rows.reserve(static_cast<size_t>(values));
  for (uint64_t i = 0; i < values; ++i) {
    BatchRow row;
    row.address = BuildAddress(s.pattern, s.kind, static_cast<uint32_t>(s.from + i));
    row.file_name = FileNamePart(row.address);
    row.new_name = BuildName(s.name_pattern, s.name_kind, static_cast<uint32_t>(s.first_name + i));
    pv.rows.push_back(std::move(row));
  }
  return pv;
}

// The scheme may stand anywhere in the pattern, but only in lower case.
bool HasSupportedScheme(std::string_view pattern) {
  for (std::string_view scheme : {"http://", "https://", "ftp://", "mms://"})
    if (pattern.find(scheme) != std::string_view::npos) return true;
  return false;
}

}  // namespace batch
