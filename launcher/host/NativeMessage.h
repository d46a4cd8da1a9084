// The browser host's side of native messaging: each message is a 32-bit length
// in the machine's byte order followed by that many bytes of UTF-8 JSON, in both
// directions over the host's standard input and output.
//
// Request (from the extension):  {"url": "...", "referrer": "...", "cookies": "a=1; b=2"}
// Reply:                          {"taken": true|false}   or  {"taken": false, "error": "..."}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// Longest request read; a longer one ends the conversation (the browser then
// goes on with its download). Addresses, referrers and cookies all fit easily.
constexpr uint32_t kMaxRequest = 1024 * 1024;

struct CaptureRequest {
  std::string url;
  std::string referrer;
  std::string cookies;
};

// 1 and req for a well-formed request; 0 (error set) otherwise. Texts holding
// a zero character, CR or LF are refused: none belongs in an address, a
// referrer or a cookie header. Cookies that do not fit a hand-off text area are
// dropped from the end, whole.
int ParseCaptureRequest(const std::string& json, CaptureRequest& req, std::string& error);

std::string ReplyJson(bool taken, const std::string& error = {});

// Reads one message from fd. 1 with text; 0 at a clean end of input; -1 on a
// broken or oversized message (nothing more can be read in step then).
int ReadMessage(int fd, std::string& text, uint32_t maxBytes = kMaxRequest);
// Writes one message. 1 when written whole.
int WriteMessage(int fd, const std::string& text);

}  // namespace host
