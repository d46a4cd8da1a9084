// The new download dialog's address check: asks the server (following
// redirects) or the video page analysis for the real address, the file name
// the server proposes, the size and whether byte ranges work.
//
// Every check runs on its own "CheckURL" thread under a CAddressCheckRunner.
// A stop breaks off the request or page analysis in progress (it does not wait
// out the answer timeout), so closing the dialog never waits long. The runner
// owns the checks' shared state: results are handed out as copies, and once
// the dialog has closed the runner a late check finds it closed and reports
// nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "webanalysis/JobThreads.h"
#include "protocols/GenericProtocol.h"
#include "protocols/ProxySettings.h"
#include "webanalysis/LinkHarvester.h"

namespace webanalysis {
class CHTMLPeeker;
}

namespace addrcheck {

// Status texts by string id; 0 clears the status line.
enum : uint32_t {
  kIdsCheckConnecting = 213,
  kIdsCheckAnswered = 214,
  kIdsCheckRedirected = 215,
  kIdsCheckVideoPage = 234,
  kIdsCheckDone = 235,
  kIdsSizeUnknown = 236,
  kIdsCheckFailed = 237,
};

enum CheckOutcome : int {
  kCheckFailed = 0,
  kCheckDone = 1,
  kCheckCancelled = 2,
};

// Requests made while one address is followed (the first one included).
constexpr int kMaxRedirectRequests = 11;
// How often a ".html" page may hand over a new address during one check.
constexpr int kMaxVideoPageRounds = 4;

struct CheckRequest {
  std::string url;
  std::string fileName;  // as the dialog holds it (may be empty)
  std::string userName;
  std::string password;
  protocols::ProxySettings proxy;
  int answerTimeoutSec = 5000;
  // The analysis of video and ".html" pages; empty: the program's own.
  harvest::VideoPeekFn videoPeek;
};

struct CheckResult {
  int outcome = kCheckFailed;
  std::string url;       // the address the fields take (set on success)
  std::string fileName;  // the file name the fields take (set on success)
  uint64_t size = 0;     // 0: unknown
  bool rangesSupported = false;
};

using CheckStatusFn = std::function<void(uint32_t stringId)>;

class CAddressCheck {
 public:
  CAddressCheck() = default;
  CAddressCheck(const CAddressCheck&) = delete;
  CAddressCheck& operator=(const CAddressCheck&) = delete;

  int Run(const CheckRequest& request, CheckResult& result, const CheckStatusFn& report = {});
  // Any thread: breaks off the request or analysis in progress.
  void Stop();
  bool Stopped() const { return stop_.load() != 0; }

 private:
  int Peek(const CheckRequest& request, const std::string& address, std::string& found);
  void SetActive(protocols::CGenericProtocol* p);

  std::atomic<uint32_t> stop_{0};
  std::mutex activeMutex_;
  protocols::CGenericProtocol* active_ = nullptr;
  webanalysis::CHTMLPeeker* activePeeker_ = nullptr;
};

// The checks of one dialog page. Callbacks run on the check threads under the
// runner's lock (hand the copy on, never call back into the runner) and never
// after Close. key tells the checks apart: Start returns it.
struct CheckCallbacks {
  std::function<void(uint64_t key, uint32_t stringId)> status;
  std::function<void(uint64_t key, const CheckResult& result)> ended;
};

class CAddressCheckRunner {
 public:
  explicit CAddressCheckRunner(CheckCallbacks callbacks);
  ~CAddressCheckRunner();
  CAddressCheckRunner(const CAddressCheckRunner&) = delete;
  CAddressCheckRunner& operator=(const CAddressCheckRunner&) = delete;

  // Stops the running checks and starts a new one: its key, or 0 when it
  // could not start (closed, or no thread).
  uint64_t Start(const CheckRequest& request);
  void StopAll();
  // 1 when no check runs (any more), 0 after timeoutMs.
  int WaitIdle(uint32_t timeoutMs);
  // Stops every check, waits for them up to timeoutMs and cuts the callbacks
  // off. 1 when all had ended.
  int Close(uint32_t timeoutMs = 15000);
  int Running();

 private:
  using Threads = webanalysis::CJobThreads<CAddressCheck>;
  CheckCallbacks callbacks_;
  Threads threads_;
};

}  // namespace addrcheck
