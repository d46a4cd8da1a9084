// The clients' proxy settings as filled from the settings store.
#include <gtest/gtest.h>

#include "app/settings/SettingsStore.h"
#include "protocols/ProxySettingsFill.h"
#include "protocols/UserAgent.h"
#include "tests/support/ScopedConfigHome.h"

// Checks how stored proxy and connection settings reach the protocol clients, first through the
// plain conversion, then through a whole CSettingsStore. The store keeps FTP proxy use as a switch
// and a type, while the clients take one number: 0 when switched off, otherwise 3 plus the type. A
// type outside 0 to 2 counts as 0, so both 3 and 77 give 3.
TEST(ProxySettingsFill, FtpProxyTypeFromEnabledAndType) {
  struct Case {
    uint32_t enabled, type, expected;
  } cases[] = {{0, 1, 0}, {1, 0, 3}, {1, 1, 4}, {1, 2, 5}, {1, 3, 3}, {1, 77, 3}};
  for (const auto& c : cases) {
    ::ProxySettings g;
    g.FtpEnabled = c.enabled;
    g.FtpType = c.type;
    EXPECT_EQ(protocols::FillProxySettings(g).ftpType, c.expected) << c.enabled << "/" << c.type;
  }
}

TEST(ProxySettingsFill, EveryFieldFromTheStore) {
  zvtest::ScopedConfigHome home;
  CSettingsStore store;
  ::ProxySettings g;
  // Each field gets its own value where it can, so that two swapped fields, such as the HTTP and
  // FTP user names, would show.
  g.HttpEnabled = 1;
  g.HttpProxy = "proxy.example";
  g.HttpPort = 3128;
  g.HttpLogin = 1;
  g.HttpUsername = "hu";
  g.HttpPassword = "hp";
  g.FtpEnabled = 1;
  g.FtpProxy = "ftpproxy.example";
  g.FtpPort = 2121;
  g.FtpType = 2;
  g.FtpLogin = 1;
  g.FtpUsername = "fu";
  g.FtpPassword = "fp";
  // Passive mode is on by default, so only a 0 proves that the field is carried over.
  g.PasvMode = 0;
  store.SetProxy(g);
  protocols::ProxySettings p = protocols::ProxySettingsFromStore(store);
  EXPECT_EQ(p.httpEnabled, 1u);
  EXPECT_EQ(p.httpHost, "proxy.example");
  EXPECT_EQ(p.httpPort, 3128u);
  EXPECT_EQ(p.httpLogin, 1u);
  EXPECT_EQ(p.httpUserName, "hu");
  EXPECT_EQ(p.httpPassword, "hp");
  // Enabled with type 2 becomes 3 + 2.
  EXPECT_EQ(p.ftpType, 5u);
  EXPECT_EQ(p.ftpHost, "ftpproxy.example");
  EXPECT_EQ(p.ftpPort, 2121u);
  EXPECT_EQ(p.ftpLogin, 1u);
  EXPECT_EQ(p.ftpUserName, "fu");
  EXPECT_EQ(p.ftpPassword, "fp");
  EXPECT_EQ(p.pasvMode, 0u);

  // Defaults: no proxies, passive mode.
  CSettingsStore fresh;
  protocols::ProxySettings d = protocols::ProxySettingsFromStore(fresh);
  EXPECT_EQ(d.httpEnabled, 0u);
  EXPECT_EQ(d.ftpType, 0u);
  EXPECT_EQ(d.pasvMode, 1u);
}

TEST(ProxySettingsFill, UserAgentSettingReachesTheClient) {
  zvtest::ScopedConfigHome home;
  CSettingsStore store;
  // Changes a copy of the current settings, which keeps the other connection fields as they were.
  ConnectionSettings c = store.GetConnection();
  c.UserAgentString = "Custom/2.0";
  store.SetConnection(c);
  protocols::ApplyUserAgentSetting(store);
  EXPECT_EQ(protocols::UserAgentString(), "Custom/2.0");
  // The user agent is kept outside the store, for the whole process, so the custom one is replaced
  // before other tests run.
  protocols::SetUserAgentString("");
}
