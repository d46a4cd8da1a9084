// The system event log: one error line per call, written through syslog(3)
// under the caller's source name (the thread registry uses "ThreadLib").
// Tests replace the sink to capture the lines. Never pass secrets here.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

using EventLogSink = std::function<void(std::string_view source, std::string_view text)>;

// Replaces the process-wide sink; an empty function restores syslog.
void SetEventLogSink(EventLogSink sink);

// Reports one error event from source. Calls are serialised.
void ReportErrorEvent(std::string_view source, std::string_view text);

}  // namespace platform
