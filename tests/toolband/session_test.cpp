// The tool band's native host for the browser extension: one toolbar per tab,
// the detected videos shared by the tabs of one window, commands handed to
// ZelvoDM, and requests it must refuse.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/launcher/LauncherFixture.h"
#include "toolband/nativehost/BandSession.h"

namespace zvtest {
namespace {

using nlohmann::json;

// Talks to the session directly with JSON text, without a browser or a host process. Each test
// gets a new session, so tabs, videos and search history don't carry over.
class SessionTest : public ::testing::Test {
 protected:
  // Sends one request and returns the decoded reply. Exceptions are off in the parser, so a reply
  // that isn't JSON is recorded as a test failure instead of being thrown.
  json Ask(const json& request) {
    const json reply = json::parse(session_.Handle(request.dump()), nullptr, false);
    EXPECT_FALSE(reply.is_discarded());
    return reply;
  }
  json Video(int tab, int window, const std::string& title, const std::string& url) {
    return Ask({{"type", "video"}, {"tab", tab}, {"window", window}, {"title", title}, {"url", url}});
  }

  // Declared before the session, so the temporary folders are in place when it is constructed and
  // outlast it.
  ScopedXdgDirs xdg_;
  bandnative::BandSession session_{1033};
};

TEST_F(SessionTest, TabsOfAWindowShareTheirVideos) {
  EXPECT_EQ(Video(1, 10, "Clip", "http://media.example/clip.mp4")["videoCaption"], "1 Video Detected");
  const json state = Video(1, 10, "Song", "http://media.example/song.mp4");
  EXPECT_EQ(state["count"], 2);
  EXPECT_EQ(state["videoCaption"], "2 Videos Detected");
  EXPECT_EQ(state["videoEnabled"], true);
  // The newest video comes first, while ids follow the order of detection: "Clip" has 20000 and
  // "Song" 20001. The two videos are followed by two more entries, the last of which clears the
  // list.
  const json& list = state["menus"]["211"];
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["id"], 20001);
  EXPECT_EQ(list[0]["text"], "Song");
  EXPECT_EQ(list[3]["text"], "Clear Video List");

  // A new tab of the window inherits them; one of another window does not.
  EXPECT_EQ(Ask({{"type", "tab"}, {"tab", 2}, {"window", 10}})["count"], 2);
  EXPECT_EQ(Ask({{"type", "tab"}, {"tab", 3}, {"window", 11}})["count"], 0);
  // Clearing in one tab clears the window.
  const json cleared = Ask({{"type", "command"}, {"tab", 2}, {"window", 10}, {"url", "http://a.example/"}, {"id", 30000}});
  // The caption takes the plural only from two videos on: 0 and 1 both read "Video".
  EXPECT_EQ(cleared["videoCaption"], "0 Video Detected");
  EXPECT_EQ(Ask({{"type", "state"}, {"tab", 1}, {"window", 10}, {"url", ""}})["count"], 0);
  EXPECT_EQ(Ask({{"type", "closed"}, {"tab", 1}})["type"], "closed");
  // Tabs 1, 2 and 3 were made known by the requests above; closing tab 1 leaves two.
  EXPECT_EQ(session_.TabCount(), 2u);
}

TEST_F(SessionTest, CommandsReachZelvoAndNavigateTheTab) {
  FakeZelvoDM zdm;
  ASSERT_TRUE(zdm.Listening());
  Video(5, 1, "Holiday film", "http://media.example/holiday.mp4");
  // Id 20000 is the first detected video. The record must carry the video's own title and address,
  // not the page address sent with the command.
  Ask({{"type", "command"}, {"tab", 5}, {"window", 1}, {"url", "http://pages.example/holiday"}, {"id", 20000}});
  ASSERT_EQ(zdm.Records().size(), 1u);
  const app::HandOffRecord rec = zdm.Records()[0].rec;
  EXPECT_EQ(rec.command, 13);
  EXPECT_EQ(rec.option, 100);
  EXPECT_EQ(rec.firstText, "Holiday film");
  EXPECT_EQ(rec.secondText, "http://media.example/holiday.mp4");

  // This command hands over the page address instead, as command 4. The receiver keeps its earlier
  // records, so the new one is at index 1.
  Ask({{"type", "command"}, {"tab", 5}, {"window", 1}, {"url", "http://pages.example/holiday"}, {"id", 10779}});
  ASSERT_EQ(zdm.Records().size(), 2u);
  EXPECT_EQ(zdm.Records()[1].rec.command, 4);
  EXPECT_EQ(zdm.Records()[1].rec.firstText, "http://pages.example/holiday");

  // A search navigates the tab and lands in the history.
  Ask({{"type", "command"}, {"tab", 5}, {"window", 1}, {"url", ""}, {"id", 32793}});
  const json searched = Ask(
      {{"type", "command"}, {"tab", 5}, {"window", 1}, {"url", ""}, {"id", 10770}, {"text", " cats & dogs "}});
  // The outer blanks are trimmed, inner blanks become "+" and "&" becomes "%26", so it can't start
  // another query parameter. The history keeps the trimmed text unencoded.
  EXPECT_EQ(searched["navigate"], "http://search.zelvo-software.example/video?q=cats+%26+dogs&o=1085&l=dis&tool=vid");
  EXPECT_EQ(searched["history"], json::array({"cats & dogs"}));
  EXPECT_EQ(searched["cue"], "Search for videos");
  // The address belongs to the reply of the search command alone. If later state replies repeated
  // it, the tab would be sent to the search page again.
  EXPECT_FALSE(Ask({{"type", "state"}, {"tab", 5}, {"window", 1}, {"url", ""}}).contains("navigate"));

  // This request names no tab or window and gets a web search, though the tab's last search was
  // for videos. The "%" itself is encoded, so "50%" becomes "50%25".
  const json sel = Ask({{"type", "searchSelection"}, {"text", "50% off & more"}});
  EXPECT_EQ(sel["url"], "http://search.zelvo-software.example/web?q=50%25+off+%26+more&o=1085&l=dis");
}

TEST_F(SessionTest, RefusesWhatItCannotRead) {
  // In turn: a wrong top-level type, text that isn't JSON, a video without its address, a state
  // without a tab, a command without an id, a title that is a number and an unknown type. Each
  // must be answered with an error reply, not an exception.
  for (const std::string bad : {"[]", "not json", R"({"type":"video","tab":1,"window":1,"title":"x"})",
                                R"({"type":"state","window":1})", R"({"type":"command","tab":1,"window":1})",
                                R"({"type":"video","tab":1,"window":1,"title":7,"url":"http://a/"})",
                                R"({"type":"nonsense","tab":1,"window":1})"}) {
    const json reply = json::parse(session_.Handle(bad), nullptr, false);
    EXPECT_EQ(reply["type"], "error") << bad;
  }
}

}  // namespace
}  // namespace zvtest
