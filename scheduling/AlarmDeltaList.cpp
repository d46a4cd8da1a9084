/*
 * Turns an alarm time into whole minutes from now and keeps the pending alarms as gaps, so that
 * the running sum up to a node is its delay. Insert and Remove correct just the node behind the
 * change, and Tick counts down at the head. Nothing here locks; callers serialise access
 * themselves.
 */
#include "scheduling/AlarmDeltaList.h"

namespace {

uint32_t MinutesUntil(time_t target, time_t now) {
  if (target <= now) return 0;
  // 1 s and 60 s ahead both give 1, 61 s gives 2.
  return static_cast<uint32_t>((target - now + 59) / 60);
}

}  // namespace

uint32_t AlarmDelayMinutes(const SystemTime& at, int32_t kind, time_t now) {
  if (kind == kAlarmOnce) {
    const std::optional<time_t> t = at.ToTime();
    return t ? MinutesUntil(*t, now) : 0;
  }
  struct tm n {};
  localtime_r(&now, &n);
  struct tm target = n;
  if (at.hour > n.tm_hour || (at.hour == n.tm_hour && at.minute > n.tm_min)) {
    target.tm_sec = 0;
  } else {
    target.tm_mday += 1;  // mktime carries into the next month or year
  }
  target.tm_hour = at.hour;
  target.tm_min = at.minute;
  // -1 lets mktime work out daylight saving for the target day instead of keeping today's.
  target.tm_isdst = -1;
  const time_t t = mktime(&target);
  return t == static_cast<time_t>(-1) ? 0 : MinutesUntil(t, now);
}

void AlarmDeltaList::Insert(AlarmHandle handle, uint32_t delay) {
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
    if (it->minutes >= delay) {
      // With gaps 5, 3 a delay of 6 arrives here as 1: the 3 becomes 2 and the list reads 5, 1, 2.
      it->minutes -= delay;
      nodes_.insert(it, Node{handle, delay});
      return;
    }
    delay -= it->minutes;
  }
  nodes_.push_back(Node{handle, delay});
}

int AlarmDeltaList::Remove(AlarmHandle handle) {
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
    if (it->handle != handle) continue;
    auto next = std::next(it);
    if (next != nodes_.end()) next->minutes += it->minutes;
    nodes_.erase(it);
    return 1;
  }
  return 0;
}

std::vector<AlarmHandle> AlarmDeltaList::Tick() {
  std::vector<AlarmHandle> due;
  if (nodes_.empty()) return due;
  // A head inserted with delay 0 is due on this tick as it stands; decrementing it would wrap the
  // unsigned count.
  if (nodes_.front().minutes > 0) --nodes_.front().minutes;
  while (!nodes_.empty() && nodes_.front().minutes == 0) {
    due.push_back(nodes_.front().handle);
    nodes_.pop_front();  // its 0 minutes change nothing for the next
  }
  return due;
}

std::vector<std::pair<AlarmHandle, uint32_t>> AlarmDeltaList::Pending() const {
  std::vector<std::pair<AlarmHandle, uint32_t>> out;
  uint32_t total = 0;
  for (const Node& n : nodes_) {
    total += n.minutes;
    out.emplace_back(n.handle, total);
  }
  return out;
}
