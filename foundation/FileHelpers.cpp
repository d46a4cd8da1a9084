/*
 * Does file work by path, opening a platform::File for the length of one call where it needs a
 * handle, and cuts or joins path texts without looking at the disk. Nothing is remembered here
 * between calls; a mapping lives in the caller's object until Unmap.
 */
#include "foundation/FileHelpers.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "foundation/TextOps.h"

int CreateEmptyFile(const std::string& path) {
  platform::File f;
  // A new file's last-write time is its creation time, which is now.
  return f.Open(path, platform::FileAccess::Write, platform::FileDisposition::CreateNew);
}

int TouchFile(const std::string& path) { return platform::TouchPath(path); }

int SetFileLength(const std::string& path, uint64_t length) {
  platform::File f;
  if (!f.Open(path, platform::FileAccess::Write, platform::FileDisposition::OpenExisting)) return 0;
  return f.Truncate(length);
}

int CreateSizedFile(const std::string& path, uint64_t length) {
  platform::File f;
  if (!f.Open(path, platform::FileAccess::Write, platform::FileDisposition::CreateAlways)) return 0;
  return f.Truncate(length);
}

// An empty file also gives 0, so the result cannot tell it from a missing one.
uint64_t FileLength(const std::string& path) {
  uint64_t size = 0;
  if (!platform::FileSizeOf(path, &size)) return 0;
  return size;
}

int FreeSpaceOf(const std::string& path, uint64_t* bytes) {
  // The folder may not exist yet (it is made with the file): ask the nearest
  // one that does.
  std::string at = path.empty() ? std::string(".") : path;
  // Bounded because "/" and "." lead back to themselves and would repeat for ever. For /a/b/c with
  // only /a present it asks /a/b/c, /a/b, then /a.
  for (int depth = 0; depth < 256; ++depth) {
    struct statvfs vfs;
    if (::statvfs(at.c_str(), &vfs) == 0) {
      *bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
      return 1;
    }
    // Climbing helps only when part of the path is missing or is no folder; other errors end the
    // search with bytes unset.
    if (errno != ENOENT && errno != ENOTDIR) return 0;
    const size_t slash = at.find_last_of('/');
    if (slash == std::string::npos) at = ".";
    else if (slash == 0) at = "/";
    else at = at.substr(0, slash);
  }
  return 0;
}

int RenameFile(const std::string& from, const std::string& to) { return platform::MoveNoReplace(from, to); }

int DeleteFile(const std::string& path) { return platform::RemoveFile(path); }

int ShredFile(const std::string& path) {
  platform::File f;
  // Opened without truncating, which would free the old blocks and could let the zeros land
  // elsewhere.
  if (!f.Open(path, platform::FileAccess::Write, platform::FileDisposition::OpenExisting, 0666,
              /*follow_links=*/false))
    return 0;
  uint64_t size = 0;
  int ok = f.Size(&size);
  static const char kZeros[1024] = {};
  uint64_t offset = 0;
  // A file of 2500 bytes takes two full writes, then 452 bytes at offset 2048. A failed size or
  // write skips the rest but not the deletion.
  for (uint64_t blocks = size / sizeof kZeros; ok && blocks > 0; --blocks) {
    ok = f.WriteAt(kZeros, sizeof kZeros, offset);
    offset += sizeof kZeros;
  }
  if (ok && size % sizeof kZeros) ok = f.WriteAt(kZeros, static_cast<size_t>(size % sizeof kZeros), offset);
  // Without the flush the zeros could still sit in the page cache when the
  // file's blocks are freed, and the old data would stay on the disk.
  if (ok) ok = f.Sync();
  f.Close();
  int deleted = platform::RemoveFile(path);
  return ok && deleted ? 1 : 0;
}

int FileExists(const std::string& path) { return platform::PathExists(path); }

// The path /a//b/c/ makes /a, /a//b and /a//b/c. Existing parents go to CreateFolder too, so it
// must count them as success. A failure leaves the parents already made.
int MakeFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return 0;
  if (platform::IsDirectory(p)) return 1;
  // Parents first, from the top; "/" itself (the leading separator) is skipped.
  for (size_t at = p.find('/', 1); at != std::string::npos; at = p.find('/', at + 1)) {
    if (p[at - 1] == '/') continue;  // a doubled separator
    if (!platform::CreateFolder(p.substr(0, at))) return 0;
  }
  return platform::CreateFolder(p);
}

// For /x the result is empty, the same as for a bare x.
std::string FolderPart(const std::string& path) {
  size_t at = path.rfind('/');
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string NamePart(const std::string& path) {
  size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

int SplitPath(const std::string& path, std::string& folder, std::string& name) {
  std::string p = TrimWhite(path);
  if (p.empty() || p.back() == '/') return 0;
  size_t at = p.rfind('/');
  if (at == std::string::npos) {
    name = p;
    folder.assign(1, '/');
  } else {
    name = p.substr(at + 1);
    folder = p.substr(0, at + 1);
  }
  return 1;
}

// An empty folder gives a path from the root, so "" and a make /a. A leading "/" in name is kept:
// /d and /a make /d//a.
std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string f = TrimWhite(folder);
  std::string n = TrimWhite(name);
  if (!f.empty() && f.back() == '/') return f + n;
  return f + "/" + n;
}

int MapFileForRead(const std::string& path, platform::MappedFile& mapping) { return mapping.Map(path, false); }

int MapFileForWrite(const std::string& path, platform::MappedFile& mapping) { return mapping.Map(path, true); }

void Unmap(platform::MappedFile& mapping) { mapping.Unmap(); }
