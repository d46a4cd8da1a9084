#include "foundation/TextOps.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextOpsTest, Trimming) {
  EXPECT_EQ(TrimWhite(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimWhite(" \t "), "");
  EXPECT_EQ(TrimWhite(""), "");
  EXPECT_EQ(TrimChars("\"'quoted'\"", "\"'"), "quoted");
  EXPECT_EQ(TrimChars("xx", "x"), "");
}

TEST(TextOpsTest, CollapseRuns) {
  EXPECT_EQ(CollapseRuns("a||b|||c|", '|'), "a|b|c|");
  EXPECT_EQ(CollapseRuns("||", '|'), "|");
  EXPECT_EQ(CollapseRuns("abc", '|'), "abc");
}

TEST(TextOpsTest, ReplaceAllDoesNotRescanInsertedText) {
  std::string t = "a&amp;b&amp;amp;";
  EXPECT_EQ(ReplaceAll(t, "&amp;", "&"), 2);
  EXPECT_EQ(t, "a&b&amp;");
  std::string u = "aaa";
  EXPECT_EQ(ReplaceAll(u, "a", "aa"), 3);
  EXPECT_EQ(u, "aaaaaa");
  EXPECT_EQ(ReplaceAll(u, "", "x"), 0);
  EXPECT_EQ(u, "aaaaaa");
}

TEST(TextOpsTest, CaseInsensitive) {
  EXPECT_EQ(ToLowerAscii("MMS://Host/\xc3\x89"), "mms://host/\xc3\x89");  // bytes above 127 untouched
  EXPECT_TRUE(EqualsNoCase("HTTP://", "http://"));
  EXPECT_FALSE(EqualsNoCase("http", "https"));
  EXPECT_EQ(FindNoCase("x MMS://a", "mms://"), 2u);
  EXPECT_EQ(FindNoCase("mms:/", "mms://"), std::string_view::npos);
  EXPECT_EQ(FindNoCase("%FILE% %file%", "%file%", 1), 7u);
}

}  // namespace
