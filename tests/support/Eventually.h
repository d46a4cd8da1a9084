// Waits for a condition with a generous limit (the machine may be loaded),
// polling every millisecond; false when the limit passed first.
#pragma once

#include <chrono>
#include <thread>

namespace zvtest {

template <typename F>
bool Eventually(F f, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zvtest
