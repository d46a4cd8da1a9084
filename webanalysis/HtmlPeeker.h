// CHTMLPeeker: finds the downloadable video behind a video site's watch page.
//
// PeekHTMLFile fetches and analyses the page on a thread of its own (created
// through ThreadLib, named "HTMLPeekerThreadFunc in PeekHTMLFile", 4096 KiB
// stack) and waits for it at most 60 s; a thread that has not finished by then
// is terminated. The analysis works on a job object shared by
// the peeker and its thread, so a thread that is still unwinding after a
// termination never touches a peeker that is gone.
//
// Every peeker registers itself in a process-wide registry while it exists;
// CancelAllPeekers (at program exit) cancels every running analysis. A peeker
// runs one analysis at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "protocols/ProxySettings.h"

namespace webanalysis {

// PeekHTMLFile's results.
constexpr int32_t kPeekFound = -7;
constexpr int32_t kPeekNothing = -1;

// How long PeekHTMLFile waits for its thread.
constexpr uint32_t kPeekTimeLimitMs = 60000;
constexpr uint32_t kPeekThreadStackKiB = 4096;
inline constexpr const char kPeekThreadName[] = "HTMLPeekerThreadFunc in PeekHTMLFile";

// The HTTP proxy part of the connection settings that the analysis uses. The
// settings owner hands it over whenever the settings are loaded or changed.
void SetPeekerProxySettings(const protocols::ProxySettings& proxy);
protocols::ProxySettings PeekerProxySettings();

struct PeekJob;

class CHTMLPeeker {
 public:
  CHTMLPeeker();
  ~CHTMLPeeker();
  CHTMLPeeker(const CHTMLPeeker&) = delete;
  CHTMLPeeker& operator=(const CHTMLPeeker&) = delete;

  // kPeekFound with result = stream URL + "/" + file name, or kPeekNothing
  // (result untouched). stopFlag is accepted for the callers' sake; the call
  // ends within kPeekTimeLimitMs in any case.
  int32_t PeekHTMLFile(const std::string& pageUrl, const volatile int* stopFlag, std::string& result);

  // The last analysis' findings (empty when none).
  std::string StreamUrl() const;
  std::string Title() const;
  uint32_t Format() const;

  // Ends a running analysis: closes its connection, waits up to 5 s for the
  // thread and otherwise terminates it. The waiting caller of
  // PeekHTMLFile then gets kPeekNothing.
  void Cancel();
  // Ends the running analysis, and any this peeker is asked for later,
  // without waiting: its connection is closed, so its thread ends at once and
  // PeekHTMLFile returns kPeekNothing. For a caller that is stopped from
  // another thread while it waits in PeekHTMLFile; safe under the caller's locks.
  void Abort();

 private:
  mutable std::mutex mutex_;           // guards job_, threadId_ and aborted_
  std::shared_ptr<PeekJob> job_;       // the current or last analysis
  uint32_t threadId_ = 0;              // 0 when no thread runs
  bool aborted_ = false;
};

// Cancels every registered peeker (program exit).
void CancelAllPeekers();
// Peekers registered now.
size_t RegisteredPeekers();

}  // namespace webanalysis
