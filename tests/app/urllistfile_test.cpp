// URL list files: an import keeps each line whole (an address may hold ";"),
// and an export that cannot be written says so and leaves the old file alone.
#include "app/UrlListFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/FileHelpers.h"
#include "tests/support/TempDir.h"

namespace {

using namespace app;
using zvtest::ReadFileText;
using zvtest::TempDir;

TEST(UrlListFile, ImportKeepsEveryLineWhole) {
  TempDir dir;
  const std::string path = dir.Write(
      "in.lst",
      "http://h/a;jsessionid=1?x=1;y=2\r\n\r\n  ftp://h/b.zip  \nhttp://h/c d.bin\r\nhttp://h/last");
  std::vector<std::string> urls{"left over"};
  ASSERT_EQ(kUrlListOk, ReadUrlList(path, urls));
  const std::vector<std::string> want = {"http://h/a;jsessionid=1?x=1;y=2", "ftp://h/b.zip", "http://h/c d.bin",
                                         "http://h/last"};
  EXPECT_EQ(want, urls);

  EXPECT_EQ(kUrlListCannotOpen, ReadUrlList(dir.Path() + "/missing.lst", urls));
  EXPECT_EQ(kUrlListCannotOpen, ReadUrlList(dir.Path(), urls));  // a folder
  EXPECT_EQ(want, urls);  // a failed import leaves the list alone
  const std::string longLine = dir.Write("long.lst", std::string(kMaxUrlListLine + 1, 'x'));
  EXPECT_EQ(kUrlListTooLarge, ReadUrlList(longLine, urls));
}

TEST(UrlListFile, ExportWritesCrLfLinesAndReportsAFailedWrite) {
  TempDir dir;
  const std::string path = dir.Path() + "/new/folder/out.lst";
  ASSERT_EQ(kUrlListOk, WriteUrlList(path, {"http://h/a;b", "ftp://h/c"}));
  EXPECT_EQ("http://h/a;b\r\nftp://h/c\r\n", ReadFileText(path));
  std::vector<std::string> back;
  ASSERT_EQ(kUrlListOk, ReadUrlList(path, back));
  EXPECT_EQ((std::vector<std::string>{"http://h/a;b", "ftp://h/c"}), back);

  // A target that is a folder, and a folder that is a file: both fail.
  ASSERT_TRUE(MakeFolder(dir.Path() + "/taken.lst"));
  EXPECT_EQ(kUrlListCannotWrite, WriteUrlList(dir.Path() + "/taken.lst", {"http://h/x"}));
  const std::string file = dir.Write("plain", "keep");
  EXPECT_EQ(kUrlListCannotWrite, WriteUrlList(file + "/out.lst", {"http://h/x"}));
  EXPECT_EQ("keep", ReadFileText(file));
  EXPECT_FALSE(FileExists(dir.Path() + "/taken.lst.zvtmp"));
}

}  // namespace
