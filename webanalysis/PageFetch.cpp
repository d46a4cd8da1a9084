#include "webanalysis/PageFetch.h"

#include <algorithm>

#include "foundation/TextOps.h"
#include "protocols/HttpConnect.h"
#include "webanalysis/VideoPage.h"

namespace webanalysis {
namespace {

// One line up to LF, without the LF and a CR before it. 0 when the
// connection failed before a line end arrived.
int ReadLine(protocols::TcpSocket& socket, std::string& line) {
  line.clear();
  for (;;) {
    char c = 0;
    if (!socket.ReceiveExact(&c, 1, kPageReceiveTimeoutSec)) return 0;
    if (c == '\n') break;
    if (line.size() < kMaxHeadLine) line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return 1;
}

// Appends up to length bytes, in pieces of at most 4096, stopping once the
// body holds enough for the page text. 0 when a receive failed.
int ReadBytes(protocols::TcpSocket& socket, uint64_t length, std::string& body, const std::atomic<bool>& cancelled) {
  char piece[4096];
  while (length > 0 && body.size() < kMaxPageText + 4) {
    if (cancelled.load()) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(length, sizeof piece));
    if (!socket.ReceiveExact(piece, n, kPageReceiveTimeoutSec)) return 0;
    body.append(piece, n);
    length -= n;
  }
  return 1;
}

// A chunk-size line: hexadecimal digits (anything after them ignored). 0 for
// an empty or unreadable line, or a size beyond 32 bits.
int ParseChunkSize(const std::string& rawLine, uint64_t& size) {
  std::string line = TrimWhite(rawLine);
  size = 0;
  size_t i = 0;
  for (; i < line.size(); ++i) {
    char c = line[i];
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) break;
    size = size * 16 + static_cast<uint64_t>(d);
    if (size > 0xFFFFFFFFull) return 0;
  }
  return i > 0 ? 1 : 0;
}

}  // namespace

int FetchVideoPage(protocols::TcpSocket& socket, const std::string& pageUrl,
                   const protocols::ProxySettings& proxy, const std::string& userAgent,
                   const std::atomic<bool>& cancelled, std::string& pageText) {
  pageText.clear();
  std::string host, path;
  bool secure = false;
  if (!SplitPageUrl(pageUrl, host, path, &secure)) return 0;
  if (cancelled.load()) return 0;

  const std::string hostName = host.substr(0, host.find(':'));
  std::string request;
  if (secure) {
    // An https page is fetched from the port its address names (443 when
    // none), through the proxy's tunnel when there is a proxy; inside TLS the
    // request is the direct one.
    protocols::HttpUrlParts parts;
    parts.host = hostName;
    parts.secure = true;
    parts.port = 443;
    if (hostName.size() < host.size()) {
      uint32_t port = 0;
      const std::string portText = host.substr(hostName.size() + 1);
      if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return 0;
      port = static_cast<uint32_t>(std::stoul(portText));
      if (port == 0 || port > 65535) return 0;
      parts.port = port;
    }
    request = BuildPageRequest(host, path, protocols::ProxySettings(), userAgent);
    if (protocols::OpenHttpConnection(socket, parts, proxy, kPageReceiveTimeoutSec) != 1 || cancelled.load()) return 0;
  } else {
    request = BuildPageRequest(host, path, proxy, userAgent);
    // The page is always fetched from port 80; a port written in the address
    // stays in the Host line but is no part of the name to resolve.
    int connected = proxy.httpEnabled ? socket.Connect(proxy.httpHost, proxy.httpPort) : socket.Connect(hostName, 80);
    if (!connected || cancelled.load()) return 0;
  }
  if (!socket.SendText(request) || cancelled.load()) return 0;

  PageHeadInfo head;
  std::string line;
  for (;;) {
    if (!ReadLine(socket, line) || cancelled.load()) return 0;
    if (line.empty()) break;
    ReadPageHeadLine(line, head);
  }

  std::string body;
  if (head.haveLength) {
    // A page cut short still carries what arrived.
    ReadBytes(socket, head.contentLength, body, cancelled);
  } else if (head.chunked) {
    while (body.size() < kMaxPageText + 4) {
      if (cancelled.load() || !ReadLine(socket, line)) break;
      uint64_t size = 0;
      if (!ParseChunkSize(line, size) || size == 0) break;
      if (!ReadBytes(socket, size, body, cancelled)) break;
      if (body.size() >= kMaxPageText + 4) break;
      if (!ReadLine(socket, line)) break;  // the line end after the chunk
    }
  } else {
    return 0;
  }
  if (cancelled.load()) return 0;
  pageText = PageTextFromBody(body);
  return pageText.empty() ? 0 : 1;
}

}  // namespace webanalysis
