#include "app/CategoryEditRules.h"

#include <sstream>

#include "foundation/TextOps.h"

namespace app {

CategoryRefusal CheckCategoryEdit(CategoryEdit& edit, const std::vector<CategoryRecord>& categories) {
  CategoryRefusal r;
  edit.name = TrimWhite(edit.name);
  edit.folder = TrimWhite(edit.folder);
  if (edit.name.empty()) {
    r.messageId = kIdsCategoryNeedName;
    return r;
  }
  if (edit.folder.empty()) {
    r.messageId = kIdsCategoryNeedFolder;
    return r;
  }
  const std::string lowName = ToLowerAscii(edit.name);
  for (const CategoryRecord& c : categories) {
    if (c.CATEGORYID != edit.id && ToLowerAscii(c.Name) == lowName) {
      r.messageId = kIdsCategoryNameExists;
      return r;
    }
  }
  std::istringstream words(edit.extensions);
  std::string ext;
  while (words >> ext) {
    const std::string low = ToLowerAscii(ext);
    for (const CategoryRecord& c : categories) {
      if (c.CATEGORYID == edit.id) continue;
      for (const std::string& e : c.FileExt) {
        if (ToLowerAscii(e) == low) {
          r.messageId = kIdsExtConflict1;
          r.extension = ext;
          r.otherCategory = c.Name;
          return r;
        }
      }
    }
  }
  return r;
}

std::string FolderForRenamed(const std::string& folder, const std::string& oldName, const std::string& newName) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  size_t slash = f.rfind('/');
  std::string last = slash == std::string::npos ? f : f.substr(slash + 1);
  if (last != oldName) return folder;
  return (slash == std::string::npos ? std::string() : f.substr(0, slash + 1)) + newName;
}

}  // namespace app
