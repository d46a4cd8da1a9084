/*
 * Runs CLinkHarvester against servers on this machine and checks what a harvest returns. Most
 * tests script a FakeTcpServer whose handler reads one request head, picks the answer by its path
 * and sends it; one test uses a real nginx. Each test fills a HarvestRequest, calls Run and
 * compares the outcome and items, and in some tests also the final address, the name and the
 * status ids given to the callback. The last test changes settings that hold for the whole
 * process, the thread library and the proxy of the video analysis, and must put them back before
 * it ends.
 */
#include "webanalysis/LinkHarvester.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadLib.h"
#include "tests/support/FakeServer.h"
#include "tests/support/FakeVideoSite.h"
#include "tests/support/RealServers.h"

using namespace harvest;

namespace {

// Five references that give three items: the second "a.zip" is a duplicate and "folder/" is no
// file. With pictures off, pic.png drops out too and two remain.
const char kPage[] =
    "<html><body><a href=\"/files/a.zip\">a</a> <a href=\"a.zip\">b</a>"
    "<a href=\"a.zip\">again</a><img src=\"pic.png\"><a href=\"folder/\">f</a></body></html>";

std::string Base(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// Returns what stands between the first two spaces: for "GET /a HTTP/1.1" these are at 3 and 6, so
// two characters from 4 on, "/a". A head without a space comes back whole, because npos + 1 wraps
// to 0.
std::string RequestPath(const std::string& head) {
  size_t sp = head.find(' ');
  size_t sp2 = head.find(' ', sp + 1);
  return head.substr(sp + 1, sp2 - sp - 1);
}

// Each header line in extra must bring its own CR LF, since the blank line that ends the head
// follows directly.
std::string Ok(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

std::vector<std::string> Addresses(const HarvestResult& r) {
  std::vector<std::string> out;
  for (const auto& i : r.items) out.push_back(i.address);
  return out;
}

}  // namespace

TEST(LinkHarvester, FollowsRedirectsAndReadsByLength) {
  // Captured by reference because the server picks its port only when constructed, while the
  // handler already needs it for the Location header. It must be set before the first request goes
  // out.
  uint16_t port = 0;
  zvtest::FakeTcpServer server([&](zvtest::FakeConn& c) {
    std::string head = c.ReadUntil("\r\n\r\n");
    std::string path = RequestPath(head);
    if (path == "/") {
      c.Send("HTTP/1.1 302 Found\r\nLocation: " + Base(port) + "/sub/dir/page.html\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/sub/dir/page.html") {
      c.Send(Ok(kPage, "Content-Type: text/html\r\n"));
    } else {
      c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
  });
  port = server.Port();
  std::vector<uint32_t> statuses;
  CLinkHarvester h;
  HarvestRequest req;
  req.pageAddress = Base(port);
  HarvestResult res;
  ASSERT_EQ(h.Run(req, res, [&](uint32_t id) { statuses.push_back(id); }), kHarvestDone);
  // The address after the redirect counts, and relative links resolve against it: "a.zip" becomes
  // /sub/dir/a.zip, not /a.zip.
  EXPECT_EQ(res.address, Base(port) + "/sub/dir/page.html");
  EXPECT_EQ(res.name, "page.html");
  EXPECT_EQ(Addresses(res), (std::vector<std::string>{Base(port) + "/files/a.zip", Base(port) + "/sub/dir/a.zip",
                                                      Base(port) + "/sub/dir/pic.png"}));
  EXPECT_EQ(statuses, (std::vector<uint32_t>{kIdsHarvestStarting, kIdsHarvestConnected, kIdsHarvestRedirects,
                                             kIdsHarvestReading, kIdsHarvestWalking, kIdsHarvestDone}));
  // The missing "/" after the host was added before the first request.
  EXPECT_NE(server.Transcript(0).find("GET / HTTP/1.1"), std::string::npos);
}

TEST(LinkHarvester, ChunkedPageAndServerNamedFile) {
  const std::string page = kPage;
  zvtest::FakeTcpServer server([&](zvtest::FakeConn& c) {
    std::string path = RequestPath(c.ReadUntil("\r\n\r\n"));
    if (path == "/chunked/") {
      // The first 40 bytes end right after the first closing anchor tag. Chunk sizes are
      // hexadecimal, so this one is announced as "28"; a reader taking it as decimal would lose
      // its place in the body.
      std::string a = page.substr(0, 40), b = page.substr(40);
      char sa[16], sb[16];
      snprintf(sa, sizeof sa, "%zx", a.size());
      snprintf(sb, sizeof sb, "%zx", b.size());
      c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(sa) + "\r\n" + a + "\r\n" +
             sb + "\r\n" + b + "\r\n0\r\n\r\n");
    } else {
      c.Send(Ok(page, "Content-Disposition: attachment; filename=\"list.htm\"\r\n"));
    }
  });
  // The second address has a query and would suggest get.php as the name, but the name in
  // Content-Disposition must win.
  for (const char* path : {"/chunked/", "/get.php?id=1"}) {
    CLinkHarvester h;
    HarvestRequest req;
    req.pageAddress = Base(server.Port()) + path;
    req.takePictures = false;
    HarvestResult res;
    ASSERT_EQ(h.Run(req, res), kHarvestDone) << path;
    EXPECT_EQ(res.items.size(), 2u) << path;
    if (std::string(path) != "/chunked/") {
      EXPECT_EQ(res.name, "list.htm");
    }
  }
}

TEST(LinkHarvester, FailuresAndStop) {
  zvtest::FakeTcpServer server([&](zvtest::FakeConn& c) {
    std::string path = RequestPath(c.ReadUntil("\r\n\r\n"));
    if (path == "/loop/") {
      c.Send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(c.LocalPort()) +
             "/loop/\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/empty/") {
      c.Send(Ok("<html></html>"));
    } else if (path == "/short/") {
      // Promises 5000 bytes but sends 14. The link in those 14 bytes is complete, yet it must not
      // show up in the result, because a page that broke off counts as failed.
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<a href=x.zip>");
      c.Close();
    } else if (path == "/stall/") {
      // Keeps the connection open without an answer until the client leaves, so that the stop at
      // the end of the test has a waiting request to break off.
      c.WaitPeerClose();
    } else {
      c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
  });
  struct Case {
    const char* path;
    int outcome;
    uint32_t lastStatus;
  } cases[] = {
      {"/missing/", kHarvestFailed, kIdsHarvestFailed},
      {"/loop/", kHarvestFailed, kIdsHarvestFailed},   // more redirects than allowed
      {"/short/", kHarvestFailed, kIdsHarvestFailed},  // the body broke off
      {"/empty/", kHarvestDone, kIdsHarvestDone},      // a page without links is no failure
  };
  for (const auto& c : cases) {
    CLinkHarvester h;
    HarvestRequest req;
    req.pageAddress = Base(server.Port()) + c.path;
    req.answerTimeoutSec = 20;
    req.readTimeoutSec = 20;
    // 99 is none of the expected values, so a run that never calls the status callback fails the
    // check.
    uint32_t last = 99;
    HarvestResult res;
    EXPECT_EQ(h.Run(req, res, [&](uint32_t id) { last = id; }), c.outcome) << c.path;
    EXPECT_EQ(last, c.lastStatus) << c.path;
    EXPECT_TRUE(res.items.empty()) << c.path;
  }
  // A stop from another thread breaks off a request the server never answers.
  CLinkHarvester h;
  HarvestRequest req;
  req.pageAddress = Base(server.Port()) + "/stall/";
  uint32_t last = 99;
  HarvestResult res;
  // Taken before the thread starts, because the cases above have already made connections. The
  // loop below then waits for one more, so Stop reaches a run that is under way.
  const int before = server.Connections();
  std::thread runner([&] { h.Run(req, res, [&](uint32_t id) { last = id; }); });
  while (server.Connections() <= before) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  h.Stop();
  // The runner writes res and last without a lock, so they may be read only after the join.
  runner.join();
  EXPECT_EQ(res.outcome, kHarvestCancelled);
  EXPECT_EQ(last, 0u);
}

TEST(LinkHarvester, PageFromNginx) {
  std::string why;
  auto nginx = zvtest::NginxServer::Start(why);
  ZV_REQUIRE_SERVER(nginx, why);
  nginx->WriteFile("site/dir/index.html",
                   "<a href=\"/files/Big%20Report.pdf\">r</a><a href=\"photo.JPG\">p</a>"
                   "<a href=\"photo.jpg?size=2\">q</a><a href=\"song.mp3\">s</a><a href=\"sub/\">d</a>");
  CLinkHarvester h;
  HarvestRequest req;
  req.pageAddress = nginx->Url("/site/dir/index.html");
  HarvestResult res;
  ASSERT_EQ(h.Run(req, res), kHarvestDone);
  // Five links, but "sub/" is a folder. photo.JPG and photo.jpg?size=2 stay separate items, and
  // both pass the picture filter, which ignores letter case and the query.
  ASSERT_EQ(res.items.size(), 4u);
  EXPECT_EQ(res.items[0].name, "Big Report.pdf");
  auto pics = FilterItems(res.items, kFilterPictures);
  ASSERT_EQ(pics.size(), 2u);
  EXPECT_EQ(pics[1].name, "photo.jpg");
  EXPECT_EQ(pics[1].address, nginx->Url("/site/dir/photo.jpg?size=2"));
}

// The harvest starts at a watch page, the analysis finds the address listed in it, and the
// harvester then fetches and walks that address instead. One server plays both sites.
TEST(LinkHarvester, HtmlPageHandsOverToTheVideoAnalysis) {
  ASSERT_NE(ThreadLib::Initialize(), 0u);
  uint16_t port = 0;
  zvtest::FakeTcpServer server([&](zvtest::FakeConn& c) {
    // The analysis ends its request lines with LF alone, the HTTP client with CR LF.
    std::string head;
    // Reads line by line because waiting for CR LF CR LF would never end on a head with bare LF.
    // An empty read also ends the loop, so a closed connection cannot keep it spinning.
    for (;;) {
      std::string line = c.ReadUntil("\n");
      head += line;
      if (line.empty() || line == "\n" || line == "\r\n") break;
    }
    std::string path = RequestPath(head);
    // The analysis asks through its proxy setting, with the whole address.
    if (path.compare(0, Base(port).size(), Base(port)) == 0) path = path.substr(Base(port).size());
    if (path == "/clip.html") {
      c.Send(Ok(zvtest::WatchPage("Clip", "22|" + Base(port) + "/v/list.htm?id=3")));
    } else if (path == "/v/list.htm?id=3") {
      c.Send(Ok("<a href=\"x.zip\">x</a>"));
    } else {
      c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
  });
  port = server.Port();
  // The analysis reaches its sites on port 80 or through the HTTP proxy: ours.
  protocols::ProxySettings proxy;
  proxy.httpEnabled = 1;
  proxy.httpHost = "127.0.0.1";
  proxy.httpPort = port;
  // This setting outlives the test, so it is reset further down; later analyses would otherwise
  // ask a port where nothing listens. The checks up to the reset are EXPECTs, so a failed one does
  // not skip it.
  webanalysis::SetPeekerProxySettings(proxy);
  CLinkHarvester h;
  HarvestRequest req;
  req.pageAddress = Base(port) + "/clip.html";
  HarvestResult res;
  EXPECT_EQ(h.Run(req, res), kHarvestDone);
  EXPECT_EQ(res.address, Base(port) + "/v/list.htm?id=3");
  // "x.zip" resolves against /v/, the folder of the address the analysis found, not against that
  // of clip.html.
  EXPECT_EQ(Addresses(res), (std::vector<std::string>{Base(port) + "/v/x.zip"}));

  // Without the analysis the watch page itself is walked.
  req.analyseVideoPages = false;
  // The same harvester and result are used again, so this also checks that a second run replaces
  // the address left by the first.
  EXPECT_EQ(h.Run(req, res), kHarvestDone);
  EXPECT_EQ(res.address, Base(port) + "/clip.html");
  webanalysis::SetPeekerProxySettings({});
  ThreadLib::Shutdown();
}
