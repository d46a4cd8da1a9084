// The results every protocol client's Open shares. A value of 0 or more is a
// length in bytes; the negative values below say why there is none.
#pragma once

#include <cstdint>

namespace protocols {

enum ResultCode : int32_t {
  kResultSendFailed = -1,         // sending failed, or an answer matched no known class
  kResultConnectFailed = -2,      // the server could not be reached, or cancelled
  kResultAuthRequired = -3,       // 401 / FTP password refused
  kResultNotFound = -4,           // 404 / FTP CWD or RETR refused, size unknown
  kResultProxyAuthRequired = -5,  // 407 / the FTP proxy refused its login
  kResultProxyConnectFailed = -6, // the proxy could not be reached
  kResultRedirect = -7,           // the new location is in the location output
  kResultFileName = -8,           // the server named the file; length in the length output
  kResultChunked = -9,            // chunked body: no length, no ranges
  kResultClientError = -10,       // another 4xx status (also: a size too large for us)
  kResultServerError = -11,       // 500 to 505
  kResultOtherStatus = -12,       // 300, 304, 305, 306
  kResultUnknownHost = -13,       // the host name is unknown (MMS)
  kResultNoStream = -14,          // the server answered but sent no stream (MMS)
  // https: the server's certificate was refused, or no secure connection could
  // be agreed. Trying again cannot help; the download fails with its reason.
  kResultCertExpired = -15,       // expired or not valid yet
  kResultCertWrongHost = -16,     // made out for another host
  kResultCertSelfSigned = -17,    // signed by itself, not by a trusted authority
  kResultCertUnknownIssuer = -18, // its issuer is not in the trust store
  kResultTlsRefused = -19,        // another certificate fault, or no common protocol
};

// Protocol types as GetType reports them.
enum ProtocolType : int { kTypeHttp = 0, kTypeFtp = 1, kTypeMms = 2 };

}  // namespace protocols
