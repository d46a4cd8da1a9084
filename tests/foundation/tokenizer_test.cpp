#include "foundation/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> All(Tokenizer& t) {
  std::vector<std::string> out;
  while (t.HasMore()) out.push_back(t.Next());
  return out;
}

struct Case {
  std::string text;
  std::vector<std::string> tokens;
};

TEST(TokenizerTest, CharacterForm) {
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a b c", {"a", "b", "c"}},
      {"a  b", {"a", "", "b"}},  // adjacent separators delimit an empty token
      {" a", {"", "a"}},
      {"a ", {"a", ""}},
      {" ", {"", ""}},
  };
  for (const Case& c : cases) {
    Tokenizer t(c.text, ' ');
    EXPECT_EQ(t.Count(), static_cast<int>(c.tokens.size())) << '"' << c.text << '"';
    EXPECT_EQ(All(t), c.tokens) << '"' << c.text << '"';
    EXPECT_EQ(t.Next(), "");  // used up
  }
}

TEST(TokenizerTest, SetForm) {
  // An FTP listing line: runs of blanks and tabs separate the columns.
  const Case cases[] = {
      {"", {}},
      {"-rw-r--r--   1 ftp  ftp \t 2048 Jan 01 file name.zip",
       {"-rw-r--r--", "1", "ftp", "ftp", "2048", "Jan", "01", "file", "name.zip"}},
      {"  lead", {"", "lead"}},  // a leading run still gives an empty first token
      {"trail \t ", {"trail"}},   // trailing separators start no further token
      {"a\t\tb", {"a", "b"}},
      {" \t ", {""}},
  };
  for (const Case& c : cases) {
    Tokenizer t(c.text, std::string_view(" \t"));
    EXPECT_EQ(t.Count(), static_cast<int>(c.tokens.size())) << '"' << c.text << '"';
    EXPECT_EQ(All(t), c.tokens) << '"' << c.text << '"';
    EXPECT_EQ(t.Next(), "");
  }
}

TEST(TokenizerTest, CountDoesNotDependOnProgress) {
  Tokenizer t("a,b,c", ',');
  EXPECT_EQ(t.Next(), "a");
  EXPECT_EQ(t.Count(), 3);
  EXPECT_EQ(t.Next(), "b");
}

TEST(TokenizerTest, ChangingTextAndSeparators) {
  Tokenizer t;
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.Next(), "");
  t.SetText("a;b c");
  EXPECT_EQ(t.Next(), "a;b");  // the default separator is a blank
  t.SetText("a;b c");
  t.SetSeparatorSet("; ");
  EXPECT_EQ(All(t), (std::vector<std::string>{"a", "b", "c"}));
  t.SetText("a;;b");
  t.SetSeparator(';');  // back to the character form
  EXPECT_EQ(All(t), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
