/*
 * Checks how a pattern with runs of # and a from/to range becomes a list of download addresses
 * and, optionally, new file names. Most cases go through GeneratePreview, which turns a
 * BatchSettings into rows plus count, last_name and truncated; the rest call the parsing and
 * building helpers directly. Numbers and letters both travel as uint32_t values, and the
 * SeriesKind decides how text is read into a value and written back.
 */
#include "webanalysis/BatchPattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using batch::BatchSettings;
using batch::SeriesKind;

namespace {

std::vector<std::string> Addresses(const BatchSettings& s) {
  std::vector<std::string> out;
  for (const auto& r : batch::GeneratePreview(s).rows) out.push_back(r.address);
  return out;
}

// Both bounds are dereferenced unchecked, so from and to must be text that ParseSeriesValue
// accepts for this kind: digits for Numbers, one to five letters for Letters.
BatchSettings Series(std::string pattern, SeriesKind kind, const char* from, const char* to) {
  BatchSettings s;
  s.pattern = std::move(pattern);
  s.kind = kind;
  s.from = *batch::ParseSeriesValue(kind, from);
  s.to = *batch::ParseSeriesValue(kind, to);
  return s;
}

}  // namespace

// The run length is a minimum width, so 98 to 101 in ## goes from pic99 to pic100. Letters pad
// with a, the zero digit: y is 24 and bb is 27, giving ay, az, ba, bb. A pattern without # yields
// no rows.
TEST(BatchPattern, SeriesTable) {
  struct Case {
    const char* pattern;
    SeriesKind kind;
    const char* from;
    const char* to;
    std::vector<std::string> want;
  } cases[] = {
      {"http://h/pic##.jpg", SeriesKind::Numbers, "1", "3",
       {"http://h/pic01.jpg", "http://h/pic02.jpg", "http://h/pic03.jpg"}},
      {"http://h/pic##.jpg", SeriesKind::Numbers, "98", "101",
       {"http://h/pic98.jpg", "http://h/pic99.jpg", "http://h/pic100.jpg", "http://h/pic101.jpg"}},
      {"http://h/##/img##.png", SeriesKind::Numbers, "7", "7", {"http://h/07/img07.png"}},
      {"http://h/#.txt", SeriesKind::Letters, "a", "c", {"http://h/a.txt", "http://h/b.txt", "http://h/c.txt"}},
      {"http://h/##.txt", SeriesKind::Letters, "y", "bb",
       {"http://h/ay.txt", "http://h/az.txt", "http://h/ba.txt", "http://h/bb.txt"}},
      // Blanks of the fixed text are padded as well.
      {"http://h/my file#.txt", SeriesKind::Numbers, "3", "3", {"http://h/my0file3.txt"}},
      {"http://h/no-placeholder.txt", SeriesKind::Numbers, "1", "5", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Addresses(Series(c.pattern, c.kind, c.from, c.to)), c.want) << c.pattern << " " << c.from;
  }
}

// Digits run from a = 0 to z = 25, so ba is 1 * 26 + 0 = 26.
TEST(BatchPattern, LetterValuesAreBase26) {
  EXPECT_EQ(batch::LetterValue("a"), 0u);
  EXPECT_EQ(batch::LetterValue("z"), 25u);
  EXPECT_EQ(batch::LetterValue("ba"), 26u);
  EXPECT_EQ(batch::LetterValue("bb"), 27u);
  EXPECT_EQ(batch::LetterValue("aab"), 1u);  // leading 'a' digits are padding
  EXPECT_EQ(batch::LetterValue("Bb"), 27u);
  EXPECT_FALSE(batch::LetterValue("b7"));
  EXPECT_FALSE(batch::LetterValue(""));
  EXPECT_FALSE(batch::LetterValue("abcdef"));  // more than five characters
  // The values sit where the text grows: 25 is z and 26 is ba, 675 is zz and 676 is baa, and
  // 11881375 is zzzzz, the largest five-letter value.
  for (uint32_t v : {0u, 1u, 25u, 26u, 675u, 676u, 11881375u})
    EXPECT_EQ(batch::LetterValue(batch::LetterText(v)), v);
  EXPECT_EQ(batch::LetterText(0), "a");
  EXPECT_EQ(batch::LetterText(26), "ba");
}

TEST(BatchPattern, NumberFieldsAcceptDigitsOnly) {
  EXPECT_EQ(batch::ParseSeriesValue(SeriesKind::Numbers, "007"), 7u);  // decimal, not octal
  EXPECT_FALSE(batch::ParseSeriesValue(SeriesKind::Numbers, "1a"));
  EXPECT_FALSE(batch::ParseSeriesValue(SeriesKind::Numbers, "-1"));
  EXPECT_FALSE(batch::ParseSeriesValue(SeriesKind::Numbers, "123456"));
}

TEST(BatchPattern, NamePatternNumbersAndLetters) {
  BatchSettings s = Series("http://h/x#.bin", SeriesKind::Numbers, "1", "3");
  s.name_pattern = "file#.dat";
  s.first_name = 5;
  auto pv = batch::GeneratePreview(s);
  ASSERT_EQ(pv.rows.size(), 3u);
  // The count is to minus from, here 3 - 1 = 2, one less than the number of rows. Adding it to
  // first_name gives last_name: 5 + 2 = 7.
  EXPECT_EQ(pv.count, 2u);
  EXPECT_EQ(pv.last_name, 7u);
  EXPECT_EQ(pv.rows[0].new_name, "file5.dat");
  EXPECT_EQ(pv.rows[2].new_name, "file7.dat");
  EXPECT_EQ(pv.rows[0].file_name, "x1.bin");

  EXPECT_EQ(batch::BuildName("file###.dat", SeriesKind::Numbers, 5), "file005.dat");
  EXPECT_EQ(batch::BuildName("file#.dat", SeriesKind::Numbers, 1234), "file1234.dat");
  // Unlike in an address, a blank in the fixed text of a name stays a blank.
  EXPECT_EQ(batch::BuildName("my ##.dat", SeriesKind::Letters, 1), "my ab.dat");
  EXPECT_EQ(batch::BuildName("plain.dat", SeriesKind::Numbers, 1), "");
}

// The bound just edited wins and the other is moved to meet it, so from never ends up above to:
// with 10 and 4, editing from raises to to 10, and editing to lowers from to 4.
TEST(BatchPattern, OrderRules) {
  uint32_t from = 10, to = 4;
  batch::AfterFromEdited(from, to);
  EXPECT_EQ(to, 10u);
  from = 10;
  to = 4;
  batch::AfterToEdited(from, to);
  EXPECT_EQ(from, 4u);
}

TEST(BatchPattern, PlaceholdersBeyondTheLimitStayText) {
  std::string pattern = "http://h/";
  for (size_t i = 0; i < batch::kMaxPlaceholders + 2; ++i) pattern += "#-";
  auto ph = batch::FindPlaceholders(pattern);
  EXPECT_EQ(ph.size(), batch::kMaxPlaceholders);
  std::string a = batch::BuildAddress(pattern, SeriesKind::Numbers, 4);
  // The last six characters hold the final replaced placeholder, 4-, and the two surplus ones as
  // #-#-.
  EXPECT_EQ(a.substr(a.size() - 6), "4-#-#-");
}

TEST(BatchPattern, HugeLetterRangeIsBounded) {
  BatchSettings s = Series("http://h/#", SeriesKind::Letters, "a", "zzzzz");
  auto pv = batch::GeneratePreview(s);
  EXPECT_TRUE(pv.truncated);
  EXPECT_EQ(pv.rows.size(), batch::kMaxPreviewRows);
  // The count covers the full range, 11881375 - 0, even though the rows stop at kMaxPreviewRows.
  EXPECT_EQ(pv.count, 11881375u);
}

TEST(BatchPattern, LongPatternsGetFewerRowsSoTheWorkIsBounded) {
  std::string pattern = "http://h/";
  while (pattern.size() < 3000) pattern += "#####/";
  // Five digits fill each ##### exactly, so every address is as long as the pattern, about 3000
  // bytes, and the byte limit stops the list before the row limit does.
  BatchSettings s = Series(pattern, SeriesKind::Numbers, "0", "99999");
  auto pv = batch::GeneratePreview(s);
  EXPECT_TRUE(pv.truncated);
  ASSERT_GT(pv.rows.size(), 0u);
  EXPECT_LT(pv.rows.size(), batch::kMaxPreviewRows);
  uint64_t bytes = 0;
  for (const auto& row : pv.rows) bytes += row.address.size() + row.file_name.size() + row.new_name.size();
  EXPECT_LE(bytes, batch::kMaxPreviewBytes);
}

TEST(BatchPattern, SupportedSchemes) {
  EXPECT_TRUE(batch::HasSupportedScheme("http://h/#"));
  EXPECT_TRUE(batch::HasSupportedScheme("ftp://h/#"));
  EXPECT_TRUE(batch::HasSupportedScheme("mms://h/#"));
  EXPECT_TRUE(batch::HasSupportedScheme("https://h/#"));
  EXPECT_FALSE(batch::HasSupportedScheme("file:///tmp/#"));
}
