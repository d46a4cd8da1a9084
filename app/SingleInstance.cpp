#include "app/SingleInstance.h"

#include <chrono>
#include <thread>

#include "app/HandOffReferrer.h"
#include "platform/HandOffChannel.h"

namespace app {

const char kInstanceLockName[] = "ZelvoInstance!";

int BuildHandOffRecord(const StartRequest& req, HandOffRecord& rec) {
  HandOffRecord r;
  if (req.URL.empty()) {
    if (req.command != kCmdNewDownload) return 0;
    r.command = kCmdNewDownload;
    r.option = req.linkType;
    r.secondText = req.cookieText;
  } else if (req.command == kCmdVideoDownload) {
    r.command = kCmdVideoDownload;
    if (!req.titleNarrow.empty()) {
      r.option = kTitleNarrow;
      r.firstText = req.titleNarrow;
    } else if (!req.titleWide.empty()) {
      r.option = kTitleWide;
      r.wideTitle = req.titleWide;
    } else {
      r.option = kTitleNone;
    }
    r.secondText = req.URL;
  } else {
    r.command = req.command;
    r.option = req.linkType;
    r.firstText = req.URL;
    r.secondText = req.cookieText;
    r.referrer = req.referrer;
  }
  rec = std::move(r);
  return 1;
}

namespace {

enum class Found { kYes, kBecameFirst, kNo };

// Connects to the running instance; while it has no channel yet (it is still
// starting) keeps trying until the wait is over, and takes the lock itself if
// the running instance ends meanwhile.
Found FindRunningInstance(platform::HandOffClient& client, platform::InstanceLock& lock,
                          const SingleInstanceEnv& env) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(env.findWaitMs);
  for (;;) {
    if (client.Connect(env.socketPath, env.replyTimeoutMs)) return Found::kYes;
    if (lock.Acquire(env.lockName) != platform::InstanceLock::kTaken) return Found::kBecameFirst;
    if (std::chrono::steady_clock::now() >= deadline) return Found::kNo;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

InstanceDecision DecideSingleInstance(const StartRequest& req, platform::InstanceLock& lock,
                                      const SingleInstanceEnv& env, std::string* message) {
  // No usable lock (no private run-time folder) counts as the first start: the
  // program must still come up.
  if (lock.Acquire(env.lockName) != platform::InstanceLock::kTaken) return InstanceDecision::kFirst;

  bool bringForward = true;  // a start without a URL always brings the window forward
  if (!req.URL.empty()) {
    uint32_t v = 1;
    if (env.readBringToFront && env.readBringToFront(v)) bringForward = v != 0;
  }

  platform::HandOffClient client;
  switch (FindRunningInstance(client, lock, env)) {
    case Found::kBecameFirst:
      return InstanceDecision::kFirst;
    case Found::kNo:
      if (message != nullptr) {
        *message = "ZelvoDM is already running but does not answer; the request was not handed over.";
      }
      return InstanceDecision::kNotFound;
    case Found::kYes:
      break;
  }
  if (bringForward) client.BringForward();

  HandOffRecord rec;
  if (!BuildHandOffRecord(req, rec)) return InstanceDecision::kHandedOver;
  HandOffBytes bytes = EncodeHandOffRecord(rec);
  PutHandOffReferrer(bytes, req.referrer);
  if (!client.SendCopyData(bytes.data(), bytes.size())) {
    if (message != nullptr) *message = "The running ZelvoDM did not take the request.";
    return InstanceDecision::kRefused;
  }
  return InstanceDecision::kHandedOver;
}

}  // namespace app
