/*
 * Wraps one platform file in a reader-writer lock: writes, syncs and queries take it shared, while
 * opening, naming, marking, truncating and closing take it exclusively. Sequential writes also
 * hold appendMutex_, taken after mutex_, because they share one end position. Methods returning
 * int give 1 or 0; a failed open, link, mark or write also leaves its error in lastError_.
 */
#include "engine/JobFile.h"

#include <cerrno>
#include <mutex>

int JobFile::OpenFile(const std::string& path, How how) {
  std::unique_lock lock(mutex_);
  // The previous file is given up first, even when the new open then fails.
  file_.Close();
  const auto disposition = how == How::Create      ? platform::FileDisposition::CreateAlways
                           : how == How::CreateNew ? platform::FileDisposition::CreateNew
                                                   : platform::FileDisposition::OpenAlways;
  // A link planted at the temporary name must not redirect our writes.
  if (!file_.Open(path, platform::FileAccess::ReadWrite, disposition, 0666, false)) {
    lastError_ = file_.LastError();
    return 0;
  }
  // A file made anew is empty: only an opened one is asked its length.
  uint64_t size = 0;
  if (how == How::Open && !file_.Size(&size)) size = 0;
  std::lock_guard a(appendMutex_);
  // Reopening a 5000-byte file puts the next sequential write at 5000.
  append_ = how == How::Open ? size : 0;
  return 1;
}

int JobFile::OpenUnnamed(const std::string& folder) {
  std::unique_lock lock(mutex_);
  file_.Close();
  if (!file_.OpenUnnamed(folder)) {
    lastError_ = file_.LastError();
    return 0;
  }
  std::lock_guard a(appendMutex_);
  append_ = 0;
  return 1;
}

bool JobFile::Unnamed() {
  std::shared_lock lock(mutex_);
  return file_.IsUnnamed();
}

int JobFile::LinkAs(const std::string& path) {
  std::unique_lock lock(mutex_);
  if (!file_.LinkAs(path)) {
    lastError_ = file_.LastError();
    return 0;
  }
  return 1;
}

int JobFile::Mark(const std::string& name, const std::string& value) {
  std::unique_lock lock(mutex_);
  if (!file_.SetMark(name, value)) {
    lastError_ = file_.LastError();
    return 0;
  }
  return 1;
}

void JobFile::Close() {
  std::unique_lock lock(mutex_);
  file_.Close();
}

bool JobFile::IsOpen() {
  std::shared_lock lock(mutex_);
  return file_.IsOpen();
}

int JobFile::WriteAt(uint64_t offset, const void* data, uint32_t length) {
  std::shared_lock lock(mutex_);
  // Close may run between two writes, so a late writer gets EBADF.
  if (!file_.IsOpen()) {
    lastError_ = EBADF;
    return 0;
  }
  if (seek_) {
    if (!file_.WriteAt(data, length, offset)) {
      lastError_ = file_.LastError();
      return 0;
    }
    return 1;
  }
  // Held across the write: the next writer's offset is known only once this one succeeded.
  std::lock_guard a(appendMutex_);
  if (!file_.WriteAt(data, length, append_)) {
    lastError_ = file_.LastError();
    return 0;
  }
  // Moves only after success: 4096 bytes written at 8192 give 12288, a failure leaves 8192.
  append_ += length;
  return 1;
}

int JobFile::Sync() {
  std::shared_lock lock(mutex_);
  if (!file_.IsOpen()) return 0;
  return file_.Sync();
}

int JobFile::Truncate(uint64_t length) {
  std::unique_lock lock(mutex_);
  if (!file_.IsOpen()) return 0;
  return file_.Truncate(length);
}

uint64_t JobFile::Length() {
  std::shared_lock lock(mutex_);
  uint64_t size = 0;
  // Zero would be mistaken for an empty file.
  if (!file_.IsOpen() || !file_.Size(&size)) return UINT64_MAX;
  return size;
}
