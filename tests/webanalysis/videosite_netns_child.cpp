// Runs the video page analysis against a video site of our own that answers
// for the site's public host name on port 80, inside a private network
// namespace. Exits 0 when every check held, 1 when one failed,
// kNoPrivateNetwork when the namespace could not be entered.
#include <cstdio>
#include <string>

#include "foundation/ThreadLib.h"
#include "tests/support/ChildChecks.h"
#include "tests/support/FakeVideoSite.h"
#include "tests/support/FixedPortServer.h"
#include "tests/support/PrivateNetwork.h"
#include "webanalysis/HtmlPeeker.h"
#include "webanalysis/VideoPage.h"

using namespace webanalysis;

namespace {

const char* const kList = "18|http://v1.example/a?id=1,22|http://v2.example/b?id=2&noflv=1";

// The address as a user pastes it, with the "#!v=" form the site used.
void Direct(zvtest::PageAnswer how) {
  zvtest::FixedPortServer site(80, zvtest::ServeWatchPage(zvtest::WatchPage("Tom: &amp;quot;Best&amp;quot; Of", kList), how));
  CHECK(site.Listening());
  std::string url = "http://www.youtube.com/watch#!v=abc";
  CHECK(IsYouTubeWatchUrl(url));
  CHECK(url == "http://www.youtube.com/watch?v=abc");
  CHTMLPeeker peeker;
  std::string result;
  CHECK(peeker.PeekHTMLFile(url, nullptr, result) == kPeekFound);
  CHECK(result == "http://v2.example/b?id=2/[YOUTUBE-HD]-Tom___Best__Of.mp4");
  CHECK(site.WaitHandled(1));
  const std::string request = site.Transcript(0);
  CHECK(request.rfind("GET /watch?v=abc HTTP/1.1\nHost: www.youtube.com\nAccept: */*\nRange: bytes= 0-\n", 0) == 0);
}

// A player address naming the video by "video_id=" asks for its watch page.
void VideoIdPath() {
  zvtest::FixedPortServer site(80, zvtest::ServeWatchPage(zvtest::WatchPage("Clip", kList), zvtest::PageAnswer::WithLength));
  CHTMLPeeker peeker;
  std::string result;
  CHECK(peeker.PeekHTMLFile("http://www.youtube.com/get_video?video_id=Q1&amp;t=9", nullptr, result) == kPeekFound);
  CHECK(site.WaitHandled(1));
  CHECK(site.Transcript(0).rfind("GET /watch?v=Q1 HTTP/1.1\n", 0) == 0);
}

// A port written in the address is not used: the page still comes from port 80.
void PortIgnored() {
  zvtest::FixedPortServer site(80, zvtest::ServeWatchPage(zvtest::WatchPage("Clip", kList), zvtest::PageAnswer::WithLength));
  CHTMLPeeker peeker;
  std::string result;
  CHECK(peeker.PeekHTMLFile("http://www.youtube.com:8080/watch?v=p", nullptr, result) == kPeekFound);
  CHECK(site.WaitHandled(1));
  CHECK(site.Transcript(0).find("\nHost: www.youtube.com:8080\n") != std::string::npos);
}

// Nothing listens on port 80: the analysis ends at once with nothing.
void NoSite() {
  CHTMLPeeker peeker;
  std::string result = "unchanged";
  CHECK(peeker.PeekHTMLFile("http://www.youtube.com/watch?v=abc", nullptr, result) == kPeekNothing);
  CHECK(result == "unchanged");
}

}  // namespace

int main() {
  std::string error;
  if (!zvtest::EnterPrivateNetwork({"www.youtube.com", "www.dailymotion.com"}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return zvtest::kNoPrivateNetwork;
  }
  ThreadLib::Initialize();
  Direct(zvtest::PageAnswer::WithLength);
  Direct(zvtest::PageAnswer::Chunked);
  VideoIdPath();
  PortIgnored();
  NoSite();
  return zvtest::ChildResult("");
}
