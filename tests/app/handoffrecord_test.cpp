/*
 * Pins the byte form of a hand-off record. A record is filled and encoded, then either compared
 * with bytes built by hand, which proves the layout itself, or decoded again, which proves only
 * that both directions agree. Command and option decide whether the first text field is read as
 * bytes or as UTF-16 units. Damaged copies of a good encoding must be refused without changing the
 * output record.
 */
#include "app/HandOffRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using app::HandOffBytes;
using app::HandOffRecord;

// The top byte is made unsigned before the shift, since 0x80 or more moved up by 24 does not fit a
// signed int. FE FF FF FF becomes 0xFFFFFFFE, which reads as -2.
int32_t Le32At(const HandOffBytes& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(HandOffRecord, LayoutIsFixedAndLittleEndian) {
  HandOffRecord r;
  r.command = 4;
  r.option = -2;
  r.firstText = "http://h/a.zip";
  r.secondText = "SID=1";
  const HandOffBytes b = app::EncodeHandOffRecord(r);
  // 8 bytes of numbers plus two fields of 10240 bytes, so the second text starts at 8 + 10240 =
  // 10248.
  ASSERT_EQ(b.size(), 20488u);
  // Built by hand: all zero, then the two numbers and the two texts at their offsets.
  std::vector<uint8_t> want(20488, 0);
  const uint8_t head[] = {4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
  std::memcpy(want.data(), head, 8);
  std::memcpy(want.data() + 8, "http://h/a.zip", 14);
  std::memcpy(want.data() + 10248, "SID=1", 5);
  // Comparing whole records also proves that the unused rest of both text fields is zero.
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), want);
  EXPECT_EQ(Le32At(b, 0), 4);
  EXPECT_EQ(Le32At(b, 4), -2);
}

TEST(HandOffRecord, WideTitleIsUtf16LittleEndian) {
  HandOffRecord r;
  r.command = app::kCmdVideoDownload;
  r.option = app::kTitleWide;
  r.wideTitle = u"\u00e9\U0001F61E";
  r.secondText = "http://v/1.flv";
  const HandOffBytes b = app::EncodeHandOffRecord(r);
  // U+00E9 is the single unit 00E9. U+1F61E needs the surrogate pair D83D DE1E, stored low byte
  // first as 3D D8 1E DE, and a zero unit ends the title.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 16),
            (std::vector<uint8_t>{0xE9, 0x00, 0x3D, 0xD8, 0x1E, 0xDE, 0x00, 0x00}));
  HandOffRecord back;
  ASSERT_EQ(app::DecodeHandOffRecord(b.data(), b.size(), back), 1);
  EXPECT_EQ(back.wideTitle, r.wideTitle);
  EXPECT_EQ(back.firstText, "");
  EXPECT_EQ(back.secondText, "http://v/1.flv");
}

TEST(HandOffRecord, RoundTripTable) {
  const HandOffRecord cases[] = {
      {0, 6, "http://h/a.zip", u"", "c=1", ""},
      {0, 3, "http://h/page.html", u"", "", ""},
      {1, 6, "http://www.zelvosoftware.example/options.html?src=zelvodm_en", u"", "", ""},
      {4, 6, "", u"", "cookie", ""},
      {13, 100, "Narrow title", u"", "http://v/1", ""},
      {13, 0, "", u"", "http://v/2", ""},
      {3, 0, "", u"", "", ""},
      {1001, 7, "tool band record", u"", "x", ""},
  };
  for (const auto& r : cases) {
    const HandOffBytes b = app::EncodeHandOffRecord(r);
    HandOffRecord back;
    ASSERT_EQ(app::DecodeHandOffRecord(b.data(), b.size(), back), 1) << r.command;
    EXPECT_EQ(back.command, r.command);
    EXPECT_EQ(back.option, r.option);
    EXPECT_EQ(back.firstText, r.firstText);
    EXPECT_EQ(back.secondText, r.secondText);
  }
}

TEST(HandOffRecord, LongTextsAreCutToFitWithoutSplittingCharacters) {
  HandOffRecord r;
  r.command = 0;
  r.firstText = std::string(10238, 'a') + "\xC3\xA9";  // 10240 bytes: the last character must go whole
  r.secondText = std::string(20000, 'c');
  HandOffRecord back;
  HandOffBytes b = app::EncodeHandOffRecord(r);
  ASSERT_EQ(app::DecodeHandOffRecord(b.data(), b.size(), back), 1);
  // The terminator takes one of the 10240 bytes, which leaves 10239. The first byte of the last
  // character would still fit but its second would not, so both are dropped.
  EXPECT_EQ(back.firstText, std::string(10238, 'a'));
  EXPECT_EQ(back.secondText, std::string(10239, 'c'));

  HandOffRecord w;
  w.command = 13;
  w.option = 101;
  w.wideTitle = std::u16string(5118, u'x') + u"\U0001F61E";  // 5120 units: the pair must go whole
  b = app::EncodeHandOffRecord(w);
  ASSERT_EQ(app::DecodeHandOffRecord(b.data(), b.size(), back), 1);
  EXPECT_EQ(back.wideTitle, std::u16string(5118, u'x'));

  w.wideTitle = std::u16string(6000, u'y');
  b = app::EncodeHandOffRecord(w);
  ASSERT_EQ(app::DecodeHandOffRecord(b.data(), b.size(), back), 1);
  // The field holds 10240 / 2 = 5120 units, less one for the zero unit.
  EXPECT_EQ(back.wideTitle.size(), 5119u);
}

TEST(HandOffRecord, DecodeIsStrict) {
  HandOffRecord good;
  good.command = 0;
  good.option = 6;
  good.firstText = "u";
  const HandOffBytes b = app::EncodeHandOffRecord(good);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> noFirstZero(b.begin(), b.end());
  std::memset(noFirstZero.data() + 8, 'x', 10240);
  std::vector<uint8_t> noSecondZero(b.begin(), b.end());
  std::memset(noSecondZero.data() + 10248, 'x', 10240);
  std::vector<uint8_t> wideNoZero(b.begin(), b.end());
  wideNoZero[0] = 13;
  wideNoZero[4] = 101;
  // A search for a single zero byte would stop at byte 9 and accept this title; only a search by
  // whole units finds it unterminated.
  for (size_t i = 8; i < 10248; i += 2) wideNoZero[i] = 'x';  // zero high bytes, but no zero unit
  std::vector<uint8_t> badKind(b.begin(), b.end());
  badKind[0] = 13;
  // Command 13 is accepted with options 0 and 100 in the table above, so the refusal here is due
  // to the title kind 102 alone.
  badKind[4] = 102;
  const Case cases[] = {
      {"empty", {}},
      {"one byte short", std::vector<uint8_t>(b.begin(), b.end() - 1)},
      {"one byte long", [&] { std::vector<uint8_t> v(b.begin(), b.end()); v.push_back(0); return v; }()},
      {"first text without terminator", noFirstZero},
      {"second text without terminator", noSecondZero},
      {"wide title without terminator", wideNoZero},
      {"unknown title kind", badKind},
  };
  for (const auto& c : cases) {
    HandOffRecord out;
    out.firstText = "untouched";
    EXPECT_EQ(app::DecodeHandOffRecord(c.bytes.data(), c.bytes.size(), out), 0) << c.what;
    EXPECT_EQ(out.firstText, "untouched") << c.what;
  }
  EXPECT_EQ(app::IsMainFrameCommand(13), 1);
  EXPECT_EQ(app::IsMainFrameCommand(14), 0);
  EXPECT_EQ(app::IsMainFrameCommand(-1), 0);
}

}  // namespace
