// Kept apart from the decision itself so that programs and tests that supply
// their own setting reader do not pull in the registry.
#include "app/SingleInstance.h"
#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"

namespace app {

int ReadBringToFrontSetting(uint32_t& out) {
  // Open only: a start that hands over must not create the settings key.
  auto key = OpenSettingsKey(false);
  if (!key) return 0;
  ReadNumber(*key, "Bring_to_front", out, 1);
  return 1;
}

}  // namespace app
