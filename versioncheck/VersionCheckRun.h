// One version check on a thread of its own, for the main frame's start-up
// check and for the update dialog. The check never touches a window: its
// result is handed, as a copy, to a delivery function that only queues it for
// the window's thread (a queued event). The check ends at its deadline
// whatever the server does, and Abort (the dialog closing, the program
// exiting) ends it at once; after Abort returns the delivery is never called.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/Semaphore.h"
#include "protocols/TcpSocket.h"
#include "versioncheck/VersionFetch.h"

namespace versioncheck {

class CVersionCheckRun {
 public:
  enum Kind : int { kStartupCheck = 0, kDialogCheck = 1 };

  struct Request {
    Kind kind = kDialogCheck;
    uint32_t downloadCount = 0;
    std::string title413;  // the start-up check's notification title text
    std::string host = kUpdateHost;
    uint32_t port = kUpdatePort;
    int receiveWaitSec = kReceiveWaitSec;
    int deadlineSec = kCheckDeadlineSec;
  };

  struct Result {
    Kind kind = kDialogCheck;
    int ran = 0;  // start-up check: 1 when an answer with a version was read
    StartupCheckResult startup;
    DialogCheckResult dialog;
    int timedOut = 0;  // the deadline passed before the answer was complete
  };

  // Called once, on the check's thread; must only queue the copy.
  using Delivery = std::function<void(Result)>;

  CVersionCheckRun() = default;
  ~CVersionCheckRun();
  CVersionCheckRun(const CVersionCheckRun&) = delete;
  CVersionCheckRun& operator=(const CVersionCheckRun&) = delete;

  // Starts the check on a registered thread ("VersionChecker in MainFrame" or
  // "VersionChecker in UpdateZelvoDialog") and a watchdog that aborts it at
  // its deadline. 1, or 0 when the threads could not be made (nothing is
  // delivered then) or a check was started already.
  int Start(const Request& request, Delivery deliver);

  // Ends the check now and waits for its threads. Any thread but the check's.
  void Abort();

  // 1 while the check's thread runs.
  int Running() const { return running_.load(); }

 private:
  static uint32_t CheckThread(void* self);
  static uint32_t WatchdogThread(void* self);
  void RunCheck();
  void WaitEnded();

  Request request_;
  Delivery deliver_;
  protocols::TcpSocket socket_;
  std::mutex deliverMutex_;
  bool aborted_ = false;
  bool started_ = false;
  std::atomic<int> running_{0};
  std::atomic<bool> deadlinePassed_{false};
  Semaphore finished_;      // released when the check is over: ends the watchdog
  Semaphore checkEnded_;    // released as the check's thread's last act
  Semaphore watchdogEnded_;
  bool watchdog_ = false;
};

}  // namespace versioncheck
