/*
 * Turns the desktop's proxy environment variables into host, port and login values for the proxy
 * settings. A request for a kind builds the variable name from it, reads the value through the
 * caller's lookup or the process environment, parses it, and copies the result into the HTTP or
 * FTP fields. Parsing fills a local result first, so the caller's data changes only on success.
 * Nothing is kept between calls.
 */
#include "app/options/DesktopProxy.h"

#include <cstdlib>

#include "foundation/TextOps.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' that two hex digits do not follow is kept as it stands: "a%40b" becomes "a@b", while "50%"
// stays "50%".
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The ':' matters only for a bracketed IPv6 host, because an unbracketed host has already been cut
// at its first colon.
bool HostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == ':';
}

// A variable set to an empty text counts as unset, so an empty lower-case variable still lets the
// upper-case one be used.
const char* Lookup(const EnvLookup& env, const char* name) {
  const char* v = env ? env(name) : std::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

}  // namespace

int ParseDesktopProxy(std::string_view value, uint32_t defaultPort, DesktopProxy& out) {
  std::string text = TrimWhite(value);
  std::string_view rest = text;
  uint32_t port = defaultPort;
  const size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos) {
    const std::string name = ToLowerAscii(rest.substr(0, scheme));
    if (name == "http") {
      port = 80;
    } else if (name == "ftp") {
      port = 21;
    } else {
      return 0;
    }
    rest.remove_prefix(scheme + 3);
  }
  // The authority ends at the path, a query or a fragment.
  const size_t end = rest.find_first_of("/?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  DesktopProxy p;
  // The last '@' ends the user part and the first ':' splits it, so "u:a@b:c@host" gives the
  // password "a@b:c".
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    const size_t colon = userinfo.find(':');
    p.user = PercentDecode(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) p.password = PercentDecode(userinfo.substr(colon + 1));
  }
  std::string_view host = rest;
  std::string_view portText;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return 0;
    std::string_view after = host.substr(close + 1);
    // In "[::1]:3128" the bracket closes at 4, so three characters, "::1", are the host. Only a
    // colon and a port may follow.
    host = host.substr(1, close - 1);
    if (!after.empty()) {
      if (after.front() != ':') return 0;
      portText = after.substr(1);
      if (portText.empty()) return 0;
    }
  } else {
    const size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      portText = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (portText.empty()) return 0;
    }
  }
  if (host.empty()) return 0;
  for (char c : host) {
    if (!HostChar(c)) return 0;
  }
  if (!portText.empty()) {
    uint32_t n = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + static_cast<uint32_t>(c - '0');
      // Checking after each digit keeps n small enough that a long run of digits cannot overflow
      // it.
      if (n > 65535) return 0;
    }
    if (n == 0) return 0;
    port = n;
  }
  p.host = std::string(host);
  p.port = port;
  out = std::move(p);
  return 1;
}

int DesktopProxyFor(std::string_view kind, DesktopProxy& out, const EnvLookup& env) {
  const std::string lower = ToLowerAscii(kind) + "_proxy";
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // The upper-case name is tried only when the lower-case one is unset or empty, not when its
  // value fails to parse.
  const char* v = Lookup(env, lower.c_str());
  if (v == nullptr) v = Lookup(env, upper.c_str());
  if (v == nullptr) return 0;
  const uint32_t defaultPort = ToLowerAscii(kind) == "ftp" ? kDesktopFtpProxyPort : kDesktopHttpProxyPort;
  return ParseDesktopProxy(v, defaultPort, out);
}

// The values are not parsed here, so true does not promise that TakeDesktopProxy will succeed.
bool DesktopProxyPresent(const EnvLookup& env) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ftp_proxy", "FTP_PROXY"}) {
    if (Lookup(env, name) != nullptr) return true;
  }
  return false;
}

int TakeDesktopProxy(std::string_view kind, ProxySettings& proxy, const EnvLookup& env) {
  DesktopProxy p;
  if (!DesktopProxyFor(kind, p, env)) return 0;
  // A value without a user leaves the login switch, name and password in proxy as they were.
  const bool withUser = !p.user.empty();
  if (ToLowerAscii(kind) == "ftp") {
    proxy.FtpProxy = p.host;
    proxy.FtpPort = p.port;
    if (withUser) {
      proxy.FtpLogin = 1;
      proxy.FtpUsername = p.user;
      proxy.FtpPassword = p.password;
    }
  } else {
    proxy.HttpProxy = p.host;
    proxy.HttpPort = p.port;
    if (withUser) {
      proxy.HttpLogin = 1;
      proxy.HttpUsername = p.user;
      proxy.HttpPassword = p.password;
    }
  }
  return 1;
}
