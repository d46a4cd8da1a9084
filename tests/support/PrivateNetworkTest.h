// Runs a child program that enters a private network (PrivateNetwork.h) and
// checks its result: exit code 0 passes; a child that could not enter the
// namespace fails the test on CI (CI=true) and skips it elsewhere, with the
// child's reason; any other exit fails with the child's output.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/PrivateNetwork.h"
#include "tests/support/RunProgram.h"

#define PRIVATE_NETWORK_CHILD(...)                                                          \
  do {                                                                                      \
    const zvtest::ProgramResult r_ = zvtest::RunProgram({__VA_ARGS__});                     \
    if (r_.exitCode == zvtest::kNoPrivateNetwork) {                                         \
      const char* ci_ = std::getenv("CI");                                                  \
      if (ci_ != nullptr && std::strcmp(ci_, "true") == 0) {                                \
        FAIL() << "cannot run in a private network namespace: " << r_.err;                  \
      }                                                                                     \
      GTEST_SKIP() << "cannot run in a private network namespace (needs root): " << r_.err; \
    }                                                                                       \
    EXPECT_EQ(r_.exitCode, 0) << "out:\n" << r_.out << "\nerr:\n" << r_.err;                \
  } while (0)
