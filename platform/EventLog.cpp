#include "platform/EventLog.h"

#include <syslog.h>

#include <mutex>
#include <string>

namespace platform {
namespace {

// Never destroyed: a worker may report while the process exits.
std::mutex& SinkMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

EventLogSink& Sink() {
  static EventLogSink* sink = new EventLogSink;
  return *sink;
}

}  // namespace

void SetEventLogSink(EventLogSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

void ReportErrorEvent(std::string_view source, std::string_view text) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (Sink()) {
    Sink()(source, text);
    return;
  }
  // openlog keeps the ident pointer, so it must outlive closelog.
  const std::string ident(source);
  const std::string line(text);
  openlog(ident.c_str(), LOG_PID, LOG_USER);
  syslog(LOG_ERR, "%s", line.c_str());
  closelog();
}

}  // namespace platform
