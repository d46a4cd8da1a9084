// Filling a client's ProxySettings from the settings store's proxy group, and
// handing the User-Agent setting to the HTTP client.
#pragma once

#include "app/settings/SettingsGroups.h"
#include "protocols/ProxySettings.h"

class CSettingsStore;

namespace protocols {

ProxySettings FillProxySettings(const ::ProxySettings& group);
// Copies the proxy group out of the store (under its lock) and fills from it.
ProxySettings ProxySettingsFromStore(CSettingsStore& store);
// Hands the store's UserAgentString to the HTTP client (at start-up and after
// the connection settings change).
void ApplyUserAgentSetting(CSettingsStore& store);

}  // namespace protocols
