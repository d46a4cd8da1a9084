/*
 * Formats diagnostic lines and passes each to the installed sink or, without one, to stderr if
 * ZELVO_DEBUG is "1". One mutex guards both the sink and the writing, so lines from several
 * threads do not mix.
 */
#include "platform/Diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace platform {
namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

DiagSink& Sink() {
  static DiagSink sink;
  return sink;
}

bool DebugToStderr() {
  // Read once; later changes to the variable have no effect.
  static const bool on = [] {
    const char* v = std::getenv("ZELVO_DEBUG");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

void Emit(const std::string& line) {
  // The lock is held while the sink runs, so a sink must not call Diag, DiagLine or SetDiagSink
  // itself.
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (Sink()) {
    Sink()(line);
  } else if (DebugToStderr()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

}  // namespace

void SetDiagSink(DiagSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

void DiagLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Emit(line);
}

void Diag(std::string_view cls, std::string_view op, long long n) {
  std::string line;
  line.reserve(cls.size() + op.size() + 24);
  // For example, "Queue", "Add" and 3 give "Queue::Add-3".
  line.append(cls).append("::").append(op).append("-").append(std::to_string(n)).append("\r\n");
  Emit(line);
}

}  // namespace platform
