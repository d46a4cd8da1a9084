// The text of an HTTP GET request for a URL and a byte range, directly or
// through an HTTP proxy.
#pragma once

#include <cstdint>
#include <string>

#include "protocols/HttpUrl.h"
#include "protocols/ProxySettings.h"

namespace protocols {

struct HttpRequestArgs {
  uint64_t rangeStart = 0;
  uint64_t rangeEnd = 0;  // 0: the rest of the file
  std::string userName;
  std::string password;
  std::string extraHeaders;  // added as it stands
  std::string cookie;
  std::string userAgent;     // empty: the built-in agent
};

std::string BuildHttpRequest(const HttpUrlParts& url, const ProxySettings& proxy, const HttpRequestArgs& args);

}  // namespace protocols
