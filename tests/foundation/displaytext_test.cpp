/*
 * Compares complete output strings for sizes, speeds and durations, so spacing, unit names and
 * digit counts are all fixed. The tables put inputs on both sides of each unit change. The last
 * test changes the process-wide locale and restores it before it ends.
 */
#include "foundation/DisplayText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

namespace {

TEST(DisplayTextTest, SizeTextAtUnitBoundaries) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Bytes"},
      {1, "1 Bytes"},
      {1023, "1023 Bytes"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},
      {1572864, "1.50 MB"},
      {1073741823, "1024.00 MB"},
      {1073741824, "1.00 GB"},
      {4294967295u, "4.00 GB"},
      {10737418240ull, "10.00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(DisplayTextTest, SpeedText) {
  EXPECT_EQ(SpeedText(0), "0 Bytes/sec");
  EXPECT_EQ(SpeedText(1536), "1.50 KB/sec");
  EXPECT_EQ(SpeedText(2621440), "2.50 MB/sec");
}

// Hours are neither padded nor wrapped into days: 4294967295 seconds is 1193046 hours plus 1695
// seconds, which gives 28:15. A negative count shows as zero.
TEST(DisplayTextTest, DurationText) {
  const struct {
    long long seconds;
    const char* text;
  } cases[] = {
      {0, "0:00:00"},    {59, "0:00:59"},      {60, "0:01:00"},        {3599, "0:59:59"},
      {3600, "1:00:00"}, {3725, "1:02:05"},    {86399, "23:59:59"},    {86400, "24:00:00"},
      {360000, "100:00:00"}, {4294967295ll, "1193046:28:15"}, {-5, "0:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

TEST(DisplayTextTest, DecimalPointIgnoresTheLocale) {
  // The GUI switches LC_NUMERIC to the user's locale; the texts must not follow.
  const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
  // A later setlocale call may overwrite the returned storage, so the name is copied before the
  // loop.
  std::string old = std::setlocale(LC_NUMERIC, nullptr);
  for (const char* l : locales) {
    // A null result means the locale is not installed, and the current one stays in force.
    if (!std::setlocale(LC_NUMERIC, l)) continue;
    EXPECT_EQ(SizeText(1536), "1.50 KB") << l;
  }
  std::setlocale(LC_NUMERIC, old.c_str());
}

}  // namespace
