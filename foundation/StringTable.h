// User-visible texts by numeric id. The loaded language module answers first
// (installed with SetStringProvider); ids it does not know, or every id before
// a module is loaded, fall back to the built-in English texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

using StringProvider = std::function<std::optional<std::string>(uint32_t id)>;

// Replaces the provider; an empty function leaves only the built-in texts.
void SetStringProvider(StringProvider provider);

// The text of an id; empty when nobody knows it.
std::string ZvString(uint32_t id);

// Ids with a built-in English text.
enum : uint32_t {
  kStrCategoryPrograms = 170,  // names of the default categories 2 to 5
  kStrCategoryMusic = 171,
  kStrCategoryVideo = 172,
  kStrCategoryPictures = 173,
  kStrFolderPrograms = 403,  // their sub-folders, appended to the download folder
  kStrFolderMusic = 404,
  kStrFolderVideo = 405,
  kStrFolderPictures = 406,
};
