/*
 * Swaps two environment variables for paths under a new mkdtemp folder and puts them back on
 * destruction. The environment is shared by the whole process, so overlapping objects must be
 * destroyed in reverse order of creation.
 */
#include "ScopedConfigHome.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zvtest {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

void RemoveTree(const std::string& path) {
  // FTW_DEPTH visits a folder after its contents, since remove fails on a folder that is not
  // empty.
  if (!path.empty()) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

ScopedConfigHome::ScopedConfigHome() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/zvtest-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) std::abort();
  root_ = buf.data();
  config_ = root_ + "/config";
  if (const char* c = std::getenv("XDG_CONFIG_HOME")) {
    // The flag tells a variable that was unset from one set to an empty string.
    hadConfig_ = true;
    oldConfig_ = c;
  }
  if (const char* h = std::getenv("HOME")) {
    hadHome_ = true;
    oldHome_ = h;
  }
  setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  setenv("HOME", root_.c_str(), 1);
}

ScopedConfigHome::~ScopedConfigHome() {
  if (hadConfig_) {
    setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  if (hadHome_) {
    setenv("HOME", oldHome_.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  RemoveTree(root_);
}

}  // namespace zvtest
