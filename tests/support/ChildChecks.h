// Checks for the helper programs that tests start as child processes (they
// run without the test framework): a failed check prints its place and is
// counted, and main ends with `return zvtest::ChildResult(...)`.
#pragma once

#include <cstdio>
#include <string>

namespace zvtest {

inline int& ChildFailures() {
  static int failures = 0;
  return failures;
}

inline void ChildCheck(bool ok, const char* file, int line, const std::string& what) {
  if (ok) return;
  std::printf("FAILED %s:%d: %s\n", file, line, what.c_str());
  std::fflush(stdout);
  ++ChildFailures();
}

// Prints the count under the name of what ran; the exit code: 0 when all held.
inline int ChildResult(const std::string& what) {
  std::printf("%s%s%d failed checks\n", what.c_str(), what.empty() ? "" : ": ", ChildFailures());
  return ChildFailures() == 0 ? 0 : 1;
}

}  // namespace zvtest

#define CHECK(cond) zvtest::ChildCheck((cond), __FILE__, __LINE__, #cond)
#define CHECK_EQ(a, b)                                                                                       \
  do {                                                                                                       \
    const auto va_ = (a);                                                                                    \
    const auto vb_ = (b);                                                                                    \
    zvtest::ChildCheck(va_ == vb_, __FILE__, __LINE__,                                                       \
                       std::string(#a " == " #b " (") + std::to_string(static_cast<long long>(va_)) + " vs " + \
                           std::to_string(static_cast<long long>(vb_)) + ")");                               \
  } while (0)
