// The pending alarms ordered by firing time, each holding only its distance in
// minutes from the one before it (the first: from now). A minute passing costs
// one decrement at the head, however many alarms are pending.
#pragma once

#include <cstdint>
#include <ctime>
#include <list>
#include <utility>
#include <vector>

#include "downloadlist/DownloadRecord.h"

using AlarmHandle = uint64_t;  // 0: none

enum AlarmKind : int32_t {
  kAlarmOnce = 0,   // at the full date and time
  kAlarmDaily = 2,  // every day at the hour and minute
};

// Whole minutes from now until the alarm fires (rounded up), read in local time.
// A once alarm at or before now has delay 0. A daily alarm whose hour and
// minute are not ahead today fires tomorrow.
uint32_t AlarmDelayMinutes(const SystemTime& at, int32_t kind, time_t now);

class AlarmDeltaList {
 public:
  // A new alarm goes before pending ones due in the same minute.
  void Insert(AlarmHandle handle, uint32_t delay);
  // 1 if it was pending; the alarms after it keep their firing times.
  int Remove(AlarmHandle handle);
  // One minute has passed: takes out the alarms now due, in firing order.
  std::vector<AlarmHandle> Tick();
  // Each pending alarm with its minutes from now, in firing order.
  std::vector<std::pair<AlarmHandle, uint32_t>> Pending() const;
  uint32_t Count() const { return static_cast<uint32_t>(nodes_.size()); }

 private:
  struct Node {
    AlarmHandle handle;
    uint32_t minutes;  // after the node before (the head: from now)
  };
  std::list<Node> nodes_;
};
