// Points HOME and the XDG folders (config, data, runtime) under root, so a
// test's list, settings and instance lock are its own and never the user's.
#pragma once

#include <stdlib.h>

#include <string>

#include "foundation/FileHelpers.h"

namespace zvtest {

inline void UseOwnHome(const std::string& root) {
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  MakeFolder(root + "/run");
}

}  // namespace zvtest
