// The document: the services come up over the user's list and settings, a
// download runs through them, and what it changed is on the disk after Close;
// a list that cannot be read opens afresh in recovery mode (or not at all when
// the front end says so); the engine's callbacks can be set after the start.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/ZelvoDoc.h"
#include "engine/JobParams.h"
#include "foundation/FileHelpers.h"
#include "foundation/ThreadLib.h"
#include "tests/support/FakeServer.h"
#include "tests/support/TempDir.h"

namespace {

using zvtest::FakeConn;
using zvtest::FakeTcpServer;
using zvtest::ReadFileText;

// Polls every 10 ms and gives up after timeoutMs. The condition is tested before the clock, so one
// that already holds returns true at once, and one that never holds returns false up to a sleep
// late.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class ZelvoDocTest : public ::testing::Test {
 protected:
  // The three variables have to point into the temporary folder before a test builds its document,
  // so that no settings or data of the user running the tests are read or changed. They stay set
  // in the process, and each test overwrites them with its own folder.
  void SetUp() override {
    setenv("HOME", dir_.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_.Path() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_.Path() + "/data").c_str(), 1);
    ASSERT_TRUE(ThreadLib::Initialize());
  }
  void TearDown() override { ThreadLib::Shutdown(); }

  // Two documents built from these options in one test share the list in db, which lets a later
  // one read what an earlier one left.
  ZelvoDocOptions Options() const {
    ZelvoDocOptions o;
    o.listFolder = dir_.Path() + "/db";
    o.durable = false;
    return o;
  }

  // The record is read back after Add, so the job parameters are built from what the store holds
  // under the new id and not from the local draft. A failed step is reported by EXPECT but does
  // not stop the helper.
  uint32_t AddAndStart(CZelvoDoc& doc, const std::string& url, const std::string& name) {
    DownloadRecord r;
    r.URLorg = r.URL = url;
    r.FileName = dir_.Path() + "/dl/" + name;
    r.Status = kStatusQueued;
    r.SplitDownloadNum = 1;
    uint32_t id = 0;
    EXPECT_EQ(0, doc.Store().Add(r, id));
    EXPECT_TRUE(doc.Store().GetDownload(id, r));
    EXPECT_TRUE(doc.DownloadService().AddDownload(id, 5, std::make_unique<JobParams>(JobParamsFromRecord(r, 0, 0))));
    return id;
  }

  // Both conditions are needed: the service must have let go of the job, and the store must hold
  // an end status. The result of WaitUntil is dropped, so after a timeout the status last read is
  // returned and the caller's comparison fails.
  int32_t WaitEnd(CZelvoDoc& doc, uint32_t id) {
    DownloadRecord r;
    WaitUntil([&] {
      return doc.DownloadService().StateOf(id) == CDownloadService::kUnknown && doc.Store().GetDownload(id, r) &&
             (r.Status == kStatusCompleted || r.Status == kStatusFailed || r.Status == kStatusStopped);
    });
    return r.Status;
  }

  // Skips names that begin with a dot, which covers "." and "..". A folder that cannot be opened
  // gives an empty list.
  std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }

  zvtest::TempDir dir_;
};

TEST_F(ZelvoDocTest, ServicesRunADownloadAndItsEndIsOnTheDiskAfterClose) {
  const std::string body(70000, 'z');
  FakeTcpServer server([&](FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/a.bin";
  uint32_t id = 0;
  {
    // The inner block destroys this document before Current() is checked for null and before a
    // second one opens the same folder.
    CZelvoDoc doc(Options());
    EXPECT_EQ(&doc, CZelvoDoc::Current());
    ASSERT_EQ(1, doc.Open());
    EXPECT_FALSE(doc.RecoveryMode());
    ASSERT_EQ(1, doc.Start());
    id = AddAndStart(doc, url, "a.bin");
    ASSERT_EQ(kStatusCompleted, WaitEnd(doc, id));
    EXPECT_EQ(1, doc.Close());
    EXPECT_EQ(1, doc.Close());  // a second close changes nothing
  }
  EXPECT_EQ(nullptr, CZelvoDoc::Current());
  EXPECT_EQ(body, ReadFileText(dir_.Path() + "/dl/a.bin"));

  // Only the list file links this document to the first one, so the status and address found here
  // must have come from the disk.
  CZelvoDoc again(Options());
  ASSERT_EQ(1, again.Open());
  DownloadRecord r;
  ASSERT_TRUE(again.Store().GetDownload(id, r));
  EXPECT_EQ(kStatusCompleted, r.Status);
  EXPECT_EQ(url, r.URL);
}

TEST_F(ZelvoDocTest, AnUnreadableListOpensAfreshInRecoveryModeOrNotAtAll) {
  const std::string garbage = "this is not a table file";
  const std::string list = dir_.Write("db/ZVURLs.zdb", garbage);
  {
    ZelvoDocOptions o = Options();
    // With recovery refused, Open and then Start return 0, and the bytes of the file must be
    // unchanged.
    o.recoverList = false;
    CZelvoDoc doc(o);
    EXPECT_EQ(0, doc.Open());
    EXPECT_EQ(0, doc.Start());
    EXPECT_EQ(garbage, ReadFileText(list));  // left alone
  }
  // The refused open left the garbage in place, so this document meets the same file, now with
  // recoverList at its default.
  CZelvoDoc doc(Options());
  ASSERT_EQ(1, doc.Open());
  EXPECT_TRUE(doc.RecoveryMode());
  EXPECT_TRUE(doc.Store().AllIds().empty());
  ASSERT_EQ(1, doc.Start());
  // The unreadable file is kept beside the fresh one.
  bool kept = false;
  // The prefix ends in a dot, so the fresh ZVURLs.zdb does not match, while a name with something
  // added after it does. The content is compared too, to prove that the kept file is the
  // unreadable one.
  for (const std::string& f : Files(dir_.Path() + "/db"))
    if (f.rfind("ZVURLs.zdb.", 0) == 0) kept = ReadFileText(dir_.Path() + "/db/" + f) == garbage;
  EXPECT_TRUE(kept);
  EXPECT_EQ(1, doc.Close());
}

TEST_F(ZelvoDocTest, TheCredentialQuestionSetAfterTheStartIsAsked) {
  // Each call reads one request head and answers it. Without the expected header the answer is a
  // 401 with an empty body, so the download completes only if the credentials were asked for and
  // sent.
  FakeTcpServer server([](FakeConn& c) {
    const std::string head = c.ReadUntil("\r\n\r\n");
    // "zv:secret" in Base64.
    if (head.find("Authorization: Basic enY6c2VjcmV0") == std::string::npos) {
      c.Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  CZelvoDoc doc(Options());
  ASSERT_EQ(1, doc.Open());
  ASSERT_EQ(1, doc.Start());
  int asked = 0;
  // Set after Start but before the download is added, so the running services have to pick the
  // callback up. The count of 1 shows that the answer was used without asking again.
  doc.SetAskCredentials([&](CredentialsRequest& q) {
    ++asked;
    q.userName = "zv";
    q.password = "secret";
    return 1;
  });
  const uint32_t id = AddAndStart(doc, "http://127.0.0.1:" + std::to_string(server.Port()) + "/p.bin", "p.bin");
  EXPECT_EQ(kStatusCompleted, WaitEnd(doc, id));
  EXPECT_EQ(1, asked);
  EXPECT_EQ("ok", ReadFileText(dir_.Path() + "/dl/p.bin"));
  EXPECT_EQ(1, doc.Close());
}

}  // namespace
