// Fetching a watch page for the video page analysis: one GET on its own
// connection, the answer head read line by line (a line ends at LF), the body
// read by its length or chunk by chunk, and the UTF-8 text kept up to
// kMaxPageText bytes. Reading stops as soon as that much text has arrived, so
// an endless page costs no more than a short one.
#pragma once

#include <atomic>
#include <string>

#include "protocols/ProxySettings.h"
#include "protocols/TcpSocket.h"

namespace webanalysis {

// Each receive of the page waits at most this long; the analysis as a whole
// is bounded by the peeker's own time limit.
constexpr int kPageReceiveTimeoutSec = 10000;
// Head lines longer than this are cut (the rest of the line is dropped).
constexpr size_t kMaxHeadLine = 8192;

// Connects (to the proxy, or to the page's host on port 80; an https page over
// TLS to the port it names), sends the request
// and reads the page text. 1 with a non-empty text, 0 on any failure or when
// cancelled was set.
int FetchVideoPage(protocols::TcpSocket& socket, const std::string& pageUrl,
                   const protocols::ProxySettings& proxy, const std::string& userAgent,
                   const std::atomic<bool>& cancelled, std::string& pageText);

}  // namespace webanalysis
