// The proxy part of the connection settings as a protocol client needs it,
// copied from the settings store before each Open.
#pragma once

#include <cstdint>
#include <string>

namespace protocols {

struct ProxySettings {
  uint32_t httpEnabled = 0;
  std::string httpHost;
  uint32_t httpPort = 8080;
  uint32_t httpLogin = 0;
  std::string httpUserName;
  std::string httpPassword;
  // 0: no FTP proxy; 3: "USER user@host:port"; 4: "OPEN host"; 5: "SITE host".
  uint32_t ftpType = 0;
  std::string ftpHost;
  uint32_t ftpPort = 21;
  uint32_t ftpLogin = 0;
  std::string ftpUserName;
  std::string ftpPassword;
  uint32_t pasvMode = 1;
};

// The FTP proxy type for the stored FtpEnabled / FtpType pair.
inline uint32_t FtpProxyTypeFromSetting(uint32_t ftpEnabled, uint32_t ftpTypeSetting) {
  if (ftpEnabled == 0) return 0;
  switch (ftpTypeSetting) {
    case 1: return 4;
    case 2: return 5;
    default: return 3;
  }
}

}  // namespace protocols
