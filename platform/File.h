// Disk files for the download engine, the table files and the file helpers:
// open/create, size, positioned reads and writes, cutting, moving without
// replacing, deleting, existence and read-only/read-write mapping.
//
// Results are numbers: 1 success, 0 failure (the errno of the failure is kept in
// File::LastError() or returned by LastFileError() for the free functions, for
// messages and logs). Every descriptor is opened close-on-exec so that programs
// we start (the virus scanner, xdg-open) never inherit a download's file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class FileAccess { Read, Write, ReadWrite };

enum class FileDisposition {
  OpenExisting,  // fails when the file is missing
  CreateNew,     // fails when the file exists
  CreateAlways,  // creates, or truncates an existing file to 0 bytes
  OpenAlways,    // opens, creating an empty file when missing
};

// One open file descriptor, owned. Move-only.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // mode is used only when a file is created (the umask still applies). With
  // follow_links false a symbolic link at the path is refused (ELOOP), for
  // operations that must act on the named file itself and nothing it points at.
  int Open(const std::string& path, FileAccess access, FileDisposition disposition, mode_t mode = 0666,
           bool follow_links = true);
  // A file without a name in folder (O_TMPFILE), read and write: nobody sees
  // it until LinkAs gives it one; closed without a name, it is gone. 0 with
  // LastError EOPNOTSUPP or EISDIR where the file system cannot make one.
  int OpenUnnamed(const std::string& folder, mode_t mode = 0666);
  bool IsUnnamed() const { return fd_ >= 0 && unnamed_; }
  // Gives the open unnamed file the name path, never replacing a file there
  // (EEXIST). The file stays open; later links add more names. 1/0.
  int LinkAs(const std::string& path);
  // A short text kept with the file itself (a user extended attribute); 1/0
  // (LastError ENOTSUP where the file system keeps none).
  int SetMark(const std::string& name, const std::string& value);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  int LastError() const { return error_; }

  // The file's size in bytes; 1 on success.
  int Size(uint64_t* size);
  // Reads exactly n bytes at offset (retrying short reads); 1 on success,
  // 0 on error or when the file ends first (*got, if given, says how many came).
  int ReadAt(void* buf, size_t n, uint64_t offset, size_t* got = nullptr);
  // Writes exactly n bytes at offset; 1 on success.
  int WriteAt(const void* buf, size_t n, uint64_t offset);
  // Sets the end of file (grows with zero bytes or cuts).
  int Truncate(uint64_t length);
  // Flushes the data to the disk.
  int Sync();
  // Sets the last-write time to now.
  int TouchNow();

 private:
  int fd_ = -1;
  int error_ = 0;
  bool unnamed_ = false;
};

// The mark File::SetMark left on the file at path (its own, not a link's):
// 1 with value, 0 when it has none, -1 when the file system keeps no marks or
// the file cannot be read.
int ReadFileMark(const std::string& path, const std::string& name, std::string& value);
// Takes the mark off the file at path (not a link's); 1 also when it had none.
int ClearFileMark(const std::string& path, const std::string& name);

// Moves or renames a file or folder; fails (errno EEXIST) when the target name
// exists, never replacing it. Uses renameat2(RENAME_NOREPLACE); where the file
// system lacks it, a hard link and an unlink; where hard links are missing too,
// the target name is first reserved with an exclusive create. Across file systems
// a regular file is copied to an exclusively created target and the source removed.
int MoveNoReplace(const std::string& from, const std::string& to);
// The link + unlink way of MoveNoReplace on its own (with the same further
// fallbacks), for tests and for callers that know renameat2 is missing.
int MoveNoReplaceByLink(const std::string& from, const std::string& to);

// Deletes a file (not a folder); 1 on success.
int RemoveFile(const std::string& path);
// 1 when the exact name exists (a file, a folder or a link, even a dangling one).
int PathExists(const std::string& path);
// 1 when the path is a folder (links followed).
int IsDirectory(const std::string& path);
// 1 when the path is a regular file (links followed).
int IsRegularFile(const std::string& path);
// The size of a regular file (links followed); 1 on success, 0 for anything else.
int FileSizeOf(const std::string& path, uint64_t* size);
// Sets a path's last-write (and access) time to now; 1 on success.
int TouchPath(const std::string& path);
// Creates one folder (the umask applies to mode); 1 when it was created or a
// folder of that name exists already.
int CreateFolder(const std::string& path, mode_t mode = 0777);
// The errno left by the last failing free function of this header on this thread.
int LastFileError();

// A whole regular file mapped into memory. Move-only; unmaps on destruction.
// Meant for small files (downloads are never mapped): its size is 32-bit and a
// file of 4 GiB or more is refused. An empty file maps successfully with a null view and size 0.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps read-only (writable = false) or shared read-write; 1 on success.
  int Map(const std::string& path, bool writable);
  void Unmap();
  bool IsMapped() const { return mapped_; }
  const uint8_t* Data() const { return static_cast<const uint8_t*>(view_); }
  uint8_t* MutableData() const { return writable_ ? static_cast<uint8_t*>(view_) : nullptr; }
  uint32_t Size() const { return size_; }

 private:
  void* view_ = nullptr;
  uint32_t size_ = 0;
  bool writable_ = false;
  bool mapped_ = false;
};

}  // namespace platform
