/*
 * Runs the file and path helpers against real files and checks the result through the standard
 * library or plain system calls, so a helper is rarely judged by its own answer alone. The file
 * tests share a fixture that gives each test its own temporary folder and removes it afterwards.
 * The helpers report success as 1 and failure as 0, and the failure cases also check that nothing
 * was created or changed. The path tests at the end work on text and touch no disk.
 */
#include "foundation/FileHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

class FileHelpersTest : public ::testing::Test {
 protected:
  // mkdtemp writes the final name over the six X characters, so it needs a writable buffer and the
  // result is read back from the same string. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zvfh.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  // The error_code overload reports a failed cleanup through ec instead of throwing out of the
  // fixture.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // helper under test opens the file.
  static void Write(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  // A file that cannot be opened reads as an empty string, so tests that care about the difference
  // check existence separately.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Failure gives 0, which is far in the past, so the checks for a recent time also fail when the
  // file is missing.
  static time_t MTime(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
  }
  // Sets access and modification time to 1000000 seconds after the epoch, in January 1970. Without
  // this a TouchFile that did nothing would pass, because the file has only just been written.
  static void SetOldTime(const std::string& path) {
    struct timespec t[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
  }

  std::string dir_;
};

TEST_F(FileHelpersTest, CreateEmptyFileNeverReplaces) {
  EXPECT_EQ(CreateEmptyFile(P("a")), 1);
  EXPECT_EQ(FileLength(P("a")), 0u);
  // Ten minutes of slack tolerate a file system clock that differs from the system clock.
  EXPECT_GT(MTime(P("a")), std::time(nullptr) - 600);
  Write(P("b"), "keep");
  EXPECT_EQ(CreateEmptyFile(P("b")), 0);
  EXPECT_EQ(Read(P("b")), "keep");
  EXPECT_EQ(CreateEmptyFile(P("missing/dir/c")), 0);
}

TEST_F(FileHelpersTest, TouchFileSetsTimeOfExistingFilesOnly) {
  Write(P("a"), "x");
  SetOldTime(P("a"));
  EXPECT_EQ(TouchFile(P("a")), 1);
  EXPECT_GT(MTime(P("a")), std::time(nullptr) - 600);
  EXPECT_EQ(TouchFile(P("missing")), 0);
  EXPECT_FALSE(fs::exists(P("missing")));
}

TEST_F(FileHelpersTest, SetFileLengthGrowsAndCutsExistingFiles) {
  Write(P("a"), "hello");
  EXPECT_EQ(SetFileLength(P("a"), 8), 1);
  // The explicit length of 8 is needed: built from the literal alone, the string would stop at the
  // first zero and hold just "hello".
  EXPECT_EQ(Read(P("a")), std::string("hello\0\0\0", 8));
  EXPECT_EQ(SetFileLength(P("a"), 2), 1);
  EXPECT_EQ(Read(P("a")), "he");
  EXPECT_EQ(SetFileLength(P("missing"), 10), 0);
  EXPECT_FALSE(fs::exists(P("missing")));
}

TEST_F(FileHelpersTest, CreateSizedFileCreatesOrOverwrites) {
  EXPECT_EQ(CreateSizedFile(P("a"), 5000), 1);
  EXPECT_EQ(FileLength(P("a")), 5000u);
  // The old content is longer than the new size, so leftover text or a wrong length would show in
  // the comparison with four zero bytes.
  Write(P("b"), "old content that must go");
  EXPECT_EQ(CreateSizedFile(P("b"), 4), 1);
  EXPECT_EQ(Read(P("b")), std::string(4, '\0'));
  EXPECT_EQ(CreateSizedFile(P("missing/x"), 4), 0);
}

TEST_F(FileHelpersTest, FileLength) {
  Write(P("a"), std::string(1234, 'x'));
  EXPECT_EQ(FileLength(P("a")), 1234u);
  EXPECT_EQ(FileLength(P("missing")), 0u);
  EXPECT_EQ(FileLength(dir_), 0u);  // a folder is not a file
  EXPECT_EQ(FileLength(""), 0u);
}

// Success moves the content and removes the old name. If the target exists, the call returns 0 and
// both files keep their content, unlike plain POSIX rename, which would replace the target.
TEST_F(FileHelpersTest, RenameFileNeverReplacesTheTarget) {
  Write(P("a.zv#"), "new");
  EXPECT_EQ(RenameFile(P("a.zv#"), P("a")), 1);
  EXPECT_EQ(Read(P("a")), "new");
  EXPECT_FALSE(fs::exists(P("a.zv#")));

  Write(P("b"), "other");
  EXPECT_EQ(RenameFile(P("a"), P("b")), 0);
  EXPECT_EQ(Read(P("a")), "new");
  EXPECT_EQ(Read(P("b")), "other");
  EXPECT_EQ(RenameFile(P("missing"), P("c")), 0);
}

TEST_F(FileHelpersTest, DeleteFile) {
  Write(P("a"), "x");
  EXPECT_EQ(DeleteFile(P("a")), 1);
  EXPECT_FALSE(fs::exists(P("a")));
  EXPECT_EQ(DeleteFile(P("a")), 0);
}

// The length of 2500 leaves a partial last chunk. The witness must still be exactly 2500 bytes, so
// an overwrite that skipped the tail or padded it to a full chunk would be noticed.
TEST_F(FileHelpersTest, ShredFileOverwritesInPlaceThenDeletes) {
  // A second name for the same data shows what was written to the file itself.
  Write(P("a"), std::string(2500, 'S'));
  // A hard link keeps the data alive after the first name is deleted. If ShredFile wrote to a new
  // file instead, the witness would still hold the S characters.
  ASSERT_EQ(::link(P("a").c_str(), P("witness").c_str()), 0);
  EXPECT_EQ(ShredFile(P("a")), 1);
  EXPECT_FALSE(fs::exists(P("a")));
  EXPECT_EQ(Read(P("witness")), std::string(2500, '\0'));

  Write(P("exact"), std::string(2048, 'S'));  // whole chunks only
  ASSERT_EQ(::link(P("exact").c_str(), P("witness2").c_str()), 0);
  EXPECT_EQ(ShredFile(P("exact")), 1);
  EXPECT_EQ(Read(P("witness2")), std::string(2048, '\0'));

  Write(P("empty"), "");
  EXPECT_EQ(ShredFile(P("empty")), 1);
  EXPECT_FALSE(fs::exists(P("empty")));
  EXPECT_EQ(ShredFile(P("missing")), 0);
}

// Following the link would destroy a file the caller did not name, so the call must return 0 and
// leave the target's content as it was.
TEST_F(FileHelpersTest, ShredFileLeavesTheTargetOfALinkAlone) {
  Write(P("precious"), "data");
  fs::create_symlink(P("precious"), P("link"));
  EXPECT_EQ(ShredFile(P("link")), 0);
  EXPECT_EQ(Read(P("precious")), "data");
}

TEST_F(FileHelpersTest, FileExists) {
  Write(P("a"), "x");
  fs::create_directory(P("d"));
  // The link's target does not exist, yet the name is taken. Counting it as existing means the
  // check looks at the directory entry itself and does not follow it.
  fs::create_symlink(P("nowhere"), P("dangling"));
  EXPECT_EQ(FileExists(P("a")), 1);
  EXPECT_EQ(FileExists(P("d")), 1);
  EXPECT_EQ(FileExists(P("dangling")), 1);
  EXPECT_EQ(FileExists(P("A")), 0);  // exact name
  EXPECT_EQ(FileExists(P("missing")), 0);
  EXPECT_EQ(FileExists(P("*")), 0);  // no wildcards
  EXPECT_EQ(FileExists(""), 0);
}

// Trailing and doubled slashes are accepted. An existing path counts as success only if it is a
// folder: a plain file at the end or in the middle of the path gives 0.
TEST_F(FileHelpersTest, MakeFolderCreatesMissingParents) {
  EXPECT_EQ(MakeFolder(P("a/b/c/")), 1);
  EXPECT_TRUE(fs::is_directory(P("a/b/c")));
  EXPECT_EQ(MakeFolder(P("a/b/c")), 1);  // existing: nothing to do
  EXPECT_EQ(MakeFolder(P("a//x//y")), 1);
  EXPECT_TRUE(fs::is_directory(P("a/x/y")));
  EXPECT_EQ(MakeFolder(""), 0);
  Write(P("file"), "x");
  EXPECT_EQ(MakeFolder(P("file/sub")), 0);  // a file is in the way
  EXPECT_EQ(MakeFolder(P("file")), 0);
}

// One mapping object is used again for several files. A read mapping offers no writable pointer,
// while changes made through a write mapping must be in the file once it is unmapped.
TEST_F(FileHelpersTest, MapFile) {
  Write(P("a"), "mapped bytes");
  platform::MappedFile m;
  ASSERT_EQ(MapFileForRead(P("a"), m), 1);
  ASSERT_EQ(m.Size(), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Data()), m.Size()), "mapped bytes");
  EXPECT_EQ(m.MutableData(), nullptr);
  Unmap(m);
  EXPECT_FALSE(m.IsMapped());

  ASSERT_EQ(MapFileForWrite(P("a"), m), 1);
  m.MutableData()[0] = 'M';
  Unmap(m);
  EXPECT_EQ(Read(P("a")), "Mapped bytes");

  Write(P("empty"), "");
  // An empty file is a success with size 0, not an error, so callers must check the size before
  // they read any data.
  ASSERT_EQ(MapFileForRead(P("empty"), m), 1);
  EXPECT_EQ(m.Size(), 0u);
  EXPECT_EQ(MapFileForRead(dir_, m), 0);  // only disk files
  EXPECT_FALSE(m.IsMapped());
  EXPECT_EQ(MapFileForRead(P("missing"), m), 0);
}

// One path with the two halves expected from it.
struct PathCase {
  const char* path;
  const char* folder_part;
  const char* name_part;
};

// The separating slash belongs to neither half, so "/a.zip" and "a.zip" both give an empty folder
// and cannot be told apart from the result.
TEST(PathTextTest, FolderPartAndNamePart) {
  const PathCase cases[] = {
      {"/dl/a.zip", "/dl", "a.zip"},
      {"a.zip", "", "a.zip"},
      {"/dl/sub/", "/dl/sub", ""},
      {"/a.zip", "", "a.zip"},
      {"", "", ""},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder_part) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name_part) << c.path;
  }
}

// Unlike FolderPart, this keeps the slash on the folder, trims blanks around the whole path and
// uses "/" when no folder is given. Blanks inside the name stay.
TEST(PathTextTest, SplitPath) {
  const struct {
    const char* path;
    int result;
    const char* folder;
    const char* name;
  } cases[] = {
      {"/dl/a.zip", 1, "/dl/", "a.zip"},
      {"  /dl/a b.zip \t", 1, "/dl/", "a b.zip"},
      {"a.zip", 1, "/", "a.zip"},
      {"/a.zip", 1, "/", "a.zip"},
      {"/dl/sub/", 0, "keep", "keep"},
      {"   ", 0, "keep", "keep"},
  };
  for (const auto& c : cases) {
    // The preset text shows that a path without a name returns 0 and leaves both outputs
    // untouched.
    std::string folder = "keep", name = "keep";
    EXPECT_EQ(SplitPath(c.path, folder, name), c.result) << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

// A slash is added only where the folder lacks one, so the folder from SplitPath, which already
// ends in a slash, joins without doubling it.
TEST(PathTextTest, JoinPathUndoesSplitPath) {
  EXPECT_EQ(JoinPath("/dl", "a.zip"), "/dl/a.zip");
  EXPECT_EQ(JoinPath("/dl/", "a.zip"), "/dl/a.zip");
  EXPECT_EQ(JoinPath(" /dl/ ", " a.zip\n"), "/dl/a.zip");
  std::string folder, name;
  ASSERT_EQ(SplitPath("/home/u/Downloads/a.zip", folder, name), 1);
  EXPECT_EQ(JoinPath(folder, name), "/home/u/Downloads/a.zip");
}

}  // namespace
