// The open status window of each download, at most one per download. Keyed by
// the full 32-bit download id: ids grow without reuse, so a key cut to 16 bits
// would give download 65537 the window of download 1.
#pragma once

#include <cstdint>
#include <map>

template <typename Window>
class StatusWindowMap {
 public:
  // Nothing (a default Window) when the download has none.
  Window Find(uint32_t id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? Window{} : it->second;
  }
  // False when the download has a window already (the caller brings that one
  // forward instead).
  bool Register(uint32_t id, Window w) { return windows_.emplace(id, w).second; }
  void Forget(uint32_t id) { windows_.erase(id); }
  size_t Count() const { return windows_.size(); }

 private:
  std::map<uint32_t, Window> windows_;
};
