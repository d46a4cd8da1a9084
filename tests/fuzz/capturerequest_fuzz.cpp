// The browser host's reading of a message: the length-prefixed frame, then the
// JSON request inside it. Whatever is accepted must keep the promises the
// launcher relies on: an address, no line break or zero character in any text,
// cookies that fit a hand-off text area.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/HandOffRecord.h"
#include "launcher/host/NativeMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 1) && size < 60000) {
    // Through the frame reader, as the bytes arrive on standard input.
    int fds[2];
    if (pipe(fds) != 0) return 0;
    if (write(fds[1], data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
    close(fds[1]);
    std::string msg;
    const int r = host::ReadMessage(fds[0], msg, 4096);
    close(fds[0]);
    if (r == 1 && msg.size() > 4096) std::abort();
    if (r != 1) return 0;
    text = msg;
  }
  host::CaptureRequest req;
  std::string error;
  if (!host::ParseCaptureRequest(text, req, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string bad("\0\r\n", 3);
  if (req.url.empty() || req.url.find_first_of(bad) != std::string::npos ||
      req.referrer.find_first_of(bad) != std::string::npos || req.cookies.find_first_of(bad) != std::string::npos ||
      req.cookies.size() > app::kHandOffTextMax) {
    std::abort();
  }
  host::ReplyJson(true, error);
  return 0;
}
