// The rules that turn a watch page's text into a stream address and a file
// name, checked on page texts without any network.
#include <gtest/gtest.h>

#include "foundation/SafeFileName.h"

#include <string>

#include "protocols/ProxySettings.h"
#include "webanalysis/VideoPage.h"

using namespace webanalysis;

namespace {

// A watch page as the site wrote it: the title meta tag and the script line
// with the percent-coded stream list between "&amp;" separators.
std::string Page(const std::string& title, const std::string& codedList) {
  std::string page = "<html><head>\n";
  if (!title.empty()) page += "<meta name=\"title\" content=\"" + title + "\">\n";
  page += "</head><body><script>var swfArgs = \"video_id=abc&amp;fmt_url_map=" + codedList +
          "&amp;t=vjVQa1PpcFM\";</script></body></html>\n";
  return page;
}

}  // namespace

TEST(VideoPageParse, ChoosesMostWantedFormat) {
  struct Case {
    const char* list;  // percent-coded as on the page
    const char* url;
    uint32_t format;
    const char* name;
  } cases[] = {
      {"34%7Chttp%3A%2F%2Fv1.example%2Fa%3Fid%3D1%2C18%7Chttp%3A%2F%2Fv2.example%2Fb%3Fid%3D2%2C"
       "22%7Chttp%3A%2F%2Fv3.example%2Fc%3Fid%3D3",
       "http://v3.example/c?id=3", 22, "[YOUTUBE-HD]-Clip.mp4"},
      {"18%7Chttp%3A%2F%2Fv1.example%2Ffirst%2C18%7Chttp%3A%2F%2Fv1.example%2Fsecond",
       "http://v1.example/first", 18, "[YOUTUBE-HQ]-Clip.mp4"},
      {"43%7Chttp%3A%2F%2Fv1.example%2Fwebm1%2C43%7Chttp%3A%2F%2Fv1.example%2Fwebm2",
       "http://v1.example/webm1", 43, "[YOUTUBE]-Clip.flv"},
      {"5%7Chttp%3A%2F%2Fa%2F5%2C35%7Chttp%3A%2F%2Fa%2F35%2C34%7Chttp%3A%2F%2Fa%2F34",
       "http://a/35", 35, "[YOUTUBE-HQ]-Clip.flv"},
      {"22%7Chttp%3A%2F%2Fa%2F22%2C38%7Chttp%3A%2F%2Fa%2F38%2C37%7Chttp%3A%2F%2Fa%2F37",
       "http://a/38", 38, "[YOUTUBE]-Clip.flv"},
      {"18%7Chttp%3A%2F%2Fa%2F18%2C37%7Chttp%3A%2F%2Fa%2F37", "http://a/37", 37,
       "[YOUTUBE-FULL-HD]-Clip.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    VideoPageResult r = AnalyseVideoPage(Page("Clip", c.list));
    EXPECT_EQ(r.streamUrl, c.url);
    EXPECT_EQ(r.format, c.format);
    EXPECT_EQ(VideoFileName(r.title, r.format), c.name);
  }
}

TEST(VideoPageParse, StreamListItemsReadFromTheFront) {
  // The list ends at the end of the text when no "&amp;" follows; an item
  // without "|http:" ends the list.
  auto items = ParseStreamList("x&amp;fmt_url_map=34|http://a/1,junk,18|http://b/2");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].format, 34u);
  EXPECT_EQ(items[0].url, "http://a/1");
  // The code is all the text before "|http:", so "junk,18" reads as no code.
  EXPECT_EQ(items[1].format, 0u);
  EXPECT_EQ(items[1].url, "http://b/2");

  EXPECT_TRUE(ParseStreamList("no list here").empty());
  EXPECT_TRUE(ParseStreamList("&amp;fmt_url_map=&amp;x=1").empty());
  EXPECT_EQ(ChooseStream({}), -1);
}

TEST(VideoPageParse, TitleWithQuotesAndColonBecomesFileName) {
  // The site double-escapes quotes in the tag: "&amp;quot;".
  VideoPageResult r = AnalyseVideoPage(Page("Tom: &amp;quot;Best&amp;quot; Of", "34%7Chttp%3A%2F%2Fa%2Fv"));
  EXPECT_EQ(r.title, "Tom: \"Best\" Of");
  EXPECT_EQ(CleanTitle(r.title), "Tom___Best__Of");
  EXPECT_EQ(VideoFileName(r.title, 34), "[YOUTUBE]-Tom___Best__Of.flv");
}

TEST(VideoPageParse, CleanTitleTable) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\tb\r\nc", "abc"},
      {"a\\b/c:d*e?f\"g<h>i|j k", "a_b_c_d_e_f_g_h_i_j_k"},
      {"", ""},
      {"..", ".."},
  };
  for (auto& c : cases) EXPECT_EQ(CleanTitle(c.in), c.out) << c.in;
  // Whatever the title holds, the file name has no path separator in it.
  EXPECT_EQ(VideoFileName("../../etc/passwd", 22).find('/'), std::string::npos);
  // A long title in a script of several bytes per character: cut between
  // characters to a name the file system takes, the extension kept.
  std::string title;
  for (int i = 0; i < 150; ++i) title += "\xD0\x96";  // 300 bytes
  const std::string name = VideoFileName(title, 18);
  EXPECT_LE(name.size(), kMaxFileNameBytes);
  EXPECT_EQ(".mp4", name.substr(name.size() - 4));
  EXPECT_EQ(0, (name.size() - 4 - std::string("[YOUTUBE-HQ]-").size()) % 2);
}

TEST(VideoPageParse, TitleUnescapedAndMissingTitle) {
  EXPECT_EQ(ParseTitle("<meta name=\"title\" content=\"A%2FB &amp;amp; C\">"), "A/B amp; C");
  EXPECT_EQ(ParseTitle("<meta name=\"title\" content=\"no end"), "");
  EXPECT_EQ(ParseTitle("<title>Only the plain title</title>"), "");
  VideoPageResult r = AnalyseVideoPage(Page("", "34%7Chttp%3A%2F%2Fa%2Fv%3Fbegin%3D0"));
  EXPECT_TRUE(r.title.empty());
  // Without a title nothing is cleaned from the stream URL.
  EXPECT_EQ(r.streamUrl, "http://a/v?begin=0");
}

TEST(VideoPageParse, BeginAndNoflvRemoved) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://v/a?id=1&begin=0", "http://v/a?id=1"},
      {"http://v/a?begin=0&id=1", "http://v/a?id=1"},
      {"http://v/a?begin=0", "http://v/a"},
      {"http://v/a?id=1&noflv=1&x=2", "http://v/a?id=1&x=2"},
      {"http://v/a?noflv=1&begin=0", "http://v/a"},
      {"http://v/a?xbegin=5&id=1", "http://v/a?xbegin=5&id=1"},
  };
  for (auto& c : cases) {
    std::string url = RemoveQueryParameter(RemoveQueryParameter(c.in, "begin="), "noflv=");
    EXPECT_EQ(url, c.out) << c.in;
  }
  VideoPageResult r = AnalyseVideoPage(Page("T", "22%7Chttp%3A%2F%2Fv%2Fa%3Fid%3D1%26begin%3D0"));
  EXPECT_EQ(r.streamUrl, "http://v/a?id=1");
}

TEST(VideoPageParse, WatchAddressTests) {
  std::string hash = "http://www.youtube.com/watch#!v=Abc123";
  EXPECT_TRUE(IsYouTubeWatchUrl(hash));
  EXPECT_EQ(hash, "http://www.youtube.com/watch?v=Abc123");
  std::string plain = "http://www.youtube.com/watch#v=Abc";
  EXPECT_TRUE(IsYouTubeWatchUrl(plain));
  EXPECT_EQ(plain, "http://www.youtube.com/watch?v=Abc");
  std::string fetch = "http://www.youtube.com/get_video?video_id=1";
  EXPECT_TRUE(IsYouTubeWatchUrl(fetch));
  std::string other = "http://www.example.com/watch#!v=Abc";
  EXPECT_FALSE(IsYouTubeWatchUrl(other));
  EXPECT_EQ(other, "http://www.example.com/watch#!v=Abc");

  EXPECT_TRUE(IsDailymotionUrl("http://www.dailymotion.com/video/x1"));
  EXPECT_FALSE(IsDailymotionUrl("http://www.dailymotion.com"));
  EXPECT_FALSE(IsDailymotionUrl("http://example.com/dailymotion"));
}

TEST(VideoPageParse, PageUrlSplitAndRequest) {
  std::string host, path;
  ASSERT_EQ(SplitPageUrl("http://www.youtube.com/watch?v=Abc", host, path), 1);
  EXPECT_EQ(host, "www.youtube.com");
  EXPECT_EQ(path, "/watch?v=Abc");
  ASSERT_EQ(SplitPageUrl("http://www.youtube.com/v/x?video_id=Q1&amp;t=2", host, path), 1);
  EXPECT_EQ(path, "/watch?v=Q1");
  EXPECT_EQ(SplitPageUrl("ftp://host/a", host, path), 0);
  EXPECT_EQ(SplitPageUrl("http://bad\r\nhost/a", host, path), 0);

  protocols::ProxySettings direct;
  EXPECT_EQ(BuildPageRequest("h.example", "/watch?v=1", direct, ""),
            "GET /watch?v=1 HTTP/1.1\nHost: h.example\nAccept: */*\nRange: bytes= 0-\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
            "Pragma: no-cache\nCache-Control: no-cache\nConnection: Keep-Alive\n\n");

  protocols::ProxySettings proxy;
  proxy.httpEnabled = 1;
  proxy.httpLogin = 1;
  proxy.httpUserName = "user";
  proxy.httpPassword = "pass";
  std::string viaProxy = BuildPageRequest("h.example", "/w", proxy, "Agent/1");
  EXPECT_EQ(viaProxy.rfind("GET http://h.example/w HTTP/1.1\n", 0), 0u);
  EXPECT_NE(viaProxy.find("Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
  EXPECT_NE(viaProxy.find("User-Agent: Agent/1\r\n"), std::string::npos);
}

TEST(VideoPageParse, HeadLinesAndPageText) {
  PageHeadInfo a;
  ReadPageHeadLine("Content-Length: 1234", a);
  EXPECT_TRUE(a.haveLength);
  EXPECT_EQ(a.contentLength, 1234u);
  PageHeadInfo b;
  ReadPageHeadLine("Transfer-Encoding: Chunked", b);
  EXPECT_TRUE(b.chunked);
  EXPECT_FALSE(b.haveLength);
  PageHeadInfo c;
  ReadPageHeadLine("Content-Length: junk", c);
  EXPECT_FALSE(c.haveLength);

  EXPECT_EQ(PageTextFromBody("plain \xC3\xA9t\xC3\xA9"), "plain \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(PageTextFromBody("bad \xFF end"), "bad \xEF\xBF\xBD end");
  // Cut at the limit, never inside a character.
  std::string big(kMaxPageText - 1, 'a');
  big += "\xC3\xA9";
  EXPECT_EQ(PageTextFromBody(big).size(), kMaxPageText - 1);
  EXPECT_EQ(PageTextFromBody(std::string(kMaxPageText * 2, 'b')).size(), kMaxPageText);
}
