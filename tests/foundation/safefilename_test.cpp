// File names from outside text: the replaced characters are whole UTF-8
// characters (names in other scripts keep every byte), and a name too long
// for the file system is cut between characters with its extension kept.
#include "foundation/SafeFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(SafeFileName, ReplacesCharactersNotBytes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a b.zip", "a_b.zip"},
      {"Brand\xC2\xAE Tool.exe", "Brand__Tool.exe"},         // U+00AE
      {"one\xE2\x80\xA2two.txt", "one_two.txt"},              // U+2022
      {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      // Continuation bytes 0xAE and 0x95 inside other characters stay.
      {"\xD0\xAE\xD1\x80\xD0\xB8\xD0\xB9.pdf", "\xD0\xAE\xD1\x80\xD0\xB8\xD0\xB9.pdf"},  // Юрий
      {"\xE6\x95\xB0\xE6\x8D\xAE.csv", "\xE6\x95\xB0\xE6\x8D\xAE.csv"},                  // 数据
      {"..", "_"},
      {".", "_"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, MakeSafeFileName(c.in)) << c.in;
}

TEST(SafeFileName, LongNamesAreCutBetweenCharactersKeepingTheExtension) {
  std::string title;
  for (int i = 0; i < 200; ++i) title += "\xE8\xA7\x86";  // 600 bytes of 3-byte characters
  const std::string name = MakeSafeFileName(title + ".mp4");
  EXPECT_LE(name.size(), kMaxFileNameBytes);
  EXPECT_GT(name.size(), kMaxFileNameBytes - 3);
  EXPECT_EQ(".mp4", name.substr(name.size() - 4));
  EXPECT_TRUE(ValidUtf8(name));

  // No extension worth keeping: the name is cut as it stands.
  const std::string plain = FitFileName(std::string(300, 'x') + "." + std::string(200, 'y'));
  EXPECT_EQ(kMaxFileNameBytes, plain.size());
  EXPECT_EQ(std::string(kMaxFileNameBytes, 'x'), plain);

  EXPECT_EQ("short.bin", FitFileName("short.bin"));
  EXPECT_EQ(0u, Utf8PrefixLength("\xE8\xA7\x86", 2));
  EXPECT_EQ(3u, Utf8PrefixLength("\xE8\xA7\x86x", 3));
}

}  // namespace
