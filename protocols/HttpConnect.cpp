/*
 * Opens the connection for one HTTP request and reports each failure as a ResultCode.
 * OpenHttpConnection connects to the server or the proxy, and for https through a proxy it sends
 * the text from BuildConnectRequest and has ReadConnectAnswer take in the whole reply. TLS with
 * the server starts last, so it runs inside the tunnel, and ResultOfTlsFailure turns a failed
 * handshake into a code.
 */
#include "protocols/HttpConnect.h"

#include "platform/Diag.h"
#include "protocols/Base64.h"
#include "protocols/HttpHead.h"
#include "protocols/LineReader.h"
#include "protocols/ResultCodes.h"
#include "protocols/UserAgent.h"

namespace protocols {
namespace {

// Reads the proxy's answer to CONNECT up to its empty line. Its status code,
// or 0 when the answer was cut off or malformed.
int ReadConnectAnswer(TcpSocket& socket, int timeoutSec) {
  SocketByteSource source(socket);
  std::string line;
  if (ReadLine(source, line, kHttpHeadLineMax, kHttpHeadLineMax, timeoutSec) != kLineOk) return 0;
  const int code = StatusCodeOf(line);
  for (size_t n = 0;; ++n) {
    if (n >= kHttpHeadLinesMax) return 0;
    if (ReadLine(source, line, kHttpHeadLineMax, kHttpHeadLineMax, timeoutSec) != kLineOk) return 0;
    // The code is handed back only at the empty line, because the next byte on the socket then
    // belongs to the tunnel. Header lines left unread would reach the TLS handshake as if the
    // server had sent them.
    if (line.empty()) return code;
  }
}

}  // namespace

std::string BuildConnectRequest(const HttpUrlParts& url, const ProxySettings& proxy) {
  const std::string target = url.host + ":" + std::to_string(url.port);
  std::string r = "CONNECT " + target + " HTTP/1.1\r\n";
  r += "Host: " + target + "\r\n";
  if (proxy.httpLogin != 0)
    r += "Proxy-Authorization: Basic " + Base64Mime(proxy.httpUserName + ":" + proxy.httpPassword, false) + "\r\n";
  // A line break in the agent text would end the header early, so such characters are dropped. If
  // nothing is left, the built-in agent is sent.
  std::string agent;
  for (char c : UserAgentString())
    if (c != '\r' && c != '\n' && c != '\0') agent += c;
  r += "User-Agent: " + (agent.empty() ? std::string(kBuiltInUserAgent) : agent) + "\r\n";
  r += "\r\n";
  return r;
}

int64_t ResultOfTlsFailure(TlsFailure failure) {
  switch (failure) {
    case TlsFailure::kExpired: return kResultCertExpired;
    case TlsFailure::kWrongHost: return kResultCertWrongHost;
    case TlsFailure::kSelfSigned: return kResultCertSelfSigned;
    case TlsFailure::kUnknownIssuer: return kResultCertUnknownIssuer;
    case TlsFailure::kRefused: return kResultTlsRefused;
    case TlsFailure::kNone:
    case TlsFailure::kBroken:
    default: return kResultConnectFailed;
  }
}

int64_t OpenHttpConnection(TcpSocket& socket, const HttpUrlParts& url, const ProxySettings& proxy,
                           int answerTimeoutSec) {
  const bool viaProxy = proxy.httpEnabled != 0;
  const int connected = viaProxy ? socket.Connect(proxy.httpHost, proxy.httpPort) : socket.Connect(url.host, url.port);
  if (!connected) {
    platform::DiagLine("Initial Connect Failed");
    // An abort during the connect gives kResultConnectFailed even with a proxy, so that a
    // cancelled request is not reported as a proxy failure.
    const bool aborted = socket.IsAborted();
    socket.Close();
    return viaProxy && !aborted ? kResultProxyConnectFailed : kResultConnectFailed;
  }
  // Plain http needs no tunnel: with a proxy, the request itself goes to the proxy over this
  // connection.
  if (!url.secure) return 1;
  if (viaProxy) {
    if (!socket.SendText(BuildConnectRequest(url, proxy))) {
      socket.Close();
      return kResultConnectFailed;
    }
    const int code = ReadConnectAnswer(socket, answerTimeoutSec);
    // Any 2xx opens the tunnel. A cut-off or malformed answer arrives here as 0 and so counts as a
    // failed connect, while a 403, for example, ends as kResultProxyConnectFailed.
    if (code < 200 || code > 299) {
      platform::DiagLine("Proxy tunnel refused: " + std::to_string(code));
      const bool aborted = socket.IsAborted();
      socket.Close();
      if (aborted || code == 0) return kResultConnectFailed;
      if (code == 407) return kResultProxyAuthRequired;
      // The proxy is there but could not reach the server: as for a server
      // out of reach, a later attempt may succeed.
      if (code == 502 || code == 503 || code == 504) return kResultConnectFailed;
      return kResultProxyConnectFailed;
    }
  }
  // The handshake is given the server's name even behind a proxy, since the peer at the far end of
  // the tunnel is the server.
  if (!socket.StartTls(url.host, url.port, answerTimeoutSec)) return ResultOfTlsFailure(socket.TlsFailureReason());
  return 1;
}

}  // namespace protocols
