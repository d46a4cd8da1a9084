// "Take the proxy from the browser" on a Linux desktop: the desktop session
// and the browsers share the proxy environment variables (http_proxy,
// ftp_proxy, or their upper-case forms; the lower-case form wins when both are
// set, as in the other network tools). A value is either "host:port" or an
// address "scheme://[user:password@]host[:port][/]".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/settings/SettingsGroups.h"

struct DesktopProxy {
  std::string host;
  uint32_t port = 0;
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded
};

// The default ports when a value names none: 8080 for HTTP, 21 for FTP.
constexpr uint32_t kDesktopHttpProxyPort = 8080;
constexpr uint32_t kDesktopFtpProxyPort = 21;

// Parses one value. A "host:port" text without a scheme takes defaultPort when
// it has no port; an address with the scheme "http" or "ftp" takes that
// scheme's port (80, 21). 1, or 0 for an empty host, a port that is not a
// number from 1 to 65535, another scheme (a SOCKS or TLS proxy cannot carry
// our requests), or characters that cannot be part of a host.
int ParseDesktopProxy(std::string_view value, uint32_t defaultPort, DesktopProxy& out);

using EnvLookup = std::function<const char*(const char* name)>;

// The proxy the desktop sets for "http" or "ftp" downloads. 1 when one is set
// and readable, else 0. An empty lookup reads the process environment.
int DesktopProxyFor(std::string_view kind, DesktopProxy& out, const EnvLookup& env = {});

// Whether any proxy variable is set at all: the options page offers its
// "take from the browser" buttons only then.
bool DesktopProxyPresent(const EnvLookup& env = {});

// Fills the HTTP or FTP fields of the proxy group from the desktop: host and
// port, and, when the value carries a user, the login switch, user name and
// password. 1, or 0 with proxy unchanged when there is no usable value.
int TakeDesktopProxy(std::string_view kind, ProxySettings& proxy, const EnvLookup& env = {});
