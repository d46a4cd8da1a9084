/*
 * Opens the settings key and reads or normalises a few shared values: a text lookup that tries the
 * machine's root before the user's, a slash trim and a theme range check.
 */
#include "app/settings/SettingsKey.h"

#include <cstring>

using platform::RegKey;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

std::unique_ptr<RegKey> OpenSettingsKey(bool create) {
  return RegKey::Open(RegRoot::CurrentUser, kSettingsKeyPath, create);
}

namespace {

int ReadTextFrom(RegRoot root, const char* name, std::string& out) {
  auto key = RegKey::Open(root, kSettingsKeyPath, false);
  RegValue v;
  if (!key || !key->QueryValue(name, v) || v.type != RegType::Text || v.data.empty()) return 0;
  const auto* p = reinterpret_cast<const char*>(v.data.data());
  // The text ends at the first NUL or at the end of the data, so a value stored without a
  // terminator does not run past its buffer.
  out.assign(p, strnlen(p, v.data.size()));
  return out.empty() ? 0 : 1;
}

}  // namespace

int ReadInstallDir(std::string& out) {
  return ReadTextFrom(RegRoot::LocalMachine, "Install_Dir", out) ||
         ReadTextFrom(RegRoot::CurrentUser, "Install_Dir", out);
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

uint32_t EffectiveThemeID(uint32_t stored) {
  return stored >= 32780 && stored <= 32791 ? stored : kDefaultThemeID;
}
