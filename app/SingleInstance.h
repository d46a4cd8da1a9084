// Whether this start is the first instance of ZelvoDM for the user, and if not,
// handing its request to the running one.
//
// The first start takes the instance lock and goes on starting; its main frame
// later opens the hand-off channel and acts on its own request through the same
// record (BuildHandOffRecord). A later start finds the running instance through
// the channel, brings its window forward as the request and Bring_to_front say,
// hands the request over and ends with failure, never creating a window.
//
// A running instance that is still starting has no channel yet: the later start
// keeps looking for a while (and becomes the first instance itself if the
// running one ends meanwhile) before it gives the request up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/CommandLine.h"
#include "app/HandOffRecord.h"
#include "platform/InstanceLock.h"

namespace app {

// The name of the instance lock.
extern const char kInstanceLockName[];

// The record a start request hands over. 1 and rec filled when there is
// something for the main frame to do; 0 when there is not (no URL and no
// new-download command: such a start only brings the window forward).
int BuildHandOffRecord(const StartRequest& req, HandOffRecord& rec);

struct SingleInstanceEnv {
  // Reads Bring_to_front into out. 1 when read; 0 when the settings key cannot
  // be opened (the default 1 is used then).
  std::function<int(uint32_t& out)> readBringToFront;
  std::string socketPath;        // "" = the user's hand-off socket
  std::string lockName = kInstanceLockName;
  int findWaitMs = 10000;        // how long to look for a running instance still starting
  int replyTimeoutMs = 30000;    // longest wait for each answer of the running instance
};

enum class InstanceDecision {
  kFirst,          // go on starting; the lock is held by the given InstanceLock
  kHandedOver,     // the running instance got the request (or only came forward): exit with failure
  kNotFound,       // another instance holds the lock but never answered: exit with failure
  kRefused,        // the running instance did not take the record: exit with failure
};

// The decision for a parsed start request. lock must live as long as the process
// when the result is kFirst. message (when given) gets a line for the user for
// the failure results.
InstanceDecision DecideSingleInstance(const StartRequest& req, platform::InstanceLock& lock,
                                      const SingleInstanceEnv& env, std::string* message = nullptr);

// Reads Bring_to_front from the settings key in the registry (for SingleInstanceEnv).
int ReadBringToFrontSetting(uint32_t& out);

}  // namespace app
