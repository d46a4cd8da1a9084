// Points XDG_CONFIG_HOME (and HOME) at a fresh temporary folder for the life of
// the object, so tests never touch the real user's settings; the folder is
// removed afterwards and the previous values are restored.
#pragma once

#include <string>

namespace zvtest {

class ScopedConfigHome {
 public:
  ScopedConfigHome();
  ~ScopedConfigHome();
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

  // The temporary folder (also HOME); XDG_CONFIG_HOME is <root>/config.
  const std::string& root() const { return root_; }
  const std::string& config() const { return config_; }

 private:
  std::string root_;
  std::string config_;
  std::string oldConfig_, oldHome_;
  bool hadConfig_ = false, hadHome_ = false;
};

// Removes a folder tree (no symlink following); for test clean-up only.
void RemoveTree(const std::string& path);

}  // namespace zvtest
