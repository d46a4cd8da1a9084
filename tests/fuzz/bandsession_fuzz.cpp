// The tool band's native host reading the extension's requests: any text gets
// one JSON reply of a known type, and no list grows past its cap. Inputs are
// split at newlines into a conversation with one session. The session runs in
// a private registry and run-time folder, so no command reaches a real
// installation or a running ZelvoDM.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "toolband/core/BandIds.h"
#include "toolband/nativehost/BandSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool kPrivate = [] {
    char tmpl[] = "/tmp/zv-bandfuzz-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) std::abort();
    setenv("XDG_CONFIG_HOME", dir, 1);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    return true;
  }();
  (void)kPrivate;
  bandnative::BandSession session(size > 0 && (data[0] & 1) ? 1031 : 1033);
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const nlohmann::json reply = nlohmann::json::parse(session.Handle(input.substr(start, end - start)), nullptr, false);
    if (reply.is_discarded() || !reply.is_object() || !reply.contains("type")) std::abort();
    const std::string type = reply["type"].get<std::string>();
    if (type != "state" && type != "error" && type != "navigate" && type != "closed") std::abort();
    if (type == "state" && reply["count"].get<size_t>() > toolband::kMaxDetectedVideos) std::abort();
    start = end + 1;
  }
  return 0;
}
