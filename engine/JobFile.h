// The temporary file of a running download. Several connection threads write
// into it at once at their own offsets (the seek flag set), or one thread writes
// a body from start to end (the flag clear: each write goes where the previous
// one ended). Writes run side by side; closing waits for them.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/File.h"

class JobFile {
 public:
  // "create": the file is made empty (replacing one of the same name).
  // "open": opened for writing, created if missing, positioned at its end.
  // "create new": made empty, failing with EEXIST when the name is taken.
  enum class How { Create, Open, CreateNew };

  int OpenFile(const std::string& path, How how);
  // A file without a name in folder (platform::File::OpenUnnamed), written
  // like the others; it gets its name (the final one, or the temporary one
  // to be resumed from) through LinkAs before it is closed.
  int OpenUnnamed(const std::string& folder);
  bool Unnamed();
  // 1/0; the file stays open and unnamed to us (a later LinkAs may try another name).
  int LinkAs(const std::string& path);
  // Marks the open file as this download's own (a user extended attribute).
  int Mark(const std::string& name, const std::string& value);
  void Close();
  bool IsOpen();
  void SetSeek(bool seek) { seek_ = seek; }

  // Writes all of data; 1 on success, 0 on any failure (disk full, I/O error,
  // file closed). With the seek flag clear, offset is ignored.
  int WriteAt(uint64_t offset, const void* data, uint32_t length);
  // Pushes what was written to the disk; 1 on success.
  int Sync();
  // Cuts or grows the open file.
  int Truncate(uint64_t length);
  // The open file's length; UINT64_MAX when unknown.
  uint64_t Length();
  // The errno of the last failure, for messages.
  int LastError() const { return lastError_; }

 private:
  std::shared_mutex mutex_;
  platform::File file_;
  bool seek_ = true;
  uint64_t append_ = 0;  // guarded by appendMutex_ (sequential writers)
  std::mutex appendMutex_;
  int lastError_ = 0;
};
