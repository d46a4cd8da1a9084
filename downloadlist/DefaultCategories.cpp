/*
 * Builds the starter categories from a fixed table indexed by k, looking up names and folders as
 * language texts when asked. Both functions check k against the table's size before reading it.
 */
#include "downloadlist/DefaultCategories.h"

#include "foundation/StringTable.h"

namespace {

struct DefaultCategoryText {
  uint32_t name;
  uint32_t folder;
  const char* extensions;
};

const DefaultCategoryText kDefaults[kDefaultCategoryCount] = {
    {kStrCategoryPrograms, kStrFolderPrograms, "exe msi"},
    {kStrCategoryMusic, kStrFolderMusic, "mp3 mid wav aif wma"},
    {kStrCategoryVideo, kStrFolderVideo, "wmv asf mov mpg mpeg qt plj rm rmvb avi flv on2 flh swf mp4"},
    {kStrCategoryPictures, kStrFolderPictures, "gif jpg jpeg bmp png tif tiff crw emf wmf psd psp tga xpm"},
};

}  // namespace

CategoryRecord DefaultCategory(uint32_t k, const std::string& downloadDir) {
  CategoryRecord c;
  if (k >= kDefaultCategoryCount) return c;
  std::string base = downloadDir;
  // Only one separator is dropped: "/d//" becomes "/d/". None is added before the folder text,
  // which is appended as it stands.
  if (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  c.CATEGORYID = kFirstDefaultCategory + k;
  c.ParentID = kCategoryRoot;
  c.Name = ZvString(kDefaults[k].name);
  c.Dir = base + ZvString(kDefaults[k].folder);
  c.IconID = k + 1;
  c.FileExt = SplitExtensions(kDefaults[k].extensions);
  return c;
}

const char* DefaultCategoryExtensions(uint32_t k) { return k < kDefaultCategoryCount ? kDefaults[k].extensions : ""; }
