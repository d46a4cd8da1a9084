#include "foundation/URLString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(URLStringTest, EncodeSetHasItsOrderAndSize) {
  CURLString s;
  const std::string& set = s.EncodeSet();
  ASSERT_EQ(set.size(), 22u + 32u + 132u);
  EXPECT_EQ(set.substr(0, 22), "%=\"<>\\^[]`+$,@:;/!#?&'");
  EXPECT_EQ(static_cast<unsigned char>(set[22]), 1);
  EXPECT_EQ(static_cast<unsigned char>(set[53]), 32);
  EXPECT_EQ(static_cast<unsigned char>(set[54]), 124);
  EXPECT_EQ(static_cast<unsigned char>(set.back()), 255);
}

TEST(URLStringTest, Encode) {
  const Case cases[] = {
      {"a b", "a%20b"},
      {"x&y", "x%26y"},
      {"100%", "100%25"},
      {"%20", "%2520"},  // an existing escape is coded again, never read
      {"AZaz09()*-._{", "AZaz09()*-._{"},
      {"|}~\x7f", "%7C%7D%7E%7F"},
      {"\x01\t\n\r", "%01%09%0A%0D"},
      {"\xe9", "%E9"},
      {"\xc3\xa9", "%C3%A9"},
      {"http://h/a?b=c", "http%3A%2F%2Fh%2Fa%3Fb%3Dc"},
      {"\"<>\\^[]`+$,@;!#'", "%22%3C%3E%5C%5E%5B%5D%60%2B%24%2C%40%3B%21%23%27"},
      {"", ""},
  };
  CURLString s;
  for (const Case& c : cases) EXPECT_EQ(s.Encode(c.in), c.out) << c.in;
}

TEST(URLStringTest, Decode) {
  const Case cases[] = {
      {"a%20b", "a b"},
      {"x%26y", "x&y"},
      {"100%25", "100%"},
      {"%7e", "%7e"},    // lower-case digits are not ours
      {"%7E", "~"},
      {"%41", "%41"},    // A is never encoded, so never decoded
      {"%2541", "%41"},  // one pass: a decoded "%" starts nothing
      {"%252F", "%2F"},
      {"%E9", "\xe9"},
      {"%00", "%00"},
      {"abc%", "abc%"},
      {"abc%2", "abc%2"},
      {"%G0%2", "%G0%2"},
      {"%%20", "% "},
      {"%2F%2F", "//"},
      {"%u0026", "%u0026"},
  };
  CURLString s;
  for (const Case& c : cases) EXPECT_EQ(s.Decode(c.in), c.out) << c.in;
}

TEST(URLStringTest, DecodeUndoesEncode) {
  CURLString s;
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string texts[] = {all, "100%25 done", "%2541", "a%%b", "file name (1).zip?x=%41&y=%7e"};
  for (const std::string& t : texts) EXPECT_EQ(s.Decode(s.Encode(t)), t);
}

TEST(URLStringTest, Unescape) {
  const Case cases[] = {
      {"%2F", "/"},
      {"%2f", "/"},
      {"%0A", "\n"},
      {"%1E", "\x1e"},
      {"%7F", "\x7f"},
      {"%1F", "%1F"},  // 31 is neither a control code we take nor in a set
      {"%20", "%20"},
      {"%20%20", "%20%20"},
      {"%00", "%00"},  // never a zero byte inside an address
      {"%25", "%"},
      {"%2541", "%41"},  // the produced "%" is not scanned again
      {"%7B%7D%7C%5C%5E%7E%5B%5D%60%22%3C%3E%23", "{}|\\^~[]`\"<>#"},
      {"%24%26%2B%2C%2E%3A%3B%3D%3F%40%2D%5F%21%2A%28%29%27", "$&+,.:;=?@-_!*()'"},
      {"http%3A%2F%2Fv.example%2Fget%3Fid%3D1%26t%3D2", "http://v.example/get?id=1&t=2"},
      {"%", "%"},
      {"a%", "a%"},
      {"a%2", "a%2"},
      {"%zz%2", "%zz%2"},
      {"%%2F", "%/"},
      {"%u05D0%u002F", "%u05D0%u002F"},  // no "%u" form: "u" is not a hex digit
      // Two-byte UTF-8 characters become their Windows-1255 byte.
      {"%D7%90", "\xe0"},     // Hebrew alef
      {"%d7%aa", "\xfa"},     // Hebrew tav, lower-case digits
      {"%C3%97", "\xaa"},     // multiplication sign
      {"a%D7%91b", "a\xe1" "b"},
      // Pairs that are not one character Windows-1255 has stay untouched.
      {"%C3%A9", "%C3%A9"},  // e acute has no Windows-1255 byte
      {"%41%42", "%41%42"},  // two letters, not one character
      {"%D7", "%D7"},
      {"%D7%", "%D7%"},
      {"%D7%2F", "%D7/"},
      {"%E2%82%AC", "%E2%82%AC"},  // three-byte sequence
  };
  CURLString s;
  for (const Case& c : cases) EXPECT_EQ(s.Unescape(c.in), c.out) << c.in;
}

TEST(URLStringTest, CleanEntities) {
  const Case cases[] = {
      {"get?a=1&amp;b=2&amp;c=3", "get?a=1&b=2&c=3"},
      {"&quot;x&quot;", "\"x\""},
      {"title=quot;x", "title=\"x"},
      {"&amp;quot;", "\""},
      {"&amp;amp;", "&amp;"},  // one level of escaping is undone, not more
      {"plain", "plain"},
  };
  CURLString s;
  for (const Case& c : cases) EXPECT_EQ(s.CleanEntities(c.in), c.out) << c.in;
}

TEST(URLStringTest, HeldTextOperations) {
  CURLString s("a b");
  s.EncodeText();
  EXPECT_EQ(s.Text(), "a%20b");
  s.DecodeText();
  EXPECT_EQ(s.Text(), "a b");
  s.SetText("x%2Fy&amp;z");
  s.UnescapeText();
  s.CleanEntitiesText();
  EXPECT_EQ(s.Text(), "x/y&z");
}

TEST(URLStringTest, FileNameFromUrl) {
  const Case cases[] = {
      {"", "index.html"},
      {"http://host", "index.html"},
      {"http://host/", "index.html"},
      {"http://host/dir/", "index.html"},
      {"http://host/file.zip", "file.zip"},
      {"http://host/a/file.zip?x=1", "file.zip"},
      {"http://host/a/file.zip?x=1?y=2", "file.zip"},
      {"http://host/f.zip?next=http://other/evil.exe", "f.zip"},
      {"http://host/dir/?x=1", "index.html"},
      {"http://host?q=/a/b", "index.html"},
      {"http://host/get?id=3", "get"},
      {"ftp://host/pub/readme", "readme"},
      {"mms://host/live/stream", "stream.asf"},
      {"MMS://host/live/stream", "stream.asf"},
      {"mms://host/live/stream.wmv", "stream.wmv"},
      // A stream's address that names no file: named after the host, never a page.
      {"mms://media.example/", "media.example.asf"},
      {"mms://user:pw@media.example:1755", "media.example.asf"},
      {"MMS://media.example/live/?id=2", "media.example.asf"},
      {"mms:///", "stream.asf"},
      {"http://host/..", "index.html"},
      {"http://host/a/.", "index.html"},
      {"http://host/a/..?x", "index.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNameFromUrl(c.in), c.out) << c.in;
}

TEST(URLStringTest, EncodeUrlFileName) {
  const Case cases[] = {
      {"http://h/dir/my file.zip", "http://h/dir/my%20file.zip"},
      {"http://h/x/100%.zip", "http://h/x/100%25.zip"},
      {"http://h/a b.php?x=1&y=a b", "http://h/a%20b.php?x=1&y=a b"},  // the query stays as it is
      {"http://h/dir/", "http://h/dir/"},
      {"http://h/dir/?x=1", "http://h/dir/?x=1"},
      {"nofolder", "nofolder"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeUrlFileName(c.in), c.out) << c.in;
}

}  // namespace
