// The video page analysis against the site's public host name on port 80,
// answered by a site of our own inside a private network namespace.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/PrivateNetworkTest.h"

TEST(VideoSite, WatchPageFetchedFromThePublicHostName) {
  PRIVATE_NETWORK_CHILD(std::string(ZV_TEST_BIN_DIR) + "/videosite_netns_child");
}
