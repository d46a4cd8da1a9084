// Splitting an http or https URL into what a request needs, and resolving the target of
// a redirect against the URL that was asked for.
#pragma once

#include <cstdint>
#include <string>

namespace protocols {

struct HttpUrlParts {
  std::string authority;  // as written, a "user:password@" prefix included
  std::string host;
  std::string portText;   // empty when the URL names no port
  uint32_t port = 80;     // 443 for https
  bool secure = false;    // https: TLS to host:port
  std::string path;       // "/" at least; query included, fragment dropped
};

// 1 and the parts for an "http://" or "https://" URL with a usable host and port, else 0.
// Blanks, control characters and bytes above 0x7E in the path are
// percent-encoded so that they cannot end the request line and go as
// browsers send them.
int SplitHttpUrl(const std::string& url, HttpUrlParts& out);

// The absolute URL a Location value names: absolute URLs stay as they are,
// "//host/path" takes the request's scheme, "/path", "?query" and relative paths
// are taken against the request's URL.
std::string ResolveLocation(const std::string& requestUrl, const std::string& location);

}  // namespace protocols
