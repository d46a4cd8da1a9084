/*
 * Copies the stored proxy group into the struct the protocol clients read, with its on/off values
 * reduced to 0 or 1, and passes the stored User-Agent text on.
 */
#include "protocols/ProxySettingsFill.h"

#include "app/settings/SettingsStore.h"
#include "protocols/UserAgent.h"

namespace protocols {

ProxySettings FillProxySettings(const ::ProxySettings& g) {
  ProxySettings p;
  p.httpEnabled = g.HttpEnabled != 0 ? 1 : 0;
  p.httpHost = g.HttpProxy;
  p.httpPort = g.HttpPort;
  p.httpLogin = g.HttpLogin != 0 ? 1 : 0;
  p.httpUserName = g.HttpUsername;
  p.httpPassword = g.HttpPassword;
  // Two settings become one type: enabled with stored type 2 gives 5, disabled gives 0 whatever
  // the stored type.
  p.ftpType = FtpProxyTypeFromSetting(g.FtpEnabled, g.FtpType);
  p.ftpHost = g.FtpProxy;
  p.ftpPort = g.FtpPort;
  p.ftpLogin = g.FtpLogin != 0 ? 1 : 0;
  p.ftpUserName = g.FtpUsername;
  p.ftpPassword = g.FtpPassword;
  p.pasvMode = g.PasvMode != 0 ? 1 : 0;
  return p;
}

ProxySettings ProxySettingsFromStore(CSettingsStore& store) { return FillProxySettings(store.GetProxy()); }

void ApplyUserAgentSetting(CSettingsStore& store) { SetUserAgentString(store.GetConnection().UserAgentString); }

}  // namespace protocols
