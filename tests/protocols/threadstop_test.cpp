// A registered thread hung in a blocking call (poll, recv, a socket receive, a
// semaphore wait) is ended by Terminate, also when it was suspended first, as
// hung threads are at shutdown: it unwinds, leaves the registry, and the
// process goes on. Each case runs in a child program, so that a crash shows
// as the signal that ended it rather than taking the test runner down.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RunProgram.h"

namespace {

const std::string kChild = std::string(ZV_TEST_BIN_DIR) + "/threadstop_child";

TEST(ThreadStop, HungThreadsEndCleanlyWithAndWithoutSuspension) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer cannot follow a thread cancelled inside poll";
#endif
  for (const char* how : {"poll", "recv", "socket", "semaphore"}) {
    for (const char* mode : {"plain", "suspend"}) {
      const zvtest::ProgramResult r = zvtest::RunProgram({kChild, how, mode});
      EXPECT_EQ(r.exitCode, 0) << how << " " << mode << "\nout:\n" << r.out << "\nerr:\n" << r.err;
    }
  }
}

}  // namespace
