// The four categories every new list starts with (ids 2 to 5): their names
// and sub-folders come from the language module, their extension lists are
// fixed. "Restore defaults" in the options puts them back the same way.
#pragma once

#include <cstdint>
#include <string>

#include "downloadlist/DownloadRecord.h"

constexpr uint32_t kDefaultCategoryCount = 4;

// Category k (0 to 3, id 2 + k) under downloadDir: name text 170 + k, folder
// downloadDir without one trailing "/" followed by text 403 + k, icon k + 1,
// parent the root.
CategoryRecord DefaultCategory(uint32_t k, const std::string& downloadDir);

// The extension list of default category k, blank-separated ("" beyond 3).
const char* DefaultCategoryExtensions(uint32_t k);
