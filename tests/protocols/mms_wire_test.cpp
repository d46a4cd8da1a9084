// CMMS on the wire against fake native and HTTP MMS servers. The client always
// uses ports 1755 and 80, so each scenario runs as a child program in a
// private network namespace (see tests/support/PrivateNetwork.h).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/PrivateNetworkTest.h"

namespace {

const std::string kChild = std::string(ZV_TEST_BIN_DIR) + "/mms_netns_child";

TEST(MmsWire, NativeStreamRecordedToItsEnd) { PRIVATE_NETWORK_CHILD(kChild, "native"); }
TEST(MmsWire, LiveBroadcastClearsCanBeResumedAndAbortEndsRead) { PRIVATE_NETWORK_CHILD(kChild, "native_live"); }
TEST(MmsWire, NativeRefusedThenHttpUsed) { PRIVATE_NETWORK_CHILD(kChild, "http_fallback"); }
TEST(MmsWire, LiveBroadcastOverHttpClearsCanBeResumed) { PRIVATE_NETWORK_CHILD(kChild, "http_live"); }
TEST(MmsWire, NativeGarbageThenHttpUsed) { PRIVATE_NETWORK_CHILD(kChild, "native_garbage"); }
TEST(MmsWire, BrokenServersGiveNoStream) { PRIVATE_NETWORK_CHILD(kChild, "both_broken"); }
TEST(MmsWire, EachFailureHasItsOwnResult) { PRIVATE_NETWORK_CHILD(kChild, "failure_results"); }
TEST(MmsWire, UnreachableNativePortFallsBackWithinSeconds) { PRIVATE_NETWORK_CHILD(kChild, "native_unreachable"); }
TEST(MmsWire, SilentServerBoundedAndAbortable) { PRIVATE_NETWORK_CHILD(kChild, "silent"); }

}  // namespace
