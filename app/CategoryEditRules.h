// What the category editor refuses, without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "downloadlist/DownloadRecord.h"

namespace app {

enum : uint32_t {
  kIdsCategoryNeedName = 206,
  kIdsCategoryNeedFolder = 207,
  kIdsCategoryCreateFolder = 208,
  kIdsCategoryFolderFailed = 209,
  kIdsCategoryNameExists = 352,
  kIdsExtConflict1 = 353,
  kIdsExtConflict2 = 354,
  kIdsExtConflict3 = 355,
};

struct CategoryEdit {
  uint32_t id = 0;  // the category edited, 0 for a new one
  std::string name;
  std::string folder;
  std::string extensions;  // separated by blanks
};

struct CategoryRefusal {
  uint32_t messageId = 0;     // 0: accepted
  std::string extension;      // kIdsExtConflict1: the extension ...
  std::string otherCategory;  // ... and the category that has it
};

// Trims name and folder; refuses an empty name or folder, a name another
// category has (ignoring case) and an extension another category lists.
CategoryRefusal CheckCategoryEdit(CategoryEdit& edit, const std::vector<CategoryRecord>& categories);

// While the folder was derived from the name, a new name replaces the
// folder's last part.
std::string FolderForRenamed(const std::string& folder, const std::string& oldName, const std::string& newName);

}  // namespace app
