// The version check on its own thread against a fake update server on port 80
// in a private network (see versioncheck_run_child.cpp).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/PrivateNetworkTest.h"

namespace {

const std::string kChild = std::string(ZV_TEST_BIN_DIR) + "/versioncheck_run_child";

TEST(VersionCheckRun, SameNewerAndErrorPageAnswers) { PRIVATE_NETWORK_CHILD(kChild, "answers"); }
TEST(VersionCheckRun, StallEndsOnCloseAndAtTheDeadline) { PRIVATE_NETWORK_CHILD(kChild, "stall"); }

}  // namespace
