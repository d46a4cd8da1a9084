/*
 * Checks the text work of the version check without a network. System facts become a description,
 * which goes with an installation id into the request path and from there into the request; an
 * answer is taken apart into its elements, and the version found is compared with the program's
 * own. The expected texts are exact and contain 4.7.3.1085, so a new program version has to be
 * entered here too.
 */
#include "versioncheck/VersionCheck.h"

#include <gtest/gtest.h>

#include <set>

using namespace versioncheck;

TEST(VersionCheck, RequestBytesAreExact) {
  const std::string path = RequestPath("0A1B2C3D-0000-4000-8000-00000000ABCD", "6.1.0-Debian-x86-2", 17);
  EXPECT_EQ(path,
            "/zelvodm/version.php?g=0A1B2C3D-0000-4000-8000-00000000ABCD&i=zelvodm_en&v=4.7.3.1085&p=zv"
            "&s=6.1.0-Debian-x86-2&t=17");
  EXPECT_EQ(BuildRequest("upd.example", path),
            "GET " + path +
                " HTTP/1.1\nHost: upd.example\nAccept: */*\nRange: bytes= 0-\nPragma: no-cache\n"
                "Cache-Control: no-cache\nConnection: close\n\n");
}

TEST(VersionCheck, SystemDescriptionTurnsBlanksIntoHyphens) {
  SystemFacts f;
  f.major = 5;
  f.minor = 1;
  f.build = 2600;
  f.release = "Service Pack 3";
  f.machine = "i686";
  f.processors = 2;
  EXPECT_EQ(SystemDescription(f), "5.1.2600-Service-Pack-3-x86-2");
  f.release = "Debian GNU/Linux 12 (bookworm)";
  f.machine = "aarch64";
  // Only blanks are replaced: the slash and the brackets stay. A machine name that is not known
  // becomes "unknown".
  EXPECT_EQ(SystemDescription(f), "5.1.2600-Debian-GNU/Linux-12-(bookworm)-unknown-2");
  EXPECT_EQ(ArchitectureWord("x86_64"), "x86");
  EXPECT_EQ(ArchitectureWord("ia64"), "ipf");
}

TEST(VersionCheck, ThisMachineDescribesItself) {
  SystemFacts f = ReadSystemFacts();
  EXPECT_GT(f.major, 0);
  EXPECT_GE(f.processors, 1);
  EXPECT_FALSE(f.release.empty());
  // A blank would end the address in the request line too early.
  EXPECT_EQ(SystemDescription(f).find(' '), std::string::npos);
}

TEST(VersionCheck, InstallationIdsAreRegistryFormGuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string g = NewInstallationId();
    ASSERT_EQ(g.size(), 36u);
    for (size_t k = 0; k < g.size(); ++k) {
      // 32 hex digits and 4 hyphens make 36 characters, in groups of 8, 4, 4, 4 and 12; lower case
      // letters are refused.
      if (k == 8 || k == 13 || k == 18 || k == 23)
        EXPECT_EQ(g[k], '-');
      else
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(g[k])) || (g[k] >= 'A' && g[k] <= 'F')) << g;
    }
    seen.insert(g);
  }
  // The set drops repeats, so a smaller count means that an id came twice.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(VersionCheck, ElementsMatchTagsInAnyCaseAndKeepValueCase) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<ZVVERSION>4.8.0.1100-Beta</ZVVersion>"
      "<zvversionlink>http://h/ZelvoDM-4.8.tar.gz</zvversionlink>"
      "<zvVersionChangeLog>Faster.\nFewer bugs.</ZVVERSIONCHANGELOG>";
  VersionAnswer v = ParseAnswer(answer);
  EXPECT_EQ(v.version, "4.8.0.1100-Beta");
  EXPECT_EQ(v.link, "http://h/ZelvoDM-4.8.tar.gz");
  EXPECT_EQ(v.changelog, "Faster.\nFewer bugs.");
  // An element that is not in the answer gives an empty text, not an error.
  EXPECT_EQ(v.ttl, "");
  EXPECT_EQ(LfToCrLf(v.changelog), "Faster.\r\nFewer bugs.");
  // A closing tag before the opening one gives nothing.
  EXPECT_EQ(ExtractElement("</zvversion>x<zvversion>", "zvversion"), "");
}

TEST(VersionCheck, EqualVersionIsNotNews) {
  EXPECT_FALSE(VersionDiffers("4.7.3.1085"));
  // An empty version counts as different, so a caller must turn down an answer without a version
  // before asking this.
  EXPECT_TRUE(VersionDiffers(""));
  EXPECT_TRUE(VersionDiffers("4.7.3.1086"));
}
