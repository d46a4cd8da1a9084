#include "foundation/StringTable.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& ProviderLock() {
  static std::mutex m;
  return m;
}

StringProvider& Provider() {
  static StringProvider p;
  return p;
}

const char* BuiltIn(uint32_t id) {
  switch (id) {
    case kStrCategoryPrograms: return "Programs";
    case kStrCategoryMusic: return "Music";
    case kStrCategoryVideo: return "Video";
    case kStrCategoryPictures: return "Pictures";
    // Each begins with the separator: the download folder is joined without one.
    case kStrFolderPrograms: return "/Programs";
    case kStrFolderMusic: return "/Music";
    case kStrFolderVideo: return "/Video";
    case kStrFolderPictures: return "/Pictures";
    default: return nullptr;
  }
}

}  // namespace

void SetStringProvider(StringProvider provider) {
  std::lock_guard<std::mutex> g(ProviderLock());
  Provider() = std::move(provider);
}

std::string ZvString(uint32_t id) {
  StringProvider p;
  {
    std::lock_guard<std::mutex> g(ProviderLock());
    p = Provider();
  }
  // Called outside the lock, so a provider may itself look up texts.
  if (p) {
    if (std::optional<std::string> s = p(id)) return *s;
  }
  const char* b = BuiltIn(id);
  return b != nullptr ? b : std::string();
}
