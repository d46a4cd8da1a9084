#include "platform/File.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

thread_local int g_last_error = 0;

// Stores the error and returns 0, so a function can end with return Fail(errno). Take errno before
// any cleanup call, which may overwrite it.
int Fail(int err) {
  g_last_error = err;
  return 0;
}

// One access flag joins O_CLOEXEC, then the disposition adds the creation flags. Write with
// CreateNew gives O_CLOEXEC | O_WRONLY | O_CREAT | O_EXCL, where the kernel checks and creates in
// one step.
int OpenFlags(FileAccess access, FileDisposition disposition) {
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  switch (disposition) {
    case FileDisposition::OpenExisting: break;
    case FileDisposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case FileDisposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case FileDisposition::OpenAlways: flags |= O_CREAT; break;
  }
  return flags;
}

// Returns 0 so that it can be added to Fail(errno) in one return expression. Because errno is
// restored, the result is right whichever operand is evaluated first.
int CloseKeepErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
  return 0;
}

// Copies a regular file to a target name that must not exist yet, keeping its
// permissions and times, then removes the source. Used where a rename cannot
// cross file systems.
int CopyThenRemove(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return Fail(errno);
  // Folders, links and devices are not copied; the caller gets the EXDEV that a plain rename would
  // give.
  if (!S_ISREG(st.st_mode)) return Fail(EXDEV);
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return Fail(errno);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return Fail(err);
  }
  bool ok = true;
  int err = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { ok = false; err = errno; break; }
    if (n == 0) break;
    // write may take fewer bytes than asked: if 40000 of 65536 are written, done is 40000 and the
    // next pass sends the other 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) { ok = false; err = errno; break; }
      done += w;
    }
    if (!ok) break;
  }
  if (ok) {
    // Times are set after the last write, since writing changes the modification time.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    // The data must reach the disk before the source is unlinked, or a crash soon after could lose
    // both.
    if (::fsync(out) != 0) { ok = false; err = errno; }
  }
  ::close(in);
  if (::close(out) != 0 && ok) { ok = false; err = errno; }
  if (ok && ::unlink(from.c_str()) != 0) { ok = false; err = errno; }
  // A failure up to here, even that of removing the source, takes the copy away again, so the
  // source stays the one full file.
  if (!ok) {
    ::unlink(to.c_str());
    return Fail(err);
  }
  return 1;
}

// Where the file system has no hard links: reserve the target name with an
// exclusive create (a file, or an empty folder for a folder), then rename over
// our own placeholder. Nobody else's file is ever replaced.
int ReserveThenRename(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return Fail(errno);
  bool dir = S_ISDIR(st.st_mode);
  if (dir) {
    // A folder can only be renamed over an empty folder, so the placeholder has the same type as
    // the source. Its mode does not last, because the rename puts the source in its place.
    if (::mkdir(to.c_str(), 0700) != 0) return Fail(errno);
  } else {
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(errno);
    ::close(fd);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    if (dir) ::rmdir(to.c_str()); else ::unlink(to.c_str());
    return Fail(err);
  }
  return 1;
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_), unnamed_(std::exchange(other.unnamed_, false)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    unnamed_ = std::exchange(other.unnamed_, false);
  }
  return *this;
}

int File::Open(const std::string& path, FileAccess access, FileDisposition disposition, mode_t mode,
               bool follow_links) {
  // The old descriptor goes first, so a failed Open leaves the object closed.
  Close();
  if (path.empty()) {
    error_ = ENOENT;
    return 0;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), OpenFlags(access, disposition) | (follow_links ? 0 : O_NOFOLLOW), mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_ = errno;
    return 0;
  }
  fd_ = fd;
  error_ = 0;
  return 1;
}

void File::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  unnamed_ = false;
}

int File::Size(uint64_t* size) {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    error_ = fd_ < 0 ? EBADF : errno;
    return 0;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return 1;
}

// A result of 0 with LastError() 0 means that the file ended early: 64 bytes asked at offset 80 of
// a 100-byte file give *got 20. With n 0 nothing is read and the result is 1.
int File::ReadAt(void* buf, size_t n, uint64_t offset, size_t* got) {
  size_t done = 0;
  int ok = 1;
  while (done < n) {
    ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error_ = errno;
      ok = 0;
      break;
    }
    if (r == 0) {  // the file ended first
      error_ = 0;
      ok = 0;
      break;
    }
    done += static_cast<size_t>(r);
  }
  if (got) *got = done;
  return ok;
}

int File::WriteAt(const void* buf, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes makes no progress and could loop forever, so it counts as EIO.
    if (w <= 0) {
      error_ = w < 0 ? errno : EIO;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  return 1;
}

int File::OpenUnnamed(const std::string& folder, mode_t mode) {
  Close();
  // The name is given later through the descriptor's entry in /proc; without
  // /proc the file could never get one, so none is made.
  static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
  if (!canName) {
    error_ = EOPNOTSUPP;
    return 0;
  }
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd < 0) {
    error_ = errno;
    return 0;
  }
  fd_ = fd;
  unnamed_ = true;
  error_ = 0;
  return 1;
}

int File::LinkAs(const std::string& path) {
  if (fd_ < 0 || !unnamed_) {
    error_ = EBADF;
    return 0;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    error_ = errno;
    return 0;
  }
  return 1;
}

int File::SetMark(const std::string& name, const std::string& value) {
  if (fd_ < 0) {
    error_ = EBADF;
    return 0;
  }
  if (::fsetxattr(fd_, ("user." + name).c_str(), value.data(), value.size(), 0) != 0) {
    error_ = errno;
    return 0;
  }
  return 1;
}

int ReadFileMark(const std::string& path, const std::string& name, std::string& value) {
  char buf[256];
  const ssize_t n = ::lgetxattr(path.c_str(), ("user." + name).c_str(), buf, sizeof buf);
  if (n >= 0) {
    value.assign(buf, static_cast<size_t>(n));
    return 1;
  }
  return errno == ENODATA ? 0 : -1;
}

int ClearFileMark(const std::string& path, const std::string& name) {
  if (::lremovexattr(path.c_str(), ("user." + name).c_str()) == 0 || errno == ENODATA) return 1;
  return Fail(errno);
}

int File::Truncate(uint64_t length) {
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    error_ = errno;
    return 0;
  }
  return 1;
}

int File::Sync() {
  if (::fsync(fd_) != 0) {
    error_ = errno;
    return 0;
  }
  return 1;
}

int File::TouchNow() {
  if (::futimens(fd_, nullptr) != 0) {
    error_ = errno;
    return 0;
  }
  return 1;
}

int MoveNoReplace(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return Fail(ENOENT);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
  int err = errno;
  // These errors can mean that the kernel or file system does not offer the flag, so another way
  // is tried. EEXIST is not among them and goes straight to the caller.
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return MoveNoReplaceByLink(from, to);
  if (err == EXDEV) return CopyThenRemove(from, to);
  return Fail(err);
}

int MoveNoReplaceByLink(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return Fail(ENOENT);
  // link fails with EEXIST when the target exists, so check and claim are one step. Until the
  // unlink both names refer to the same file, so it is never without a name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return 1;
    int err = errno;
    ::unlink(to.c_str());  // undo: the target was created by us a moment ago
    return Fail(err);
  }
  int err = errno;
  if (err == EXDEV) return CopyThenRemove(from, to);
  // No hard links here (or a folder, which cannot be linked).
  if (err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS) return ReserveThenRename(from, to);
  return Fail(err);
}

int RemoveFile(const std::string& path) {
  if (path.empty()) return Fail(ENOENT);
  if (::unlink(path.c_str()) != 0) return Fail(errno);
  return 1;
}

int PathExists(const std::string& path) {
  struct stat st;
  if (path.empty()) return Fail(ENOENT);
  // A 0 can also come from a parent folder that may not be searched; LastFileError() tells ENOENT
  // from EACCES.
  if (::lstat(path.c_str(), &st) != 0) return Fail(errno);
  return 1;
}

int IsDirectory(const std::string& path) {
  struct stat st;
  if (path.empty()) return Fail(ENOENT);
  if (::stat(path.c_str(), &st) != 0) return Fail(errno);
  return S_ISDIR(st.st_mode) ? 1 : Fail(ENOTDIR);
}

int IsRegularFile(const std::string& path) {
  struct stat st;
  if (path.empty()) return Fail(ENOENT);
  if (::stat(path.c_str(), &st) != 0) return Fail(errno);
  return S_ISREG(st.st_mode) ? 1 : Fail(EINVAL);
}

int FileSizeOf(const std::string& path, uint64_t* size) {
  struct stat st;
  if (path.empty()) return Fail(ENOENT);
  if (::stat(path.c_str(), &st) != 0) return Fail(errno);
  if (!S_ISREG(st.st_mode)) return Fail(EINVAL);
  *size = static_cast<uint64_t>(st.st_size);
  return 1;
}

int TouchPath(const std::string& path) {
  if (path.empty()) return Fail(ENOENT);
  if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) return Fail(errno);
  return 1;
}

int CreateFolder(const std::string& path, mode_t mode) {
  if (path.empty()) return Fail(ENOENT);
  if (::mkdir(path.c_str(), mode) == 0) return 1;
  int err = errno;
  struct stat st;
  // A link to a folder counts as a folder, since stat follows it. If something else has the name,
  // EEXIST becomes ENOTDIR. err was saved because stat may change errno.
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 1;
  return Fail(err == EEXIST ? ENOTDIR : err);
}

int LastFileError() { return g_last_error; }

MappedFile::~MappedFile() { Unmap(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : view_(std::exchange(other.view_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      writable_(std::exchange(other.writable_, false)),
      mapped_(std::exchange(other.mapped_, false)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Unmap();
    view_ = std::exchange(other.view_, nullptr);
    size_ = std::exchange(other.size_, 0);
    writable_ = std::exchange(other.writable_, false);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

int MappedFile::Map(const std::string& path, bool writable) {
  // The old view is dropped even if the new mapping then fails, so earlier pointers from Data()
  // end here.
  Unmap();
  if (path.empty()) return Fail(ENOENT);
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) return CloseKeepErrno(fd) + Fail(errno);
  // Only disk files: a pipe, device or folder has no stable size to map.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(EINVAL);
  }
  // Keeps the later cast to uint32_t exact: 4294967295 bytes pass, 4294967296 do not.
  if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull) {
    ::close(fd);
    return Fail(EFBIG);
  }
  void* view = nullptr;
  // mmap refuses length 0, so an empty file keeps a null view and only mapped_ shows the success.
  if (st.st_size > 0) {
    view = ::mmap(nullptr, static_cast<size_t>(st.st_size), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                  MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return CloseKeepErrno(fd) + Fail(errno);
  }
  ::close(fd);  // the mapping keeps the file referenced
  view_ = view;
  size_ = static_cast<uint32_t>(st.st_size);
  writable_ = writable;
  mapped_ = true;
  return 1;
}

void MappedFile::Unmap() {
  if (mapped_ && view_) ::munmap(view_, size_);
  view_ = nullptr;
  size_ = 0;
  writable_ = false;
  mapped_ = false;
}

}  // namespace platform
