// Files of 4 GiB and more, from nginx and vsftpd on loopback: a sparse 5 GiB
// file with marks scattered over it (some just around the 4 GiB mark). To keep
// the disk work down, each download starts as a stopped download that already
// holds the first 4 GiB (a sparse copy of them and a progress map saying so);
// it then runs with several connections, is stopped past 4 GiB, resumed and
// finished, and must end byte for byte equal to the source.
//
// Also: a disk that cannot hold the file fails before any byte is fetched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "downloadlist/ListService.h"
#include "engine/DownloadingJob.h"
#include "foundation/DisplayText.h"
#include "recordstore/NameValueList.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/RealServers.h"

namespace zvtest {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kSize = 5 * kGiB + 4321;  // not a whole number of blocks
constexpr uint64_t kHave = 4 * kGiB;         // what the prepared download holds

// Where the marks go, and how long each is.
struct Mark {
  uint64_t at;
  uint32_t length;
};
const std::vector<Mark>& Marks() {
  static const std::vector<Mark> marks = {
      {0, 70000},           {2 * kGiB + 3, 5000},      {kHave - 40000, 40000}, {kHave, 9000},
      {kHave + 65536 * 3 + 17, 100000}, {kHave + 300 * 1000 * 1000, 65536}, {kSize - 50000, 50000}};
  return marks;
}

std::string MarkBytes(const Mark& m) { return RandomBytes(m.length, static_cast<uint32_t>(m.at % 1000003)); }

// A sparse file of size bytes with the marks that lie below limit.
bool WriteSparse(const std::string& path, uint64_t size, uint64_t limit) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (const Mark& m : Marks()) {
    if (m.at + m.length > limit) continue;
    const std::string bytes = MarkBytes(m);
    ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(m.at)) ==
                   static_cast<ssize_t>(bytes.size());
  }
  return ::close(fd) == 0 && ok;
}

// Both files read to their ends and compared; the first difference, or "".
std::string Differ(const std::string& a, const std::string& b) {
  const int fa = ::open(a.c_str(), O_RDONLY), fb = ::open(b.c_str(), O_RDONLY);
  std::string why;
  if (fa < 0 || fb < 0) why = "cannot open";
  std::vector<char> ba(8 << 20), bb(8 << 20);
  uint64_t at = 0;
  while (why.empty()) {
    const ssize_t na = ::read(fa, ba.data(), ba.size()), nb = ::read(fb, bb.data(), bb.size());
    if (na != nb) why = "lengths differ near " + std::to_string(at);
    else if (na < 0) why = "read error";
    else if (na == 0) break;
    else if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) why = "bytes differ near " + std::to_string(at);
    at += static_cast<uint64_t>(na > 0 ? na : 0);
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return why;
}

// The progress map of a download whose first `have` bytes are done, as the
// allocator writes it (64 KiB blocks of 4096-byte cells).
std::vector<uint8_t> MapOfPrefix(uint64_t have) {
  NameValueList l;
  l.SetNumber("BlockSize", 65536);
  l.SetNumber("CellSize", 4096);
  l.SetNumber("Mode", 0);
  const uint32_t items[2] = {0, static_cast<uint32_t>(have / 4096)};
  uint8_t bytes[8];
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) bytes[4 * k + i] = static_cast<uint8_t>(items[k] >> (8 * i));
  l.Set("Data", bytes, 8);
  return l.Serialize();
}

class LargeFileTest : public EngineFixture {
 protected:
  void TearDown() override {
    EngineFixture::TearDown();
    for (const std::string& p : cleanup_) ::unlink(p.c_str());
  }

  // A stopped download of url that holds the first kHave bytes.
  uint32_t AddPrepared(const std::string& url, const std::string& name, uint32_t split) {
    MakeFolder(Downloads());
    const std::string file = Downloads() + "/" + name;
    cleanup_.push_back(file);
    cleanup_.push_back(file + ".zv#");
    EXPECT_TRUE(WriteSparse(file + ".zv#", kSize, kHave));
    DownloadRecord r;
    r.URLorg = r.URL = url;
    r.FileName = file;
    r.Status = kStatusManual;
    r.SplitDownloadNum = split;
    uint32_t id = 0;
    EXPECT_EQ(0, store_.Add(r, id));
    // The record as a run that stopped there leaves it.
    EXPECT_EQ(1, store_.SetFileNames(id, file, true, file + ".zv#"));
    EXPECT_EQ(1, store_.Queue(id));
    EXPECT_EQ(1, store_.MarkConnecting(id));
    EXPECT_EQ(1, store_.MarkReceiving(id));
    EXPECT_EQ(1, store_.SetSizeInfo(id, kSize, 0));
    DownloadProgress p;
    p.bytesReceived = kHave;
    EXPECT_EQ(1, store_.Stop(id, MapOfPrefix(kHave), p));
    return id;
  }

  // Runs the download, stops it once it is past the 4 GiB mark by more than
  // 200 MB, checks what the stop left, resumes it to its end and compares.
  void StopResumeAndCompare(uint32_t id, const std::string& source) {
    const DownloadRecord before = Record(id);
    ASSERT_EQ(kSize, before.Size);
    ASSERT_EQ(kHave, before.TotalBytesReceived);
    ASSERT_TRUE(Start(id));
    uint32_t mostConnections = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          mostConnections = std::max(mostConnections, service_->GetConnectionCount(id));
          return Record(id).TotalBytesReceived > kHave + 200 * 1000 * 1000 || Finished(Record(id).Status);
        },
        120000));
    service_->StopDownloadingJob(id);
    ASSERT_EQ(kStatusStopped, WaitEnd(id)) << Record(id).ErrorReason;
    EXPECT_GT(mostConnections, 1u);
    const uint64_t stoppedAt = Record(id).TotalBytesReceived;
    EXPECT_GT(stoppedAt, kHave);
    EXPECT_LT(stoppedAt, kSize);

    // The record holds its sizes beyond 32 bits across a restart of the list.
    store_.Close();
    DownloadListOptions o;
    o.folder = dir_.Path() + "/db";
    o.downloadDir = Downloads();
    o.durable = false;
    ASSERT_TRUE(store_.Open(false, o));
    const DownloadRecord again = Record(id);
    EXPECT_EQ(kSize, again.Size);
    EXPECT_EQ(stoppedAt, again.TotalBytesReceived);
    EXPECT_EQ(SizeText(kSize), CellTextOf(again, kColSize));
    EXPECT_EQ("5.00 GB", CellTextOf(again, kColSize));

    ASSERT_TRUE(Start(id));
    ASSERT_EQ(kStatusCompleted, WaitEnd(id, 240000)) << Record(id).ErrorReason;
    const DownloadRecord done = Record(id);
    EXPECT_EQ(kSize, done.Size);
    EXPECT_EQ(kSize, done.TotalBytesReceived);
    EXPECT_EQ(kSize, FileLength(done.FileName));
    EXPECT_EQ("", Differ(source, done.FileName));
  }

  std::vector<std::string> cleanup_;
};

TEST_F(LargeFileTest, FiveGiBFromNginxWithFourConnections) {
  std::string why;
  // Held to 8 MB/s per request (nginx sends each request's first second at
  // once): the last GiB must take longer than the first progress report, or
  // the download ends before the test stops it.
  NginxServer::Options o;
  o.extraLocations = "    location /big/ { limit_rate 8m; }\n";
  auto nginx = NginxServer::Start(why, o);
  ZV_REQUIRE_SERVER(nginx, why);
  const std::string source = nginx->WriteFile("big/five.iso", "");
  cleanup_.push_back(source);
  ASSERT_TRUE(WriteSparse(source, kSize, kSize));
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddPrepared(nginx->Url("/big/five.iso"), "five.iso", 4);
  StopResumeAndCompare(id, source);
}

TEST_F(LargeFileTest, FiveGiBFromVsftpdWithFourConnections) {
  std::string why;
  // Held to 32 MB/s per transfer: unheld, the last GiB of a sparse file came
  // in under a second, before the first progress report could stop it.
  FtpServer::Options o;
  o.maxRate = 32 * 1000 * 1000;
  auto ftp = FtpServer::Start(why, o);
  ZV_REQUIRE_SERVER(ftp, why);
  const std::string source = ftp->WriteFile("big/five.iso", "");
  cleanup_.push_back(source);
  ASSERT_TRUE(WriteSparse(source, kSize, kSize));
  ASSERT_TRUE(service_->Startup());
  const uint32_t id = AddPrepared(ftp->Url("/big/five.iso"), "five.iso", 4);
  StopResumeAndCompare(id, source);
}

TEST_F(LargeFileTest, DiskThatCannotHoldTheFileFailsBeforeAnyByte) {
  const std::string body = RandomBytes(3 * 1024 * 1024 + 5, 7);
  RangeServer server(body, RangeServerOptions());
  struct Case {
    const char* name;
    uint64_t free;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"one byte short", body.size() - 1, kStatusFailed},
      {"just enough", body.size(), kStatusCompleted},
  };
  std::string asked;
  uint64_t free = 0;
  env_.freeSpace = [&](const std::string& path, uint64_t* bytes) {
    asked = path;
    *bytes = free;
    return 1;
  };
  service_ = std::make_unique<CDownloadService>(env_);
  ASSERT_TRUE(service_->Startup());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    free = c.free;
    asked.clear();
    const std::string name = "f" + std::to_string(n++) + ".bin";
    const uint32_t id = AddRecord(server.Url("/" + name), name, 4);
    ASSERT_TRUE(Start(id));
    ASSERT_EQ(c.status, WaitEnd(id));
    EXPECT_EQ(Downloads(), asked);
    if (c.status == kStatusFailed) {
      EXPECT_EQ(uint32_t{kReasonNoDiskSpace}, Record(id).ErrorReason);
      // Nothing was written, not even an empty temporary file.
      EXPECT_FALSE(FileExists(Downloads() + "/" + name));
      EXPECT_FALSE(FileExists(Downloads() + "/" + name + ".zv#"));
    } else {
      EXPECT_TRUE(body == ReadFileText(Downloads() + "/" + name)) << "bytes differ";
    }
  }
}

}  // namespace
}  // namespace zvtest
