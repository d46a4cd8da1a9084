/*
 * Keeps one process-wide string behind a mutex; readers get their own copy, so a later change
 * cannot disturb a request already using it.
 */
#include "protocols/UserAgent.h"

#include <mutex>

namespace protocols {
namespace {

std::mutex& Mutex() {
  static std::mutex m;
  return m;
}

std::string& Setting() {
  static std::string s;
  return s;
}

}  // namespace

void SetUserAgentString(const std::string& setting) {
  std::lock_guard<std::mutex> lock(Mutex());
  Setting() = setting;
}

std::string UserAgentString() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Setting();
}

}  // namespace protocols
