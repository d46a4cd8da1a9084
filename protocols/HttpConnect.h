// The connection an HTTP request travels on: straight to the server, or to the
// HTTP proxy; for https through the proxy's CONNECT tunnel (with the proxy's
// login) and then TLS to the server, so that the request head inside is the
// one a direct plain request sends.
#pragma once

#include <cstdint>

#include "protocols/HttpUrl.h"
#include "protocols/ProxySettings.h"
#include "protocols/TcpSocket.h"

namespace protocols {

// 1 when socket is ready for the request, else the ResultCode saying why not
// (the socket is then closed): kResultConnectFailed (also for an abort and a
// handshake the server broke off), kResultProxyConnectFailed,
// kResultProxyAuthRequired, or one of the certificate codes. Waits for the
// proxy's and the server's answers at most answerTimeoutSec seconds each.
int64_t OpenHttpConnection(TcpSocket& socket, const HttpUrlParts& url, const ProxySettings& proxy,
                           int answerTimeoutSec);

// The ResultCode of a failed handshake.
int64_t ResultOfTlsFailure(TlsFailure failure);

// The CONNECT request for host:port (the proxy's login when it has one).
std::string BuildConnectRequest(const HttpUrlParts& url, const ProxySettings& proxy);

}  // namespace protocols
