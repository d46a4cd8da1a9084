#include "protocols/HttpRequest.h"

#include "protocols/Base64.h"
#include "protocols/UserAgent.h"

namespace protocols {
namespace {

// Texts from outside (a browser's cookie, a setting) must not end a header line.
std::string OneLine(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

}  // namespace

std::string BuildHttpRequest(const HttpUrlParts& url, const ProxySettings& proxy, const HttpRequestArgs& args) {
  // An https request goes through the proxy's tunnel: inside it the head is
  // the one sent straight to the server.
  const bool viaProxy = proxy.httpEnabled != 0 && !url.secure;
  const bool defaultPort = url.portText.empty() || url.portText == (url.secure ? "443" : "80");
  const std::string hostPort = defaultPort ? url.host : url.host + ":" + url.portText;
  std::string r;
  r.reserve(512 + args.extraHeaders.size() + args.cookie.size());
  if (viaProxy) {
    r += "GET http://" + hostPort + url.path + " HTTP/1.1\r\n";
  } else {
    r += "GET " + url.path + " HTTP/1.1\r\n";
  }
  r += "Host: " + hostPort + "\r\n";
  r += "Accept: */*\r\n";
  if (!args.cookie.empty()) r += "Cookie: " + OneLine(args.cookie) + "\r\n";
  if (!args.userName.empty() || !args.password.empty())
    r += "Authorization: Basic " + Base64Mime(args.userName + ":" + args.password, false) + "\r\n";
  if (viaProxy && proxy.httpLogin != 0)
    r += "Proxy-Authorization: Basic " + Base64Mime(proxy.httpUserName + ":" + proxy.httpPassword, false) + "\r\n";
  r += "Range: bytes=" + std::to_string(args.rangeStart) + "-";
  if (args.rangeEnd != 0) r += std::to_string(args.rangeEnd);
  r += "\r\n";
  const std::string agent = OneLine(args.userAgent);
  r += "User-Agent: " + (agent.empty() ? std::string(kBuiltInUserAgent) : agent) + "\r\n";
  r += "Pragma: no-cache\r\n";
  r += "Cache-Control: no-cache\r\n";
  r += args.extraHeaders;
  r += "Connection: Keep-Alive\r\n\r\n";
  return r;
}

}  // namespace protocols
