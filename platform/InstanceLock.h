// Marks the one running instance of a program for the current user: an exclusive
// flock on <RuntimeDir()>/<name>.lock, held for the life of the process. The lock
// belongs to the open file, so it vanishes when the holder ends for any reason,
// a crash or kill -9 included; the file itself may stay and is reused.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
 public:
  // Results of Acquire.
  static constexpr int kFirst = 1;     // this process now holds the lock
  static constexpr int kTaken = 0;     // another process holds it
  static constexpr int kNoLock = -1;   // the lock file cannot be made (no usable run-time folder)

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Tries once, without waiting. Calling it again while holding the lock is kFirst.
  int Acquire(const std::string& name = "ZelvoInstance!");
  // Gives the lock up (also done by the destructor).
  void Release();
  bool Held() const { return fd_ >= 0; }

  // The lock file for name, or "" when the run-time folder is unusable.
  static std::string LockPath(const std::string& name = "ZelvoInstance!");

 private:
  int fd_ = -1;
};

}  // namespace platform
