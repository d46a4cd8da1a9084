// Turning one address pattern into a numbered or lettered series of addresses.
//
// Each maximal run of '#' in a pattern is a placeholder as wide as the run. For a
// series value v every placeholder of one address shows v, right-aligned in its
// field (a wider value is written in full); blanks of the built address become
// '0' for numbers and 'a' for letters. Letters are base-26 numbers with the
// digits 'a' = 0 .. 'z' = 25, most significant first ("ba" = 26), so leading
// 'a' digits pad a value without changing it.
//
// Kept free of any window code: the batch dialog shows what these functions
// produce and the command line (zvget --batch) prints or adds the same rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

enum class SeriesKind { Numbers, Letters };

// Placeholders past this many are copied as plain text.
constexpr size_t kMaxPlaceholders = 512;
// The from/to fields hold at most this many characters.
constexpr size_t kMaxValueChars = 5;
// A preview holds at most this many rows; a letter range of five characters
// spans almost 12 million values, which no list can usefully show.
constexpr uint32_t kMaxPreviewRows = 100000;
// And at most about this many bytes of addresses and names: a long pattern
// gets fewer rows, so that the work is bounded before anything is made.
constexpr uint64_t kMaxPreviewBytes = 64ull * 1024 * 1024;

// The most rows a preview of a pattern of this many bytes and placeholders holds.
uint32_t MaxPreviewRows(size_t patternBytes, size_t placeholders);

struct Placeholder {
  size_t pos;    // index of the first '#'
  size_t width;  // length of the run
};

std::vector<Placeholder> FindPlaceholders(std::string_view pattern);

// Base-26 value of a letter text ("a" = 0); upper-case letters count as lower-case.
// Empty, too long (more than kMaxValueChars) or non-letter text gives nothing.
std::optional<uint32_t> LetterValue(std::string_view text);
// Shortest letter text of a value ("a" for 0).
std::string LetterText(uint32_t value);
// Value of a from/to field of the given kind (decimal digits, or letters).
std::optional<uint32_t> ParseSeriesValue(SeriesKind kind, std::string_view text);
// The field text of a value: decimal, or letters.
std::string SeriesText(SeriesKind kind, uint32_t value);

// The address for one value (steps: fields filled, then blanks padded).
std::string BuildAddress(std::string_view pattern, SeriesKind kind, uint32_t value);
// The file name for one value of the name series. Numbers are zero-padded to the
// placeholder's width; letters are right-aligned and padded with 'a' inside their
// field only (the name's own blanks stay blanks). A name pattern without
// placeholders gives an empty text: the row keeps the file name of its address.
std::string BuildName(std::string_view name_pattern, SeriesKind kind, uint32_t value);

// The text after the last '/' (the whole text when there is none).
std::string FileNamePart(std::string_view address);

// The from/to order rules: after an edit of "from", a smaller "to" takes its
// value; after an edit of "to", a "from" above it takes the value of "to".
void AfterFromEdited(uint32_t from, uint32_t& to);
void AfterToEdited(uint32_t& from, uint32_t to);

struct BatchSettings {
  std::string pattern;
  SeriesKind kind = SeriesKind::Numbers;
  uint32_t from = 1;
  uint32_t to = 1;
  std::string name_pattern;  // empty: keep the file names of the addresses
  SeriesKind name_kind = SeriesKind::Numbers;
  uint32_t first_name = 1;
};

struct BatchRow {
  std::string address;
  std::string file_name;  // the address's file name part
  std::string new_name;   // from the name pattern, empty when it has no placeholder
  bool checked = true;
};

struct BatchPreview {
  std::vector<BatchRow> rows;
  uint32_t count = 0;         // to - from, as the name page shows it
  uint32_t last_name = 0;     // first name value + count
  bool truncated = false;     // the range held more than kMaxPreviewRows values
};

// The rows of the preview. A pattern without '#' gives no rows; from > to is
// treated as the single value "from" (the order rules never let it happen).
BatchPreview GeneratePreview(const BatchSettings& settings);

// True when the pattern names one of the supported schemes.
bool HasSupportedScheme(std::string_view pattern);

}  // namespace batch
