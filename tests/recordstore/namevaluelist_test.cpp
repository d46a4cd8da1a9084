/*
 * Pins down the byte format and lookup rules of NameValueList. Lists are built with the setters,
 * serialised and compared with hand-written bytes, or parsed back and serialised again. Damaged
 * input goes through Parse on a list that already holds an entry, which shows that a failed parse
 * changes nothing.
 */
#include "recordstore/NameValueList.h"

#include <gtest/gtest.h>

namespace {

// Takes ints so that character literals and values such as 0xff fit in one braced list without
// narrowing errors.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return v;
}

TEST(NameValueListTest, EncodesEntriesInOrder) {
  NameValueList l;
  ASSERT_EQ(l.SetText("ab", "xyz"), 1);
  // Numbers are stored as a four-byte value, lowest byte first, so 0x01020304 comes out as 4, 3,
  // 2, 1.
  ASSERT_EQ(l.SetNumber("N", 0x01020304), 1);
  EXPECT_EQ(l.Serialize(), Bytes({2, 0, 0, 0, 'a', 'b', 3, 0, 0, 0, 'x', 'y', 'z',  //
                                  1, 0, 0, 0, 'N', 4, 0, 0, 0, 4, 3, 2, 1}));
  EXPECT_TRUE(NameValueList().Serialize().empty());
}

TEST(NameValueListTest, NamesIgnoreCaseAndSetKeepsPosition) {
  NameValueList l;
  l.SetText("First", "1");
  l.SetText("Second", "2");
  // Add refuses a name that is already present, while SetText below overwrites the value and keeps
  // the first spelling and position.
  EXPECT_EQ(l.Add("FIRST", "x", 1), 0);
  l.SetText("first", "one");
  ASSERT_EQ(l.Count(), 2u);
  EXPECT_EQ(l.NameAt(0), "First");
  std::string s;
  ASSERT_EQ(l.GetText("FIRST", s), 1);
  EXPECT_EQ(s, "one");
  uint32_t n = 0;
  EXPECT_EQ(l.GetNumber("first", n), 0);  // 3 bytes is not a number
  EXPECT_EQ(l.Remove("SECOND"), 1);
  EXPECT_EQ(l.GetText("Second", s), 0);

  NameValueList exact;
  exact.SetExactNames(true);
  exact.SetText("A", "1");
  EXPECT_EQ(exact.GetText("a", s), 0);
  EXPECT_EQ(exact.Add("a", "2", 1), 1);
}

TEST(NameValueListTest, ParseRoundTripAndEmptyValues) {
  NameValueList l;
  l.SetText("Empty", "");
  l.SetNumber("Id", 7);
  const std::vector<uint8_t> b = l.Serialize();
  NameValueList p;
  ASSERT_EQ(p.Parse(b.data(), b.size()), 1);
  EXPECT_EQ(p.Serialize(), b);
  std::string s = "x";
  ASSERT_EQ(p.GetText("Empty", s), 1);
  EXPECT_EQ(s, "");
  // Zero bytes are a valid empty list, so this parse succeeds and drops the two entries held
  // before.
  EXPECT_EQ(p.Parse(nullptr, 0), 1);
  EXPECT_EQ(p.Count(), 0u);
}

// Any entry cut short fails the whole parse and the old contents stay.
TEST(NameValueListTest, CutShortEntryKeepsOldContents) {
  NameValueList src;
  src.SetText("Name", "value");
  src.SetText("Other", "v2");
  const std::vector<uint8_t> whole = src.Serialize();
  const std::vector<std::vector<uint8_t>> bad = {
      Bytes({1, 0, 0}),                                  // short name length
      Bytes({5, 0, 0, 0, 'a', 'b'}),                     // short name
      Bytes({1, 0, 0, 0, 'a', 1, 0}),                    // short value length
      Bytes({1, 0, 0, 0, 'a', 9, 0, 0, 0, 'x'}),         // short value
      Bytes({1, 0, 0, 0, 'a', 0xff, 0xff, 0xff, 0xff}),  // value length near 4 GiB
      Bytes({0xff, 0xff, 0xff, 0xff, 'a'}),              // name length near 4 GiB
  };
  // "Name" and "value" with their two length fields take 17 of the 32 bytes; a cut at 17 parses,
  // so the loop skips it.
  const size_t firstEntry = 4 + 4 + 4 + 5;  // a cut here is a whole one-entry list
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    if (cut == firstEntry) continue;
    NameValueList l;
    l.SetText("Kept", "yes");
    EXPECT_EQ(l.Parse(whole.data(), cut), 0) << "cut at " << cut;
    std::string s;
    EXPECT_EQ(l.GetText("Kept", s), 1);
    EXPECT_EQ(l.Count(), 1u);
  }
  for (const auto& b : bad) {
    NameValueList l;
    l.SetText("Kept", "yes");
    EXPECT_EQ(l.Parse(b.data(), b.size()), 0);
    EXPECT_EQ(l.Count(), 1u);
  }
}

}  // namespace
