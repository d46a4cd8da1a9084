/*
 * Exercises file opening, positioned reads and writes, path checks and two move functions on real
 * files in a fresh temporary folder. FileTest makes that folder before a test and removes it
 * afterwards, with a second folder on another file system if a test made one. MoveTest builds on
 * it and runs its tests once per move function, so both must give the same results. Calls report 1
 * for success and 0 for failure, and the reason is asked for separately, right after the failing
 * call.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace platform;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTemp(fs::temp_directory_path().string()); }
  void TearDown() override {
    // With an error code argument remove_all reports failure instead of throwing, so a failed
    // cleanup cannot abort the test run.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (!other_fs_dir_.empty()) fs::remove_all(other_fs_dir_, ec);
  }
  static std::string MakeTemp(const std::string& parent) {
    // mkdtemp overwrites the six X letters in place, so the template must be a writable string;
    // that same string then holds the folder's real name.
    std::string tmpl = parent + "/zvfile.XXXXXX";
    return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  static void Write(const std::string& path, const std::string& data) {
    // The stream is a temporary that closes at the end of this statement, so the data is in the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary) << data;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
  std::string other_fs_dir_;
};

TEST_F(FileTest, Dispositions) {
  File f;
  EXPECT_EQ(f.Open(P("a"), FileAccess::ReadWrite, FileDisposition::OpenExisting), 0);
  EXPECT_EQ(f.LastError(), ENOENT);
  EXPECT_FALSE(fs::exists(P("a")));

  ASSERT_EQ(f.Open(P("a"), FileAccess::ReadWrite, FileDisposition::CreateNew), 1);
  ASSERT_EQ(f.WriteAt("hello", 5, 0), 1);
  f.Close();
  EXPECT_EQ(f.Open(P("a"), FileAccess::ReadWrite, FileDisposition::CreateNew), 0);
  EXPECT_EQ(f.LastError(), EEXIST);
  EXPECT_EQ(Read(P("a")), "hello");

  ASSERT_EQ(f.Open(P("a"), FileAccess::ReadWrite, FileDisposition::OpenAlways), 1);
  uint64_t size = 0;
  ASSERT_EQ(f.Size(&size), 1);
  EXPECT_EQ(size, 5u);  // kept
  // The file is still open from the OpenAlways step; opening again without Close must work and
  // switch to the new mode.
  ASSERT_EQ(f.Open(P("a"), FileAccess::Write, FileDisposition::CreateAlways), 1);
  ASSERT_EQ(f.Size(&size), 1);
  EXPECT_EQ(size, 0u);  // emptied
  ASSERT_EQ(f.Open(P("b"), FileAccess::Read, FileDisposition::OpenAlways), 1);
  EXPECT_TRUE(fs::exists(P("b")));
}

TEST_F(FileTest, DescriptorsAreNotInheritedByStartedPrograms) {
  File f;
  ASSERT_EQ(f.Open(P("a"), FileAccess::Write, FileDisposition::CreateNew), 1);
  EXPECT_TRUE(::fcntl(f.Descriptor(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(FileTest, PositionedReadsAndWrites) {
  File f;
  ASSERT_EQ(f.Open(P("a"), FileAccess::ReadWrite, FileDisposition::CreateNew), 1);
  // Growing the file to 16 bytes leaves zeros in it. Six bytes at offset 10 then end exactly at
  // 16, and bytes 2 to 9 stay zero.
  ASSERT_EQ(f.Truncate(16), 1);
  ASSERT_EQ(f.WriteAt("BLOCK2", 6, 10), 1);
  ASSERT_EQ(f.WriteAt("B1", 2, 0), 1);
  char buf[16];
  ASSERT_EQ(f.ReadAt(buf, 16, 0), 1);
  // The length is passed because the text holds zero bytes: 2 for B1, 8 zeros and 6 for BLOCK2
  // make 16.
  EXPECT_EQ(std::string(buf, 16), std::string("B1\0\0\0\0\0\0\0\0BLOCK2", 16));
  size_t got = 0;
  // Eight bytes are asked for at offset 12 of 16, so only four exist. A short read counts as
  // failure, yet the count and the bytes that were read are still handed back.
  EXPECT_EQ(f.ReadAt(buf, 8, 12, &got), 0);  // the file ends first
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buf, 4), "OCK2");
  ASSERT_EQ(f.Truncate(4), 1);
  uint64_t size = 0;
  ASSERT_EQ(f.Size(&size), 1);
  EXPECT_EQ(size, 4u);

  // Offsets beyond 2 GiB fit (sizes of the system go up to 4 GiB - 1); sparse.
  ASSERT_EQ(f.WriteAt("end", 3, 0xFFFFFFF0ull), 1);
  ASSERT_EQ(f.ReadAt(buf, 3, 0xFFFFFFF0ull), 1);
  EXPECT_EQ(std::string(buf, 3), "end");
}

TEST_F(FileTest, MovedFileAndErrors) {
  File a;
  ASSERT_EQ(a.Open(P("a"), FileAccess::Write, FileDisposition::CreateNew), 1);
  // Only one object may own the descriptor after a move, otherwise both would close it.
  File b(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(b.IsOpen());
  EXPECT_EQ(b.WriteAt("x", 1, 0), 1);
  File c;
  EXPECT_EQ(c.Open("", FileAccess::Read, FileDisposition::OpenExisting), 0);
}

// Both ways of moving must behave the same: move when free, never clobber.
using MoveFn = int (*)(const std::string&, const std::string&);
class MoveTest : public FileTest, public ::testing::WithParamInterface<MoveFn> {};

TEST_P(MoveTest, MovesFilesAndFolders) {
  MoveFn move = GetParam();
  Write(P("a.zv#"), "payload");
  ASSERT_EQ(move(P("a.zv#"), P("a")), 1);
  EXPECT_EQ(Read(P("a")), "payload");
  EXPECT_FALSE(fs::exists(P("a.zv#")));

  fs::create_directories(P("d/sub"));
  Write(P("d/sub/f"), "in folder");
  ASSERT_EQ(move(P("d"), P("e")), 1);
  EXPECT_EQ(Read(P("e/sub/f")), "in folder");
  EXPECT_FALSE(fs::exists(P("d")));
}

TEST_P(MoveTest, NeverReplacesAnExistingTarget) {
  MoveFn move = GetParam();
  Write(P("src"), "new");
  Write(P("dst"), "existing");
  EXPECT_EQ(move(P("src"), P("dst")), 0);
  // The error is read before any other file call can change it.
  EXPECT_EQ(LastFileError(), EEXIST);
  EXPECT_EQ(Read(P("src")), "new");
  EXPECT_EQ(Read(P("dst")), "existing");

  // An empty folder is a target too (a plain rename would replace it).
  fs::create_directory(P("dir_src"));
  Write(P("dir_src/f"), "x");
  // POSIX rename accepts an empty folder as the target of a folder, so this case tells a real
  // no-replace move from an existence check on files alone.
  fs::create_directory(P("dir_dst"));
  EXPECT_EQ(move(P("dir_src"), P("dir_dst")), 0);
  EXPECT_TRUE(fs::exists(P("dir_src/f")));
  EXPECT_TRUE(fs::is_empty(P("dir_dst")));

  // A dangling link is a name that exists.
  fs::create_symlink(P("nowhere"), P("link"));
  EXPECT_EQ(move(P("src"), P("link")), 0);
  EXPECT_EQ(Read(P("src")), "new");
  EXPECT_TRUE(fs::is_symlink(P("link")));

  EXPECT_EQ(move(P("missing"), P("x")), 0);
  EXPECT_EQ(LastFileError(), ENOENT);
  EXPECT_EQ(move(P("src"), P("no/such/dir/x")), 0);
  EXPECT_EQ(Read(P("src")), "new");
}

TEST_P(MoveTest, AcrossFileSystemsCopiesWithoutReplacing) {
  MoveFn move = GetParam();
  struct stat here, there;
  // Equal device numbers mean one file system, where the move would never need to copy, so the
  // test is skipped.
  if (::stat("/dev/shm", &there) != 0 || ::stat(dir_.c_str(), &here) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  // Kept in the fixture's member so that TearDown removes this folder even when an assertion ends
  // the test early.
  other_fs_dir_ = MakeTemp("/dev/shm");
  ASSERT_FALSE(other_fs_dir_.empty());
  Write(P("a"), std::string(200000, 'z'));
  ASSERT_EQ(move(P("a"), other_fs_dir_ + "/a"), 1);
  EXPECT_EQ(Read(other_fs_dir_ + "/a"), std::string(200000, 'z'));
  EXPECT_FALSE(fs::exists(P("a")));

  Write(P("b"), "new");
  Write(other_fs_dir_ + "/b", "existing");
  EXPECT_EQ(move(P("b"), other_fs_dir_ + "/b"), 0);
  EXPECT_EQ(Read(P("b")), "new");
  EXPECT_EQ(Read(other_fs_dir_ + "/b"), "existing");
}

// The parameter is the function's address, and the lambda compares it to give each run a readable
// name in place of an index.
INSTANTIATE_TEST_SUITE_P(BothWays, MoveTest, ::testing::Values(&MoveNoReplace, &MoveNoReplaceByLink),
                         [](const ::testing::TestParamInfo<MoveFn>& info) {
                           return info.param == &MoveNoReplace ? std::string("Renameat2") : std::string("LinkUnlink");
                         });

TEST_F(FileTest, ExistenceAndKinds) {
  Write(P("f"), "x");
  fs::create_directory(P("d"));
  fs::create_symlink(P("nowhere"), P("dangling"));
  EXPECT_EQ(PathExists(P("f")), 1);
  // The link itself counts, not its missing target, which matches the moves refusing a dangling
  // link as target.
  EXPECT_EQ(PathExists(P("dangling")), 1);
  EXPECT_EQ(PathExists(P("missing")), 0);
  EXPECT_EQ(IsDirectory(P("d")), 1);
  EXPECT_EQ(IsDirectory(P("f")), 0);
  EXPECT_EQ(IsRegularFile(P("f")), 1);
  EXPECT_EQ(IsRegularFile(P("d")), 0);
  EXPECT_EQ(RemoveFile(P("f")), 1);
  EXPECT_EQ(RemoveFile(P("f")), 0);
  EXPECT_EQ(RemoveFile(P("d")), 0);  // folders are not deleted as files
  // A folder that is already there counts as success, but a name taken by something else, like the
  // dangling link below, does not.
  EXPECT_EQ(CreateFolder(P("d")), 1);
  EXPECT_EQ(CreateFolder(P("dangling")), 0);
}

}  // namespace
