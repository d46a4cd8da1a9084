/*
 * Checks how a start's command line becomes a request, mostly with tables that pair a line with
 * the expected result. The path under test runs from the argv words, joined by
 * CommandLineFromArgs, to the options found in the line and on to the StartRequest. The cookie
 * tests use real files in temporary XDG directories, because reading a cookie file also deletes
 * it: a refused line must leave both file and request untouched.
 */
#include "app/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/HandOffTestUtil.h"

namespace {

using app::CommandLineOptions;
using app::StartRequest;

// Covers the scan alone, before meaning is given to keys: unknown keys are recorded, case matters
// ("url" and "URL" are two keys), and a key without a value gets an empty one. Quotes are
// stripped, and an unclosed quote runs to the end of the line.
TEST(CommandLineOptions, ScanTable) {
  struct Case {
    const char* line;
    CommandLineOptions want;
  };
  const Case cases[] = {
      {"", {}},
      {"no options here", {}},
      {"/", {}},
      {"/URL:http://host/a.zip", {{"URL", "http://host/a.zip"}}},
      {"-URL:http://host/a.zip", {{"URL", "http://host/a.zip"}}},
      // ":" and "/" inside a value do not end it; a blank does.
      {"/URL:http://h:8080/p/a.zip?x=1&y=/z /linktype:3",
       {{"URL", "http://h:8080/p/a.zip?x=1&y=/z"}, {"linktype", "3"}}},
      {"/newdownload: /URL:http://h/a", {{"newdownload", ""}, {"URL", "http://h/a"}}},
      {"/newdownload:", {{"newdownload", ""}}},
      {"/minimized", {{"minimized", ""}}},
      {"/minimized /showoptions", {{"minimized", ""}, {"showoptions", ""}}},
      {"/TITLE:\"two words\" /URL:u", {{"TITLE", "two words"}, {"URL", "u"}}},
      {"/TITLE:\"never closed", {{"TITLE", "never closed"}}},
      {"/TITLE:\"\" /x", {{"TITLE", ""}, {"x", ""}}},
      // Text between options is skipped up to the next "-" or "/"...
      {"junk words /URL:a more junk -linktype:1", {{"URL", "a"}, {"linktype", "1"}}},
      // ...which also starts a key inside that text.
      {"/URL:a b-c", {{"URL", "a"}, {"c", ""}}},
      // Keys may hold "-"; an empty key is not recorded; the first value of a key wins.
      {"/TITLE-WCHAR:AAA=", {{"TITLE-WCHAR", "AAA="}}},
      {"/:value /URL:a /URL:b", {{"URL", "a"}}},
      {"/ /URL:a", {{"URL", "a"}}},
      {"/url:a /URL:b", {{"url", "a"}, {"URL", "b"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::ParseCommandLineOptions(c.line), c.want) << c.line;
  }
}

// The expected request for one line. linkType is 6 and command is 0 unless an option changes them;
// hasURL tells whether /URL gave a non-empty address, not whether URL is filled.
struct Want {
  std::string URL;
  bool hasURL;
  int32_t linkType;
  int32_t command;
  std::string titleNarrow;
  std::u16string titleWide;
  bool minimized;
};

// Link types that are not plain small numbers still pass: "abc" gives 0, -2 is kept, and
// 99999999999 is capped at INT32_MAX. Upper-case /LINKTYPE is an unknown key, so the default 6
// remains.
TEST(ParseCommandLine, StartRequestTable) {
  struct Case {
    const char* line;
    Want want;
  };
  // /showoptions puts this address into URL, even over a given /URL. With /newdownload added, the
  // command goes from 1 to 4 but the address stays.
  const std::string opts = app::kShowOptionsAddress;
  const Case cases[] = {
      {"", {"", false, 6, 0, "", u"", false}},
      {"/URL:http://h/a.zip", {"http://h/a.zip", true, 6, 0, "", u"", false}},
      {"/URL:http://h/a.zip\"\"", {"http://h/a.zip", true, 6, 0, "", u"", false}},
      {"/URL:\"http://h/a b.zip\"", {"http://h/a b.zip", true, 6, 0, "", u"", false}},
      {"/URL:\"\"\"", {"", false, 6, 0, "", u"", false}},
      {"/URL:u /linktype:3", {"u", true, 3, 0, "", u"", false}},
      {"/URL:u /linktype:abc", {"u", true, 0, 0, "", u"", false}},
      {"/URL:u /linktype:-2", {"u", true, -2, 0, "", u"", false}},
      {"/URL:u /linktype:99999999999", {"u", true, INT32_MAX, 0, "", u"", false}},
      {"/URL:u /LINKTYPE:3", {"u", true, 6, 0, "", u"", false}},
      {"/showoptions:", {opts, false, 6, 1, "", u"", false}},
      {"/URL:u /showoptions", {opts, true, 6, 1, "", u"", false}},
      {"/newdownload: /URL:u", {"u", true, 6, 4, "", u"", false}},
      {"-newdownload:", {"", false, 6, 4, "", u"", false}},
      {"/showoptions /newdownload", {opts, false, 6, 4, "", u"", false}},
      {"/newdownload /videodownload /URL:u", {"u", true, 6, 13, "", u"", false}},
      {"/videodownload: /URL:u /TITLE:\"My Clip\"", {"u", true, 6, 13, "My Clip", u"", false}},
      // TITLE wins over TITLE-WCHAR, which wins over TITLE-UTF8.
      {"/videodownload /TITLE:a /TITLE-WCHAR:YgA= /TITLE-UTF8:c", {"", false, 6, 13, "a", u"", false}},
      {"/videodownload /TITLE-WCHAR:YgA= /TITLE-UTF8:c", {"", false, 6, 13, "", u"b", false}},
      {"/videodownload /TITLE-WCHAR:Pdge3g== /URL:u", {"u", true, 6, 13, "", u"\U0001F61E", false}},
      {"/videodownload /TITLE-WCHAR: /URL:u", {"u", true, 6, 13, "", u"", false}},
      {"/videodownload /TITLE-UTF8:%C3%A9t%C3%A9\"", {"", false, 6, 13, "", u"\u00e9t\u00e9", false}},
      {"/videodownload /TITLE-UTF8:\"\"", {"", false, 6, 13, "", u"", false}},
      // Titles count only with videodownload.
      {"/URL:u /TITLE:t", {"u", true, 6, 0, "", u"", false}},
      {"/URL:u /TITLE-WCHAR:!!", {"u", true, 6, 0, "", u"", false}},
      {"/minimized:", {"", false, 6, 0, "", u"", true}},
      {"/unknown:1 /Minimized /URL:u", {"u", true, 6, 0, "", u"", false}},
  };
  for (const auto& c : cases) {
    // A fresh request for each line, so nothing carries over from the one before.
    StartRequest r;
    std::string err;
    ASSERT_EQ(app::ParseCommandLine(c.line, r, &err), 1) << c.line << ": " << err;
    EXPECT_EQ(r.URL, c.want.URL) << c.line;
    EXPECT_EQ(r.hasURL, c.want.hasURL) << c.line;
    EXPECT_EQ(r.linkType, c.want.linkType) << c.line;
    EXPECT_EQ(r.command, c.want.command) << c.line;
    EXPECT_EQ(r.titleNarrow, c.want.titleNarrow) << c.line;
    EXPECT_EQ(r.titleWide, c.want.titleWide) << c.line;
    EXPECT_EQ(r.startMinimized, c.want.minimized) << c.line;
    EXPECT_EQ(r.cookieText, "") << c.line;
  }
}

// Traced for %C3%A9: (0xC3 - 0xC0) * 64 + (0xA9 - 0x80) = 192 + 41 = 233, which is U+00E9. The
// continuation is not range-checked, so %C3%41 gives 192 - 63 = 129. Decoding that stops early
// keeps the text before it: "ab%4" gives "ab".
TEST(ParseCommandLine, TitleUtf8Decoding) {
  struct Case {
    const char* in;
    std::u16string want;
  };
  const Case cases[] = {
      {"plain", u"plain"},
      {"a%20b", u"a b"},
      {"%C3%A9", u"\u00e9"},              // both bytes of a two-byte sequence escaped
      {"%E2%82%AC", u"\u20ac"},
      {"%F0%9F%98%9E", u"\uF61E"},        // above U+FFFF: the low 16 bits are kept
      {"%80x", u"80x"},                   // 0x80 is no character: its digits are text
      {"%FFz", u"FFz"},
      {"%7F", u"7F"},
      {"%zz-rest", u""},                  // "%" without two hex digits ends the decoding
      {"ab%4", u"ab"},
      {"%C3", u""},                       // continuation escape past the end
      {"x%E2%82", u"x"},
      {"%C3xA9", u"\u00e9"},              // the continuation's "%" is not checked
      {"%C3%41", static_cast<char16_t>((0xC3 - 0xC0) * 64 + (0x41 - 0x80)) + std::u16string()},
      {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},  // raw UTF-8 is taken character by character
      {"\xFF", u"\u00ff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::DecodeTitleUtf8(c.in), c.want) << c.in;
  }
}

// Each line is wrong in its title or its length and also names the cookie file, so a parser that
// read cookies before it had checked the rest would delete the file and be caught here.
TEST(ParseCommandLine, MalformedLinesAreRefusedAndChangeNothing) {
  zvtest::ScopedXdgDirs dirs;
  const std::string cookie = dirs.Root() + "/cookie.txt";
  std::ofstream(cookie) << "a=b";
  // One character over the limit: 10240 is refused here and 10239 is accepted at the end.
  const std::string longURL(10240, 'u');
  const std::string lines[] = {
      "/videodownload /URL:u /TITLE-WCHAR:not*base64 /cookie:" + cookie,
      "/videodownload /URL:u /TITLE-WCHAR:YWJj /cookie:" + cookie,  // 3 bytes: not UTF-16
      "/videodownload /URL:u /TITLE-WCHAR:Y=== /cookie:" + cookie,
      "/videodownload /URL:u /TITLE-WCHAR:YW=E /cookie:" + cookie,
      "/URL:" + longURL + " /cookie:" + cookie,
  };
  for (const auto& line : lines) {
    StartRequest r;
    // Marker values that differ from what the lines hold, so a partly filled request would show.
    r.URL = "kept";
    r.linkType = 42;
    std::string err;
    EXPECT_EQ(app::ParseCommandLine(line, r, &err), 0) << line.substr(0, 80);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(r.URL, "kept");
    EXPECT_EQ(r.linkType, 42);
    EXPECT_TRUE(std::filesystem::exists(cookie)) << "a refused line must not consume the cookie file";
  }
  StartRequest r;
  EXPECT_EQ(app::ParseCommandLine("/URL:" + std::string(10239, 'u'), r), 1) << "the longest URL that fits";
}

// The quotes are needed because the path has a blank, which would otherwise end the value. The
// text must arrive unchanged, and the file must be gone after a single parse.
TEST(ParseCommandLine, CookieFileIsReadThenDeleted) {
  zvtest::ScopedXdgDirs dirs;
  const std::string cookie = dirs.Root() + "/cookie file.txt";
  std::ofstream(cookie, std::ios::binary) << "SID=31d4d96e; lang=en";
  StartRequest r;
  ASSERT_EQ(app::ParseCommandLine("/URL:u /cookie:\"" + cookie + "\"", r), 1);
  EXPECT_EQ(r.cookieText, "SID=31d4d96e; lang=en");
  EXPECT_FALSE(std::filesystem::exists(cookie));
}

// A cookie file that cannot be read costs only the cookie: the line is still accepted with its
// URL. Deletion must depend on a successful read, so the folder and the FIFO are still there
// afterwards.
TEST(ParseCommandLine, UnreadableCookieFileIsIgnoredAndLeftInPlace) {
  zvtest::ScopedXdgDirs dirs;
  const std::string folder = dirs.Root() + "/a-folder";
  const std::string fifo = dirs.Root() + "/a-fifo";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO with no writer must not hang the start.
  for (const std::string& path : {dirs.Root() + "/missing", folder, fifo}) {
    StartRequest r;
    ASSERT_EQ(app::ParseCommandLine("/URL:u /cookie:" + path, r), 1) << path;
    EXPECT_EQ(r.cookieText, "") << path;
    EXPECT_EQ(r.URL, "u");
  }
  EXPECT_TRUE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(fifo));
}

// The program path is dropped and the words are joined with blanks. An option's value that holds a
// blank gets quotes, one already in quotes is left alone, and words that are no options pass
// unchanged.
TEST(CommandLineFromArgs, ValuesWithBlanksStayOneValue) {
  const char* argv[] = {"/usr/bin/ZelvoDM", "/videodownload:", "/URL:http://h/a b.flv",
                        "/TITLE:My Clip", "-TITLE-UTF8:x y", "/URL:\"already quoted\"", "loose words"};
  const std::string line = app::CommandLineFromArgs(7, argv);
  EXPECT_EQ(line,
            "/videodownload: /URL:\"http://h/a b.flv\" /TITLE:\"My Clip\" -TITLE-UTF8:\"x y\" "
            "/URL:\"already quoted\" loose words");
  StartRequest r;
  ASSERT_EQ(app::ParseCommandLine(line, r), 1);
  // The line holds /URL twice, and the first one counts.
  EXPECT_EQ(r.URL, "http://h/a b.flv");
  EXPECT_EQ(r.titleNarrow, "My Clip");
  EXPECT_EQ(r.command, 13);

  // A value that carries options of its own stays one value: a blank, a double
  // quote inside or in front cannot end it early.
  const struct {
    const char* word;
    const char* url;
  } injected[] = {
      {"/URL:http://h/x /cookie:/home/u/secret /y.zip", "http://h/x /cookie:/home/u/secret /y.zip"},
      {"/URL:http://h/x\" /cookie:/home/u/secret \"/y.zip", "http://h/x%22 /cookie:/home/u/secret %22/y.zip"},
      {"/URL:\"http://h/x\"/cookie:/home/u/secret", "%22http://h/x%22/cookie:/home/u/secret"},
      {"/URL:\"http://h/x", "%22http://h/x"},
  };
  // Quotes inside a value become %22, also when the word merely begins with one; only a pair
  // around the whole value counts as quoting. /minimized: follows as the last word to show that
  // the value ended where it should.
  for (const auto& c : injected) {
    const char* words[] = {"/usr/bin/ZelvoDM", "/newdownload:", c.word, "/minimized:"};
    StartRequest q;
    ASSERT_EQ(app::ParseCommandLine(app::CommandLineFromArgs(4, words), q), 1) << c.word;
    EXPECT_EQ(q.URL, c.url) << c.word;
    EXPECT_EQ(q.cookieText, "") << c.word;
    EXPECT_TRUE(q.startMinimized) << c.word << ": the next word is still its own option";
  }

  // The program's own path is made of "/" but is not read as options.
  const char* fromPath[] = {"/opt/minimized/ZelvoDM", "/URL:u"};
  StartRequest p;
  ASSERT_EQ(app::ParseCommandLine(app::CommandLineFromArgs(2, fromPath), p), 1);
  EXPECT_FALSE(p.startMinimized);
  EXPECT_EQ(p.URL, "u");
}

}  // namespace
