// AddDownload and the handed-over requests over a real document: records as
// they land in the list, downloads started on the wire against a fake server,
// and what each request command asks of the window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/AddDownload.h"
#include "app/HandOffReferrer.h"
#include "app/HandOffRequests.h"
#include "app/ZelvoDoc.h"
#include "foundation/FileHelpers.h"
#include "foundation/ThreadLib.h"
#include "tests/support/FakeServer.h"
#include "tests/support/TempDir.h"

namespace {

using namespace app;
using zvtest::FakeConn;
using zvtest::FakeTcpServer;
using zvtest::ReadFileText;

// Polls every 10 ms and tests the condition before the deadline, so a condition that already holds
// succeeds even with a timeout of 0. Returns false once the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Gives each test a freshly started document whose list and download folder lie in the test's own
// temporary directory, so record counts begin at zero.
class AddDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment is redirected before the document opens, so that paths looked up through
    // HOME or the XDG variables land in the temporary directory and not in the user's own.
    setenv("HOME", dir_.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_.Path() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_.Path() + "/data").c_str(), 1);
    ASSERT_TRUE(ThreadLib::Initialize());
    OpenDoc();
  }
  void TearDown() override {
    // The document goes first, while the thread library it runs on is still up.
    doc_.reset();
    ThreadLib::Shutdown();
  }

  void OpenDoc() {
    ZelvoDocOptions o;
    o.listFolder = dir_.Path() + "/db";
    o.durable = false;
    o.startScheduler = false;
    doc_ = std::make_unique<CZelvoDoc>(o);
    ASSERT_EQ(1, doc_->Open());
    CompletionSettings c = doc_->Settings().GetCompletion();
    c.DownloadDir = Downloads();
    doc_->Settings().SetCompletion(c);
    ASSERT_EQ(1, doc_->Start());
  }

  std::string Downloads() const { return dir_.Path() + "/dl"; }

  DownloadRecord Record(uint32_t id) {
    DownloadRecord r;
    doc_->Store().GetDownload(id, r);
    return r;
  }

  // Needs both signs of the end: the service no longer knows the id, and the stored status is a
  // final one. After a timeout it returns whatever status is stored, so the caller's comparison
  // shows how far the download got.
  int32_t WaitEnd(uint32_t id) {
    WaitUntil([&] {
      const int32_t s = Record(id).Status;
      return doc_->DownloadService().StateOf(id) == CDownloadService::kUnknown &&
             (s == kStatusCompleted || s == kStatusFailed || s == kStatusStopped);
    });
    return Record(id).Status;
  }

  // Adds without the dialog. The default mode only lists the address, so tests that do not want a
  // transfer need no server.
  AddDownloadOutput Add(const std::string& url, int32_t mode = kStartModeStopped, const std::string& name = {}) {
    AddDownloadInput in;
    in.url = url;
    in.name = name;
    in.skipDialog = true;
    in.startMode = mode;
    return AddDownload(*doc_, in);
  }

  zvtest::TempDir dir_;
  std::unique_ptr<CZelvoDoc> doc_;
};

// Answers 401 until the request carries "zv:s3cr@t" as Basic credentials.
class AuthServer {
 public:
  explicit AuthServer(std::string body)
      : body_(std::move(body)), server_([this](FakeConn& c) {
          const std::string head = c.ReadUntil("\r\n\r\n");
          if (head.find("Authorization: Basic enY6czNjckB0") == std::string::npos) {
            c.Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
            return;
          }
          c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n" + body_);
        }) {}
  uint16_t Port() const { return server_.Port(); }

 private:
  // Declared ahead of server_, because members are built in this order and destroyed in reverse:
  // the handler reads body_ for as long as the server exists.
  std::string body_;
  FakeTcpServer server_;
};

// The surrounding blanks are trimmed, and %40 is decoded to "@" for the password, while the stored
// address loses the login altogether. Since the server sends the body only to a request with the
// right credentials, a completed file proves that they were sent.
TEST_F(AddDownloadTest, TheLoginInTheAddressBecomesTheDownloadsLoginAndIsUsed) {
  const std::string body(50000, 'q');
  AuthServer server(body);
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  const AddDownloadOutput out = Add("  http://zv:s3cr%40t@" + host + "/priv.bin ", kStartModeNow);
  ASSERT_EQ(AddOutcome::kAdded, out.outcome);
  EXPECT_TRUE(out.started);
  const DownloadRecord r = Record(out.id);
  EXPECT_EQ("http://" + host + "/priv.bin", r.URL);
  EXPECT_EQ("zv", r.UserName);
  EXPECT_EQ("s3cr@t", r.Passwd);
  EXPECT_EQ(Downloads() + "/priv.bin", r.FileName);
  ASSERT_EQ(kStatusCompleted, WaitEnd(out.id));
  EXPECT_EQ(body, ReadFileText(Downloads() + "/priv.bin"));
}

// Mode 7 stands for an unknown value and falls back to manual. Numbered addresses (m0, m1, m2)
// keep the later cases from being answered as listed already. StateOf must not know the id, which
// shows that the service does not hold the download.
TEST_F(AddDownloadTest, StartModesGiveTheirStatusAndOnlyModeOneStarts) {
  struct Case {
    int32_t mode;
    int32_t status;
  } cases[] = {{kStartModeStopped, kStatusManual}, {kStartModeScheduled, kStatusScheduled}, {7, kStatusManual}};
  int n = 0;
  for (const Case& c : cases) {
    const AddDownloadOutput out = Add("http://127.0.0.1:9/m" + std::to_string(n++) + ".bin", c.mode);
    ASSERT_EQ(AddOutcome::kAdded, out.outcome);
    EXPECT_FALSE(out.started);
    EXPECT_EQ(c.status, Record(out.id).Status) << c.mode;
    EXPECT_EQ(CDownloadService::kUnknown, doc_->DownloadService().StateOf(out.id));
  }
}

TEST_F(AddDownloadTest, RefusalsAndAnAddressListedAlready) {
  const AddDownloadOutput empty = Add("   ");
  EXPECT_EQ(AddOutcome::kRefused, empty.outcome);
  EXPECT_EQ(kIdsAddEmptyUrl, empty.messageId);
  EXPECT_EQ(0u, doc_->Store().Count());

  const AddDownloadOutput first = Add("http://127.0.0.1:9/same.bin");
  const AddDownloadOutput again = Add("http://127.0.0.1:9/same.bin");
  EXPECT_EQ(AddOutcome::kListedAlready, again.outcome);
  EXPECT_EQ(first.id, again.id);
  EXPECT_EQ(kIdsAddListedAlready, again.messageId);
  EXPECT_FALSE(again.showStatus);

  // The same duplicate is added again with the status window switched on: the answer changes from
  // a message id to showStatus, and the list still holds one record after three tries.
  GeneralSettings g = doc_->Settings().GetGeneral();
  g.ShowDownloadStatus = 1;
  doc_->Settings().SetGeneral(g);
  const AddDownloadOutput shown = Add("http://127.0.0.1:9/same.bin");
  EXPECT_TRUE(shown.showStatus);  // its status window instead of the message
  EXPECT_EQ(0u, shown.messageId);
  EXPECT_EQ(1u, doc_->Store().Count());
}

TEST_F(AddDownloadTest, NamesAreMadeSafeFiledByExtensionAndBlanksEscaped) {
  // A name given with characters a file name must not hold.
  const AddDownloadOutput named = Add("http://127.0.0.1:9/x", kStartModeStopped, "my \xC2\xAE song?.mp3");
  // Traced: blank, the two-byte sign and blank become one underscore each, giving "my___song", and
  // "?" becomes another. The .mp3 extension picks the category, whose folder takes the place of
  // the default one.
  DownloadRecord r = Record(named.id);
  CategoryRecord music;
  ASSERT_TRUE(doc_->Store().GetCategory(r.CatID, music));
  EXPECT_EQ(JoinPath(music.Dir, "my___song_.mp3"), r.FileName);

  // An address with plain blanks in its file name is sent escaped.
  const AddDownloadOutput blank = Add("http://127.0.0.1:9/a b.zip");
  r = Record(blank.id);
  EXPECT_EQ("http://127.0.0.1:9/a%20b.zip", r.URL);
  EXPECT_EQ(Downloads() + "/a_b.zip", r.FileName);
  EXPECT_EQ(0u, r.CatID);

  // AutoCategorize off: the default folder, no category.
  GeneralSettings g = doc_->Settings().GetGeneral();
  g.AutoCategorize = 0;
  doc_->Settings().SetGeneral(g);
  // Same extension as the first case, so only the switch can account for the different folder.
  r = Record(Add("http://127.0.0.1:9/b.mp3").id);
  EXPECT_EQ(Downloads() + "/b.mp3", r.FileName);
  EXPECT_EQ(0u, r.CatID);
}

// The window's side of the requests, as a log of calls.
class FakeWindow : public IRequestWindow {
 public:
  void HarvestLinks(const std::string& url, int32_t type, const std::string& cookie) override {
    calls.push_back("harvest " + std::to_string(type) + " " + url + " " + cookie);
  }
  void ShowOptions() override { calls.push_back("options"); }
  void ToggleDropWindow() override { calls.push_back("drop"); }
  void SettingsReloaded() override { calls.push_back("reloaded"); }
  void NewDownloadCommand() override { calls.push_back("new"); }
  void DownloadAdded(const AddDownloadOutput& out) override {
    calls.push_back("added " + std::to_string(static_cast<int>(out.outcome)));
    ids.push_back(out.id);
  }
  std::vector<std::string> calls;
  std::vector<uint32_t> ids;
};

// Encodes one request as the bytes a sender would hand over and returns what Push returns: 1 when
// taken, 0 when refused.
uint32_t PushRecord(CHandOffQueue& q, int32_t command, int32_t option, const std::string& first,
                    const std::string& second, const std::u16string& wide = {}) {
  HandOffRecord rec;
  rec.command = command;
  rec.option = option;
  rec.firstText = first;
  rec.secondText = second;
  rec.wideTitle = wide;
  const HandOffBytes b = EncodeHandOffRecord(rec);
  return q.Push(b.data(), b.size());
}

// Ten records go in and seven calls come out. The add request of type 2, the video request with no
// address and the unknown command 99 leave no trace. The first of them must not end the loop
// below, or the calls after it would be lacking.
TEST_F(AddDownloadTest, RequestsAreCarriedOutInArrivalOrder) {
  GeneralSettings g = doc_->Settings().GetGeneral();
  g.StartSetting = kStartModeStopped;  // nothing is fetched
  doc_->Settings().SetGeneral(g);
  CHandOffQueue q;
  FakeWindow w;
  ASSERT_EQ(1u, PushRecord(q, kCmdAddOrHarvest, kLinkTypeVideos, "http://h/page", "c=1"));
  ASSERT_EQ(1u, PushRecord(q, kCmdAddOrHarvest, kLinkTypeAddDownload, "http://127.0.0.1:9/a.bin", "SID=2"));
  ASSERT_EQ(1u, PushRecord(q, kCmdAddOrHarvest, 2, "http://127.0.0.1:9/ignored.bin", ""));
  ASSERT_EQ(1u, PushRecord(q, kCmdShowOptions, 0, "http://example.invalid/?src=zelvodm_en", ""));
  ASSERT_EQ(1u, PushRecord(q, kCmdDropWindow, 0, "", ""));
  ASSERT_EQ(1u, PushRecord(q, kCmdNewDownload, 0, "", ""));
  ASSERT_EQ(1u, PushRecord(q, kCmdNewDownload, 0, "http://127.0.0.1:9/b.bin", ""));
  // A video request carries its address in the second text; the title sits in the first text or,
  // as here, in the wide one.
  ASSERT_EQ(1u, PushRecord(q, kCmdVideoDownload, kTitleWide, "", "http://127.0.0.1:9/watch", u"Caf\u00e9 clip"));
  ASSERT_EQ(1u, PushRecord(q, kCmdVideoDownload, kTitleNarrow, "no address", ""));
  ASSERT_EQ(1u, PushRecord(q, 99, 0, "", ""));
  const std::vector<uint8_t> shortRecord(100, 0);
  EXPECT_EQ(0u, q.Push(shortRecord.data(), shortRecord.size()));
  EXPECT_EQ(10u, q.Size());

  while (ProcessNextRequest(q, *doc_, w)) {
  }
  const std::vector<std::string> want = {"harvest 3 http://h/page c=1", "added 0", "options", "drop", "new",
                                         "added 0", "added 0"};
  EXPECT_EQ(want, w.calls);
  ASSERT_EQ(3u, w.ids.size());
  // ids holds the three added records in order: a.bin, b.bin and the clip. The cookie stays with
  // the request that brought it.
  EXPECT_EQ("SID=2", Record(w.ids[0]).Cookie);
  EXPECT_EQ("", Record(w.ids[0]).Referrer);
  EXPECT_EQ(kStatusManual, Record(w.ids[0]).Status);
  EXPECT_EQ(Downloads() + "/b.bin", Record(w.ids[1]).FileName);
  EXPECT_EQ(Downloads() + "/Caf\xC3\xA9_clip", Record(w.ids[2]).FileName);
  EXPECT_EQ("", Record(w.ids[2]).Cookie);
  EXPECT_EQ(3u, doc_->Store().Count());
}

TEST_F(AddDownloadTest, AHandedOverReferrerIsKeptAndSentWithTheCookie) {
  GeneralSettings g = doc_->Settings().GetGeneral();
  g.StartSetting = kStartModeNow;
  doc_->Settings().SetGeneral(g);
  // Declared before the server, whose handler refers to it until the server is gone.
  const std::string body = "the file behind a log-in";
  FakeTcpServer server([&](FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  // What the launcher and a second start send: the referrer rides behind the address.
  HandOffRecord rec;
  rec.command = kCmdNewDownload;
  rec.firstText = "http://127.0.0.1:" + std::to_string(server.Port()) + "/files/r.bin";
  rec.secondText = "SID=7";
  HandOffBytes b = EncodeHandOffRecord(rec);
  // Works on the encoded bytes, so it has to follow EncodeHandOffRecord and come before Push.
  ASSERT_EQ(1, PutHandOffReferrer(b, "http://127.0.0.1:9/list.html?page=2"));
  CHandOffQueue q;
  FakeWindow w;
  ASSERT_EQ(1u, q.Push(b.data(), b.size()));
  ASSERT_EQ(1, ProcessNextRequest(q, *doc_, w));
  ASSERT_EQ(1u, w.ids.size());
  const uint32_t id = w.ids[0];
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(body, ReadFileText(Downloads() + "/r.bin"));
  EXPECT_EQ("http://127.0.0.1:9/list.html?page=2", Record(id).Referrer);
  const std::string head = server.Transcript(0);
  // The line breaks on both sides make the search match a whole header line, not a part of one.
  EXPECT_NE(std::string::npos, head.find("\r\nReferer: http://127.0.0.1:9/list.html?page=2\r\n")) << head;
  EXPECT_NE(std::string::npos, head.find("\r\nCookie: SID=7\r\n")) << head;
}

TEST_F(AddDownloadTest, CatcherSwitchesAreSavedAtOnce) {
  CHandOffQueue q;
  FakeWindow w;
  for (int32_t c : {kCmdPromptIEOff, kCmdPromptFireFoxOff, kCmdCaptureIEOff, kCmdCaptureFirefoxOn})
    PushRecord(q, c, 0, "", "");
  while (ProcessNextRequest(q, *doc_, w)) {
  }
  // A second store loaded from disk sees the four switches though the test never saves the
  // document's settings, so handling the commands must have saved them.
  CSettingsStore fresh;
  ASSERT_EQ(1, fresh.Load());
  const CatcherSettings c = fresh.GetCatcher();
  EXPECT_EQ(0u, c.PromptIE);
  EXPECT_EQ(0u, c.PromptFireFox);
  EXPECT_EQ(0u, c.CaptureIE);
  EXPECT_EQ(1u, c.CaptureFirefox);
  EXPECT_TRUE(w.calls.empty());

  // Another program changed a setting: command 3 reads it back.
  CatcherSettings changed = c;
  // The document still holds 0 in memory, so a 1 there can come only from reading the settings
  // again.
  changed.PromptIE = 1;
  fresh.SetCatcher(changed);
  ASSERT_EQ(1, fresh.Save());
  PushRecord(q, kCmdReloadSettings, 0, "", "");
  ProcessNextRequest(q, *doc_, w);
  EXPECT_EQ(1u, doc_->Settings().GetCatcher().PromptIE);
  EXPECT_EQ(std::vector<std::string>{"reloaded"}, w.calls);
}

}  // namespace
