// Handing one record to the running ZelvoDM, as the launcher and the tool band
// do (a second start of ZelvoDM goes through DecideSingleInstance instead).
#pragma once

#include <string>

#include "app/HandOffRecord.h"

namespace app {

// Results of SendToRunningInstance.
constexpr int kHandOffTaken = 1;      // the running instance queued the record
constexpr int kHandOffNotFound = 0;   // no running instance answered
constexpr int kHandOffRefused = -1;   // it answered but did not take the record

// Finds the running instance through the hand-off channel (socketPath "" = the
// user's), brings its window forward when asked to, and hands it rec; the call
// returns once the record is queued there. timeoutMs bounds each answer.
int SendToRunningInstance(const HandOffRecord& rec, bool bringForward, const std::string& socketPath = {},
                          int timeoutMs = 30000);

// Only finds it and brings its window forward: 1 when found.
int BringRunningInstanceForward(const std::string& socketPath = {}, int timeoutMs = 30000);

}  // namespace app
