/*
 * Acquire turns a name into a path, opens that file and tries to lock it; the descriptor is kept
 * in fd_ only on success, so fd_ >= 0 means the lock is held.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Xdg.h"

namespace platform {

InstanceLock::~InstanceLock() { Release(); }

std::string InstanceLock::LockPath(const std::string& name) {
  // A slash would let the name point outside the folder; the empty result makes Acquire return
  // kNoLock.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const std::string dir = RuntimeDir();
  return dir.empty() ? std::string() : dir + "/" + name + ".lock";
}

int InstanceLock::Acquire(const std::string& name) {
  if (fd_ >= 0) return kFirst;
  const std::string path = LockPath(name);
  if (path.empty()) return kNoLock;
  // Close-on-exec: a program we start (a viewer, the virus scanner) must not keep
  // the instance marked as running after we end.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return kNoLock;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kNoLock;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // close may change errno, which still has to tell a lock held elsewhere from other failures.
    const int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? kTaken : kNoLock;
  }
  fd_ = fd;
  return kFirst;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace platform
