// MMS recordings and video watch pages through the download service, end to
// end. The clients use fixed ports (1755, 80) and the video site's public host
// name, so each scenario runs as a child program in a private network
// namespace (see tests/support/PrivateNetwork.h).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/PrivateNetworkTest.h"

namespace {

const std::string kChild = std::string(ZV_TEST_BIN_DIR) + "/streams_netns_child";
const std::string kZvget = std::string(ZV_BUILD_DIR) + "/tools/zvget/zvget";

TEST(StreamDownload, NativeStreamRecordedWhole) { PRIVATE_NETWORK_CHILD(kChild, "native"); }
TEST(StreamDownload, HttpUsedWhenNativeRefused) { PRIVATE_NETWORK_CHILD(kChild, "http_fallback"); }
TEST(StreamDownload, LiveRecordingEndsAtItsTimeLimit) { PRIVATE_NETWORK_CHILD(kChild, "live_time_limit"); }
TEST(StreamDownload, LiveRecordingStoppedByTheUserIsKept) { PRIVATE_NETWORK_CHILD(kChild, "live_user_stop"); }
TEST(StreamDownload, LiveRecordingOverHttpStoppedByTheUserIsKept) {
  PRIVATE_NETWORK_CHILD(kChild, "live_http_user_stop");
}
TEST(StreamDownload, StreamCutShortFailsWithItsReason) { PRIVATE_NETWORK_CHILD(kChild, "dropped"); }
TEST(StreamDownload, LiveRecordingCutOffIsKeptAsRecorded) { PRIVATE_NETWORK_CHILD(kChild, "dropped_live"); }
TEST(StreamDownload, ZvgetRecordsStreams) { PRIVATE_NETWORK_CHILD(kChild, "streams_zvget", kZvget); }
TEST(StreamDownload, SeekableStreamStoppedByTheUserFailsAsStopped) {
  PRIVATE_NETWORK_CHILD(kChild, "stopped_seekable");
}
TEST(StreamDownload, StreamEndedEarlyByItsServerIsComplete) { PRIVATE_NETWORK_CHILD(kChild, "ended_early"); }
TEST(StreamDownload, UnreachableNativePortCostsSecondsAndTheFullRecordingTime) {
  PRIVATE_NETWORK_CHILD(kChild, "native_unreachable_live");
}
TEST(StreamDownload, EachFailureHasItsOwnReason) { PRIVATE_NETWORK_CHILD(kChild, "failure_reasons"); }
TEST(StreamDownload, ZvgetRecordingsEndingsNamesAndReasons) { PRIVATE_NETWORK_CHILD(kChild, "recordings_zvget", kZvget); }

TEST(WatchPageDownload, PreferredStreamUnderThePagesName) { PRIVATE_NETWORK_CHILD(kChild, "watch_page"); }
TEST(WatchPageDownload, StopDuringThePageAnalysisActsAtOnce) { PRIVATE_NETWORK_CHILD(kChild, "watch_page_stop"); }
TEST(WatchPageDownload, StoppedDownloadResumesIntoTheSameFile) { PRIVATE_NETWORK_CHILD(kChild, "watch_page_resume"); }
TEST(WatchPageDownload, ZvgetFetchesTheVideoOfAWatchAddress) {
  PRIVATE_NETWORK_CHILD(kChild, "watch_page_zvget", kZvget);
}

}  // namespace
