// Downloads end to end over HTTP on loopback: several connections, stop and
// resume, the file handed over only when whole.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <vector>

#include "foundation/Observer.h"
#include "recordstore/NameValueList.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"

namespace zvtest {
namespace {

class DownloadTest : public EngineFixture {
 protected:
  // Starts a two-connection download and stops it once a mebibyte is in;
  // gives the stopped record, its progress map kept.
  DownloadRecord StopPartWay(const RangeServer& server, const std::string& name, uint32_t& id) {
    id = AddRecord(server.Url("/" + name), name, 2);
    EXPECT_TRUE(Start(id));
    EXPECT_TRUE(WaitUntil([&] { return Record(id).TotalBytesReceived >= 1024 * 1024; }));
    EXPECT_TRUE(service_->StopDownloadingJob(id));
    EXPECT_EQ(kStatusStopped, WaitEnd(id));
    const DownloadRecord stopped = Record(id);
    EXPECT_FALSE(stopped.BlockInfo.empty());
    return stopped;
  }
};

TEST_F(DownloadTest, SeveralConnectionsGiveTheExactFile) {
  const std::string body = RandomBytes(3 * 1024 * 1024 + 1234, 7);
  RangeServerOptions o;
  o.bytesPerSecond = 4 * 1024 * 1024;
  RangeServer server(body, o);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url(), "file.bin", 4);
  ASSERT_TRUE(Start(id));
  uint32_t most = 0;
  WaitUntil([&] {
    most = std::max(most, service_->GetConnectionCount(id));
    return Finished(Record(id).Status);
  });
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(4u, most);
  const DownloadRecord r = Record(id);
  EXPECT_EQ(Downloads() + "/file.bin", r.FileName);
  EXPECT_EQ(body.size(), r.TotalBytesReceived);
  EXPECT_TRUE(r.BlockInfo.empty());
  EXPECT_EQ(body, ReadFileText(r.FileName));
  EXPECT_FALSE(FileExists(r.FileName + ".zv#"));
}

// Holds the thread that announces the download as receiving until the server
// has seen a second request: the first connection's record updates are slow.
class HoldWhileReceiving : public CZVObserver {
 public:
  explicit HoldWhileReceiving(const RangeServer& server) : server_(server) {}
  int Update(CZVObservable*, void* argument) override {
    const auto* n = static_cast<const ListNotification*>(argument);
    if (n != nullptr && n->kind == kNotifyStatus && n->status == kStatusDownloading && !held_.exchange(true))
      WaitUntil([&] { return server_.Requests() >= 2; }, 10000);
    return 1;
  }

 private:
  const RangeServer& server_;
  std::atomic<bool> held_{false};
};

TEST_F(DownloadTest, FirstConnectionKeepsTheStartOfTheFileWhileTheNextOneConnects) {
  const std::string body = RandomBytes(2 * 1024 * 1024, 5);
  RangeServerOptions o;
  o.bytesPerSecond = 2 * 1024 * 1024;
  RangeServer server(body, o);
  HoldWhileReceiving hold(server);
  store_.Attach(&hold);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url(), "file.bin", 3);
  ASSERT_TRUE(Start(id));
  const int32_t status = WaitEnd(id);
  store_.Detach(&hold);
  ASSERT_EQ(kStatusCompleted, status);
  EXPECT_EQ(body, ReadFileText(Record(id).FileName));
  // The first answer already delivers from byte 0; nobody asks for it again.
  int fromStart = 0;
  for (int i = 0; i < server.Connections(); ++i)
    if (server.Transcript(i).find("Range: bytes=0-") != std::string::npos) ++fromStart;
  EXPECT_EQ(1, fromStart);
  EXPECT_GE(server.Connections(), 2);
}

TEST_F(DownloadTest, StopKeepsTheMapAndTheResumeFetchesOnlyWhatIsMissing) {
  const std::string body = RandomBytes(4 * 1024 * 1024, 11);
  RangeServerOptions o;
  o.bytesPerSecond = 1024 * 1024;
  RangeServer server(body, o);
  ASSERT_TRUE(service_->Startup());
  uint32_t id = 0;
  const DownloadRecord stopped = StopPartWay(server, "resume.bin", id);
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(FileExists(stopped.TempFileName));
  EXPECT_FALSE(FileExists(stopped.FileName));
  const uint64_t firstRun = server.BytesServed();
  const int firstRequests = server.Requests();

  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  const DownloadRecord done = Record(id);
  EXPECT_EQ(body, ReadFileText(done.FileName));
  // Nothing counted twice: the resume wrote exactly what the map lacked.
  EXPECT_EQ(body.size(), done.TotalBytesReceived);
  // A restart from nothing would send the whole file again.
  EXPECT_LT(server.BytesServed() - firstRun, body.size() - stopped.TotalBytesReceived / 2);
  // The first connection of the resumed run opens at 0; its first block lies
  // further on, so the next request asks for a later offset.
  EXPECT_NE(std::string::npos, server.Transcript(firstRequests + 1).find("Range: bytes="));
  EXPECT_EQ(std::string::npos, server.Transcript(firstRequests + 1).find("Range: bytes=0-"));
}

// A run killed between moving the finished file into place and its record
// saying so leaves a record that still names the temporary file, which is
// gone. The next start completes the record as it stands: nothing is fetched
// and no second copy appears. A file of another size under that name is not
// taken for the download.
TEST_F(DownloadTest, FileMovedIntoPlaceBeforeAKillCompletesTheRecordOnTheNextStart) {
  const std::string body = RandomBytes(3 * 1024 * 1024, 17);
  RangeServerOptions o;
  o.bytesPerSecond = 1024 * 1024;
  RangeServer server(body, o);
  ASSERT_TRUE(service_->Startup());
  for (const bool sameSize : {true, false}) {
    uint32_t id = 0;
    const std::string name = sameSize ? "moved.bin" : "other.bin";
    const DownloadRecord stopped = StopPartWay(server, name, id);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(stopped.FileName + ".zv#", stopped.TempFileName);
    // What the finishing run left: the whole file under its final name.
    const std::string there = sameSize ? body : body.substr(0, 1000);
    {
      std::ofstream f(stopped.TempFileName, std::ios::binary | std::ios::trunc);
      f << there;
      ASSERT_TRUE(f.good());
    }
    ASSERT_TRUE(RenameFile(stopped.TempFileName, stopped.FileName));
    const int requests = server.Requests();

    ASSERT_TRUE(Start(id));
    ASSERT_EQ(kStatusCompleted, WaitEnd(id));
    const DownloadRecord done = Record(id);
    if (sameSize) {
      EXPECT_EQ(stopped.FileName, done.FileName);
      EXPECT_EQ(body.size(), done.TotalBytesReceived);
      EXPECT_EQ(requests, server.Requests());
      EXPECT_FALSE(FileExists(Downloads() + "/moved (1).bin"));
    } else {
      EXPECT_EQ(Downloads() + "/other (1).bin", done.FileName);
      EXPECT_EQ(body, ReadFileText(done.FileName));
      EXPECT_LT(requests, server.Requests());
    }
    EXPECT_EQ(there, ReadFileText(stopped.FileName));
  }
}

// A small download has no file in the folder until it ends, and then only its
// finished file, marked as the download's own; one stopped part way is
// named as a temporary file like any other and resumes from what it had.
TEST_F(DownloadTest, SmallDownloadIsNamedOnlyAtItsEnd) {
  const std::string body = RandomBytes(400 * 1024, 19);
  RangeServerOptions o;
  o.bytesPerSecond = 200 * 1024;
  RangeServer server(body, o);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url("/small.bin"), "small.bin", 1);
  ASSERT_TRUE(Start(id));
  bool sawTemp = false, sawNothingWhileRunning = false;
  while (service_->StateOf(id) != CDownloadService::kUnknown || !Finished(Record(id).Status)) {
    sawTemp = sawTemp || FileExists(Downloads() + "/small.bin.zv#");
    if (server.BytesServed() > 0 && service_->StateOf(id) == CDownloadService::kActive &&
        !FileExists(Downloads() + "/small.bin") && !FileExists(Downloads() + "/small.bin.zv#"))
      sawNothingWhileRunning = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(sawTemp);
  EXPECT_TRUE(sawNothingWhileRunning);
  ASSERT_EQ(kStatusCompleted, Record(id).Status);
  EXPECT_EQ(Downloads() + "/small.bin", Record(id).FileName);
  EXPECT_EQ(body, ReadFileText(Downloads() + "/small.bin"));
  char mark[32] = {};
  const ssize_t n = ::getxattr((Downloads() + "/small.bin").c_str(), "user.zelvodm.download", mark, sizeof mark - 1);
  EXPECT_EQ(std::to_string(id), std::string(mark, n > 0 ? static_cast<size_t>(n) : 0));

  const uint32_t second = AddRecord(server.Url("/part.bin"), "part.bin", 1);
  ASSERT_TRUE(Start(second));
  const uint64_t before = server.BytesServed();
  ASSERT_TRUE(WaitUntil([&] { return server.BytesServed() >= before + 100 * 1024; }));
  ASSERT_TRUE(service_->StopDownloadingJob(second));
  ASSERT_EQ(kStatusStopped, WaitEnd(second));
  const DownloadRecord stopped = Record(second);
  EXPECT_FALSE(stopped.BlockInfo.empty());
  ASSERT_EQ(Downloads() + "/part.bin.zv#", stopped.TempFileName);
  EXPECT_EQ(body.size(), FileLength(stopped.TempFileName));
  const uint64_t served = server.BytesServed();
  ASSERT_TRUE(Start(second));
  ASSERT_EQ(kStatusCompleted, WaitEnd(second));
  EXPECT_EQ(body, ReadFileText(Downloads() + "/part.bin"));
  EXPECT_FALSE(FileExists(stopped.TempFileName));
  // Not fetched again from nothing: what the stop kept was used.
  EXPECT_GT(stopped.TotalBytesReceived, 0u);
  EXPECT_LT(server.BytesServed() - served, body.size());
}

// A file left under the download's names is taken for the download only when
// it is not marked as another download's: a finished one (a killed run
// moved it into place), or a temporary one to resume into (a small download
// holds no name on the disk while it runs, so another may have taken it).
TEST_F(DownloadTest, FileMarkedForAnotherDownloadIsNotTakenForThisOne) {
  const std::string body = RandomBytes(3 * 1024 * 1024, 23);
  RangeServerOptions o;
  o.bytesPerSecond = 512 * 1024;  // slow enough to be stopped part way under load
  RangeServer server(body, o);
  ASSERT_TRUE(service_->Startup());
  enum Case { kFinishedOurs, kFinishedTheirs, kTemporaryTheirs };
  for (const Case c : {kFinishedOurs, kFinishedTheirs, kTemporaryTheirs}) {
    uint32_t id = 0;
    const std::string name = "case" + std::to_string(c) + ".bin";
    const DownloadRecord stopped = StopPartWay(server, name, id);
    ASSERT_FALSE(HasFailure());
    const std::string mark = std::to_string(c == kFinishedOurs ? id : id + 1000);
    if (c != kTemporaryTheirs) {
      std::ofstream f(stopped.TempFileName, std::ios::binary | std::ios::trunc);
      f << body;
      ASSERT_TRUE(f.good());
    }
    ASSERT_EQ(0, ::setxattr(stopped.TempFileName.c_str(), "user.zelvodm.download", mark.data(), mark.size(), 0));
    const std::string left = c == kTemporaryTheirs ? stopped.TempFileName : stopped.FileName;
    if (c != kTemporaryTheirs) {
      ASSERT_TRUE(RenameFile(stopped.TempFileName, stopped.FileName));
    }
    const std::string before = ReadFileText(left);
    const int requests = server.Requests();

    ASSERT_TRUE(Start(id));
    ASSERT_EQ(kStatusCompleted, WaitEnd(id));
    const DownloadRecord done = Record(id);
    if (c == kFinishedOurs) {
      EXPECT_EQ(stopped.FileName, done.FileName);
      EXPECT_EQ(requests, server.Requests());
    } else {
      EXPECT_EQ(Downloads() + "/case" + std::to_string(c) + " (1).bin", done.FileName);
      EXPECT_LT(requests, server.Requests());
      EXPECT_TRUE(before == ReadFileText(left)) << "another download's file was changed";
    }
    EXPECT_EQ(body, ReadFileText(done.FileName));
  }
}

// A run killed so early that the record kept neither names nor size leaves
// the finished file it moved into place marked as the download's own: the
// next start completes the record with it instead of fetching a second copy.
TEST_F(DownloadTest, MarkedFileCompletesARecordThatKeptNoNames) {
  const std::string body = RandomBytes(200000, 29);
  RangeServer server(body, {});
  ASSERT_TRUE(service_->Startup());
  for (const bool marked : {true, false}) {
    const std::string name = marked ? "early.bin" : "plain.bin";
    const uint32_t id = AddRecord(server.Url("/" + name), name, 1);
    MakeFolder(Downloads());
    const std::string path = Downloads() + "/" + name;
    {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f << body;
      ASSERT_TRUE(f.good());
    }
    const std::string mark = std::to_string(id);
    if (marked) {
      ASSERT_EQ(0, ::setxattr(path.c_str(), "user.zelvodm.download", mark.data(), mark.size(), 0));
    }
    const int requests = server.Requests();
    ASSERT_TRUE(Start(id));
    ASSERT_EQ(kStatusCompleted, WaitEnd(id));
    const DownloadRecord done = Record(id);
    if (marked) {
      EXPECT_EQ(path, done.FileName);
      EXPECT_EQ(body.size(), done.Size);
      EXPECT_EQ(requests, server.Requests());
    } else {
      // A file of the same name that is not known to be this download's.
      EXPECT_EQ(Downloads() + "/plain (1).bin", done.FileName);
      EXPECT_EQ(body, ReadFileText(done.FileName));
    }
  }
}

// Fetched again while the copy fetched before stays: the new run does not
// take the old copy (which carried the download's mark) for its result.
TEST_F(DownloadTest, RedownloadKeepingTheOldCopyFetchesANewOne) {
  const std::string body = RandomBytes(150000, 31);
  RangeServer server(body, {});
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url("/again.bin"), "again.bin", 1);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  DownloadRecord again = Record(id);
  again.Status = kStatusQueued;
  ASSERT_EQ(1, store_.Redownload(id, again, false));
  const int requests = server.Requests();
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(Downloads() + "/again (1).bin", Record(id).FileName);
  EXPECT_EQ(body, ReadFileText(Downloads() + "/again (1).bin"));
  EXPECT_EQ(body, ReadFileText(Downloads() + "/again.bin"));
  EXPECT_LT(requests, server.Requests());
}

TEST_F(DownloadTest, ResumeIntoACutTemporaryFileFetchesWhatWasLost) {
  const std::string body = RandomBytes(3 * 1024 * 1024, 13);
  RangeServerOptions o;
  o.bytesPerSecond = 1024 * 1024;
  RangeServer server(body, o);
  ASSERT_TRUE(service_->Startup());
  uint32_t id = 0;
  const DownloadRecord stopped = StopPartWay(server, "cut.bin", id);
  ASSERT_FALSE(HasFailure());
  // The map still claims its blocks; the data behind them is gone.
  ASSERT_EQ(0, ::truncate(stopped.TempFileName.c_str(), 4096));

  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  const DownloadRecord done = Record(id);
  EXPECT_EQ(body, ReadFileText(done.FileName));
  EXPECT_EQ(body.size(), done.TotalBytesReceived);
}

TEST_F(DownloadTest, ResumeWithoutAUsableMapStartsAgainWithAFreshLayout) {
  const std::string body = RandomBytes(700000, 3);
  RangeServer server(body, {});
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url(), "nomap.bin", 2);
  // As left by a crash before the first checkpoint: names and size known, the
  // file full of junk, no map.
  const std::string temp = Downloads() + "/nomap.bin.zv#";
  MakeFolder(Downloads());
  ASSERT_TRUE(CreateSizedFile(temp, static_cast<uint32_t>(body.size())));
  ASSERT_TRUE(store_.SetFileNames(id, Downloads() + "/nomap.bin", true, temp));
  ASSERT_TRUE(store_.SetSizeInfo(id, static_cast<uint32_t>(body.size()), 0));
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(body, ReadFileText(Downloads() + "/nomap.bin"));
}

TEST_F(DownloadTest, ChangedSizeOnTheServerRestartsTheDownload) {
  const std::string body = RandomBytes(300000, 5);
  RangeServer server(body, {});
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url(), "changed.bin", 1);
  const std::string temp = Downloads() + "/changed.bin.zv#";
  MakeFolder(Downloads());
  ASSERT_TRUE(CreateSizedFile(temp, 123456));
  ASSERT_TRUE(store_.SetFileNames(id, Downloads() + "/changed.bin", true, temp));
  ASSERT_TRUE(store_.SetSizeInfo(id, 123456, 0));
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(body, ReadFileText(Downloads() + "/changed.bin"));
}

TEST_F(DownloadTest, ExistingFileNameGetsANumberedName) {
  const std::string body = RandomBytes(100000, 9);
  RangeServer server(body, {});
  MakeFolder(Downloads());
  ASSERT_TRUE(CreateSizedFile(Downloads() + "/video.flv", 10));
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url("/video.flv"), "video.flv", 1);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(Downloads() + "/video (1).flv", Record(id).FileName);
  EXPECT_EQ(body, ReadFileText(Downloads() + "/video (1).flv"));
  EXPECT_EQ(10u, FileLength(Downloads() + "/video.flv"));
}

TEST_F(DownloadTest, DownloadsOfOneNameAtOnceEachGetAFileOfTheirOwn) {
  // Started together, they choose their names at the same moment: none may
  // write into another's temporary file or lose its file to another's name.
  constexpr int kCount = 6;
  std::vector<std::string> bodies;
  std::vector<std::unique_ptr<RangeServer>> servers;
  for (int i = 0; i < kCount; ++i) {
    bodies.push_back(RandomBytes(200000 + 1000 * i, 40 + i));
    RangeServerOptions o;
    o.bytesPerSecond = 2 * 1024 * 1024;
    servers.push_back(std::make_unique<RangeServer>(bodies.back(), o));
  }
  ASSERT_TRUE(service_->Startup());
  std::vector<uint32_t> ids;
  for (int i = 0; i < kCount; ++i) ids.push_back(AddRecord(servers[i]->Url("/same.bin"), "same.bin", 2));
  for (uint32_t id : ids) ASSERT_TRUE(Start(id));
  std::set<std::string> names;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(kStatusCompleted, WaitEnd(ids[i])) << i;
    const DownloadRecord r = Record(ids[i]);
    names.insert(r.FileName);
    EXPECT_TRUE(bodies[i] == ReadFileText(r.FileName)) << r.FileName << " holds another download's bytes";
    EXPECT_FALSE(FileExists(r.FileName + ".zv#")) << r.FileName;
  }
  std::set<std::string> expected{Downloads() + "/same.bin"};
  for (int n = 1; n < kCount; ++n) expected.insert(Downloads() + "/same (" + std::to_string(n) + ").bin");
  EXPECT_EQ(expected, names);
}

TEST_F(DownloadTest, ServerWithoutRangesIsFetchedOnOneConnection) {
  const std::string body = RandomBytes(500000, 13);
  RangeServerOptions o;
  o.ranges = false;
  RangeServer server(body, o);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url(), "noranges.bin", 4);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(body, ReadFileText(Downloads() + "/noranges.bin"));
  EXPECT_EQ(1, server.Requests());
  EXPECT_EQ(1u, Record(id).SplitDownloadNum);
  EXPECT_EQ(0u, Record(id).ServerSupportResume);
}

TEST_F(DownloadTest, ChunkedBodyIsReadToItsEnd) {
  const std::string body = RandomBytes(250000, 17);
  RangeServerOptions o;
  o.chunked = true;
  RangeServer server(body, o);
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord(server.Url(), "chunked.bin", 4);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusCompleted, WaitEnd(id));
  EXPECT_EQ(body, ReadFileText(Downloads() + "/chunked.bin"));
  EXPECT_EQ(0u, Record(id).CanbeResumed);
  EXPECT_EQ(body.size(), Record(id).Size);
}

TEST_F(DownloadTest, ChunkedBodyCutShortFailsInsteadOfCompleting) {
  const std::string body = RandomBytes(250000, 19);
  // One whole chunk, then the connection ends inside the next.
  FakeTcpServer cut([&](FakeConn& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + body.substr(0, 4096) + "\r\n100\r\nabc");
    c.Close();
  });
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddRecord("http://127.0.0.1:" + std::to_string(cut.Port()) + "/cut.bin", "cut.bin", 1);
  ASSERT_TRUE(Start(id));
  ASSERT_EQ(kStatusFailed, WaitEnd(id));
  EXPECT_EQ(kReasonBodyCut, Record(id).ErrorReason);
  EXPECT_FALSE(FileExists(Downloads() + "/cut.bin"));
}

}  // namespace
}  // namespace zvtest
