// One-line diagnostics of the services ("CDownloadService::StopDownloadingJob-1\r\n").
// They never reach the user: silent by default, written to stderr when the
// environment has ZELVO_DEBUG=1, and captured by tests through SetDiagSink.
// Never pass secrets (passwords, account data, Authorization values) here.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

using DiagSink = std::function<void(std::string_view line)>;

// Replaces the process-wide sink; an empty function restores the default.
// The sink is called on the diagnosing thread, one call per line, serialised.
void SetDiagSink(DiagSink sink);

// Writes text + "\r\n" as one line.
void DiagLine(std::string_view text);

// Writes "<cls>::<op>-<n>\r\n", the usual form of a service diagnostic.
void Diag(std::string_view cls, std::string_view op, long long n);

}  // namespace platform
