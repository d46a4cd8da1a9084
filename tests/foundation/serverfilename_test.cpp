/*
 * Checks how names received from outside become single file names of limited length, and how text
 * is made printable. Both naming functions run over one table, where they differ only on a leading
 * dot.
 */
#include "foundation/ServerFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ServerFileNameTest, NamesFromOutsideBecomeOnePlainVisibleName) {
  const std::string longStem(300, 'a');
  // "é" is two bytes: a cut must never split it.
  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "\xc3\xa9";
  const struct {
    // Control bytes are dropped, not replaced, and "." and ".." give an empty name, which the
    // caller must handle. Of ".tar.gz" only ".gz" survives a cut. In the accented case "x" and
    // ".bin" take 5 bytes, and one more stays unused because it would hold half a letter.
    std::string in, server, plain;
  } cases[] = {
      {"file.bin", "file.bin", "file.bin"},
      {".bash_profile", "_bash_profile", ".bash_profile"},
      {"..", "", ""},
      {".", "", ""},
      {"a/b.bin", "a_b.bin", "a_b.bin"},
      {"\x1b[31mred\x1b[0m.txt", "[31mred[0m.txt", "[31mred[0m.txt"},
      {"tab\there\r\n.bin", "tabhere.bin", "tabhere.bin"},
      {"  padded.bin  ", "padded.bin", "padded.bin"},
      {"\x7f", "", ""},
      {longStem + ".tar.gz", std::string(kMaxServerNameBytes - 3, 'a') + ".gz",
       std::string(kMaxServerNameBytes - 3, 'a') + ".gz"},
      {longStem, std::string(kMaxServerNameBytes, 'a'), std::string(kMaxServerNameBytes, 'a')},
      {"x" + accented + ".bin", "x" + accented.substr(0, kMaxServerNameBytes - 6) + ".bin",
       "x" + accented.substr(0, kMaxServerNameBytes - 6) + ".bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.server, SafeServerFileName(c.in)) << c.in;
    EXPECT_EQ(c.plain, SafeFileName(c.in)) << c.in;
    EXPECT_LE(SafeFileName(c.in).size(), kMaxServerNameBytes);
  }
}

// Backslashes are doubled so that a typed "\x1b" cannot be mistaken for an escaped control byte.
TEST(ServerFileNameTest, PrintableTextShowsControlCharactersEscaped) {
  EXPECT_EQ("plain text", PrintableText("plain text"));
  EXPECT_EQ("\\x1b[2J\\x09tab\\x0a", PrintableText("\x1b[2J\ttab\n"));
  EXPECT_EQ("a\\\\b \\x7f", PrintableText("a\\b \x7f"));
  EXPECT_EQ("caf\xc3\xa9", PrintableText("caf\xc3\xa9"));
}

}  // namespace
