// CHTMLPeeker end to end against a video site of our own, reached through the
// HTTP proxy setting (so the site can listen on any loopback port): the
// request, length and chunked answers, failures, cancelling and the time limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "foundation/ThreadLib.h"
#include "protocols/UserAgent.h"
#include "tests/support/FakeServer.h"
#include "tests/support/FakeVideoSite.h"
#include "webanalysis/HtmlPeeker.h"

using namespace webanalysis;
using ::testing::HasSubstr;
using zvtest::PageAnswer;

namespace {

constexpr char kWatch[] = "http://www.youtube.com/watch?v=abc";
const char* const kList = "34|http://v1.example/a?id=1,18|http://v2.example/b?id=2,22|http://v3.example/c?id=3&begin=0";
constexpr char kFound[] = "http://v3.example/c?id=3/[YOUTUBE-HD]-Clip_One.mp4";

// ThreadLib drops a thread's record just after its function has returned.
bool WaitThreadCount(uint32_t n) {
  for (int i = 0; i < 600; ++i) {
    if (ThreadLib::Count() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class PeekerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ThreadLib::Initialize(); }

  void UseProxy(const zvtest::FakeTcpServer& site) {
    protocols::ProxySettings p;
    p.httpEnabled = 1;
    p.httpHost = "127.0.0.1";
    p.httpPort = site.Port();
    SetPeekerProxySettings(p);
  }
  void TearDown() override { SetPeekerProxySettings(protocols::ProxySettings()); }
};

TEST_F(PeekerTest, PageWithLengthOrChunkedYieldsBestStream) {
  for (PageAnswer how : {PageAnswer::WithLength, PageAnswer::Chunked}) {
    zvtest::FakeTcpServer site(zvtest::ServeWatchPage(zvtest::WatchPage("Clip One", kList), how));
    UseProxy(site);
    CHTMLPeeker peeker;
    std::string result = "unchanged";
    EXPECT_EQ(peeker.PeekHTMLFile(kWatch, nullptr, result), kPeekFound);
    EXPECT_EQ(result, kFound);
    EXPECT_EQ(peeker.Format(), 22u);
    EXPECT_EQ(peeker.Title(), "Clip One");
    // Split at the last "/" as the callers do.
    EXPECT_EQ(result.substr(result.rfind('/') + 1), "[YOUTUBE-HD]-Clip_One.mp4");

    ASSERT_TRUE(site.WaitHandled(1));
    const std::string request = site.Transcript(0);
    EXPECT_EQ(request.rfind("GET http://www.youtube.com/watch?v=abc HTTP/1.1\nHost: www.youtube.com\n", 0), 0u);
    EXPECT_THAT(request, HasSubstr("\nRange: bytes= 0-\n"));
    EXPECT_THAT(request, HasSubstr("\nConnection: Keep-Alive\n\n"));
  }
}

TEST_F(PeekerTest, FailuresLeaveResultUnchanged) {
  struct Case {
    const char* what;
    std::string page;
    PageAnswer how;
  } cases[] = {
      {"no title", zvtest::WatchPage("", kList), PageAnswer::WithLength},
      {"no stream list", zvtest::WatchPage("Clip", ""), PageAnswer::WithLength},
      {"neither length nor chunked", zvtest::WatchPage("Clip", kList), PageAnswer::NoLength},
      {"empty page", "", PageAnswer::WithLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::FakeTcpServer site(zvtest::ServeWatchPage(c.page, c.how));
    UseProxy(site);
    CHTMLPeeker peeker;
    std::string result = "unchanged";
    EXPECT_EQ(peeker.PeekHTMLFile(kWatch, nullptr, result), kPeekNothing);
    EXPECT_EQ(result, "unchanged");
  }
  // Nobody listening at all.
  protocols::ProxySettings p;
  p.httpEnabled = 1;
  p.httpHost = "127.0.0.1";
  p.httpPort = zvtest::FreeLoopbackPort();
  SetPeekerProxySettings(p);
  CHTMLPeeker peeker;
  std::string result = "unchanged";
  EXPECT_EQ(peeker.PeekHTMLFile(kWatch, nullptr, result), kPeekNothing);
  EXPECT_EQ(peeker.PeekHTMLFile("ftp://www.youtube.com/watch?v=1", nullptr, result), kPeekNothing);
  EXPECT_EQ(result, "unchanged");
}

TEST_F(PeekerTest, EndlessPageIsReadOnlyUpToTheTextLimit) {
  zvtest::FakeTcpServer site(zvtest::ServeWatchPage(zvtest::WatchPage("Clip One", kList), PageAnswer::Endless));
  UseProxy(site);
  CHTMLPeeker peeker;
  std::string result;
  EXPECT_EQ(peeker.PeekHTMLFile(kWatch, nullptr, result), kPeekFound);
  EXPECT_EQ(result, kFound);
}

TEST_F(PeekerTest, CancelEndsAWaitingAnalysis) {
  zvtest::FakeTcpServer site(zvtest::ServeWatchPage(zvtest::WatchPage("Clip", kList), PageAnswer::Silent));
  UseProxy(site);
  // Only this thread is registered once earlier analyses' threads are gone.
  const uint32_t threadsBefore = 1;
  ASSERT_TRUE(WaitThreadCount(threadsBefore));
  auto peeker = std::make_unique<CHTMLPeeker>();
  EXPECT_GE(RegisteredPeekers(), 1u);
  std::string result = "unchanged";
  auto call = std::async(std::launch::async, [&] { return peeker->PeekHTMLFile(kWatch, nullptr, result); });
  // Wait until the site holds the request, so the thread is inside its receive.
  for (int i = 0; i < 600 && site.Transcript(0).find("\n\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_THAT(site.Transcript(0), HasSubstr("Keep-Alive\n\n"));
  CancelAllPeekers();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(call.get(), kPeekNothing);
  EXPECT_EQ(result, "unchanged");
  // The analysis thread is gone and the site saw its connection close.
  EXPECT_TRUE(site.WaitHandled(1));
  EXPECT_TRUE(WaitThreadCount(threadsBefore));
  const size_t registered = RegisteredPeekers();
  peeker.reset();
  EXPECT_EQ(RegisteredPeekers(), registered - 1);
}

TEST_F(PeekerTest, AbortEndsAWaitingAnalysisAndAnyLaterOne) {
  zvtest::FakeTcpServer site(zvtest::ServeWatchPage(zvtest::WatchPage("Clip", kList), PageAnswer::Silent));
  UseProxy(site);
  CHTMLPeeker peeker;
  std::string result = "unchanged";
  auto call = std::async(std::launch::async, [&] { return peeker.PeekHTMLFile(kWatch, nullptr, result); });
  for (int i = 0; i < 600 && site.Transcript(0).find("\n\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_THAT(site.Transcript(0), HasSubstr("Keep-Alive\n\n"));
  peeker.Abort();  // returns without waiting for the thread
  ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(call.get(), kPeekNothing);
  EXPECT_EQ(result, "unchanged");
  // Asked again after the abort, it does not reach the site at all.
  EXPECT_EQ(peeker.PeekHTMLFile(kWatch, nullptr, result), kPeekNothing);
  EXPECT_TRUE(site.WaitHandled(1));
  EXPECT_EQ(site.Connections(), 1);
}

TEST_F(PeekerTest, SilentSiteGivesNothingAfterTheTimeLimit) {
#if defined(__SANITIZE_THREAD__)
  // The hung thread is terminated inside its poll and unwound by the thread
  // library's cancellation, which ThreadSanitizer cannot follow (it reports
  // races that are not there); the plain and AddressSanitizer builds run this.
  GTEST_SKIP() << "termination of a thread inside poll is not traceable under ThreadSanitizer";
#endif
  zvtest::FakeTcpServer site(zvtest::ServeWatchPage(zvtest::WatchPage("Clip", kList), PageAnswer::Silent));
  UseProxy(site);
  const uint32_t threadsBefore = 1;
  ASSERT_TRUE(WaitThreadCount(threadsBefore));
  CHTMLPeeker peeker;
  std::string result = "unchanged";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(peeker.PeekHTMLFile(kWatch, nullptr, result), kPeekNothing);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kPeekTimeLimitMs - 1000));
  EXPECT_EQ(result, "unchanged");
  // The hung thread was terminated: unregistered, and its connection closes.
  EXPECT_EQ(ThreadLib::Count(), threadsBefore);
  EXPECT_TRUE(site.WaitHandled(1, 30000));
}

}  // namespace
