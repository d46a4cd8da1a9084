// Records MMS streams and downloads video watch pages through the download
// service, end to end, inside a private network namespace: fake MMS servers
// listen on 127.0.0.1 ports 1755 and 80 for "media.example", and a fake video
// site answers on port 80 for the site's public host name. Prints what failed;
// exits 0 when every check held, 1 when one failed, kNoPrivateNetwork when the
// namespace could not be entered.
//
//   streams_netns_child <scenario> [zvget path]
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "downloadlist/DownloadListStore.h"
#include "engine/DownloadService.h"
#include "engine/DownloadingJob.h"
#include "engine/JobParams.h"
#include "foundation/FileHelpers.h"
#include "foundation/ThreadLib.h"
#include "tests/engine/RangeServer.h"
#include "tests/support/ChildChecks.h"
#include "tests/support/DroppingPort.h"
#include "tests/support/Eventually.h"
#include "tests/support/FakeMmsServer.h"
#include "tests/support/FakeVideoSite.h"
#include "tests/support/FixedPortServer.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

using zvtest::FixedPortServer;
using zvtest::MmsScript;

namespace {

// A recording may take a while on a loaded machine.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 90000) {
  return zvtest::Eventually(done, std::chrono::milliseconds(timeoutMs));
}

bool Final(int32_t status) {
  return status == kStatusCompleted || status == kStatusFailed || status == kStatusStopped;
}

constexpr char kStreamUrl[] = "mms://media.example/live/show.wmv";

// A download list in a fresh folder and a running download service over it.
class Engine {
 public:
  Engine() {
    setenv("HOME", dir_.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_.Path() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_.Path() + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_.Path() + "/run").c_str(), 1);
    MakeFolder(dir_.Path() + "/run");
    CHECK(ThreadLib::Initialize() != 0);
    DownloadListOptions o;
    o.folder = dir_.Path() + "/db";
    o.downloadDir = Downloads();
    o.durable = false;
    CHECK(store_.Open(false, o));
    env_.store = &store_;
    service_ = std::make_unique<CDownloadService>(env_);
    CHECK(service_->Startup());
  }
  ~Engine() {
    service_->Shutdown();
    service_.reset();
    store_.Close();
    ThreadLib::Shutdown();
  }

  std::string Downloads() const { return dir_.Path() + "/dl"; }
  CDownloadService& Service() { return *service_; }

  uint32_t Add(const std::string& url, const std::string& name) {
    DownloadRecord r;
    r.URLorg = r.URL = url;
    r.FileName = Downloads() + "/" + name;
    r.Status = kStatusManual;
    r.SplitDownloadNum = 1;
    uint32_t id = 0;
    CHECK_EQ(store_.Add(r, id), 0);
    return id;
  }

  // Queues the download with short waits; adjust changes the params first.
  void Start(uint32_t id, const std::function<void(JobParams&)>& adjust = nullptr) {
    DownloadRecord r = Record(id);
    auto p = std::make_unique<JobParams>(JobParamsFromRecord(r, 2, 0));
    p->retryDelayMs = 50;
    p->answerTimeout = 10;
    p->readTimeout = 10;
    if (adjust) adjust(*p);
    CHECK(service_->AddDownload(id, 5, std::move(p)));
  }

  DownloadRecord Record(uint32_t id) {
    DownloadRecord r;
    store_.GetDownload(id, r);
    return r;
  }

  // Waits until the service let go of the download and its record is final.
  int32_t WaitEnd(uint32_t id) {
    const bool ended = WaitUntil([&] { return service_->StateOf(id) == CDownloadService::kUnknown && Final(Record(id).Status); });
    CHECK(ended);
    return Record(id).Status;
  }

 private:
  zvtest::TempDir dir_;
  CDownloadListStore store_;
  EngineEnvironment env_;
  std::unique_ptr<CDownloadService> service_;
};

// ---- MMS

// A seekable stream is recorded whole: the ASF header, then every packet
// padded to the packet length, and the download completes. Native MMS is used
// when port 1755 answers; when it refuses, the same address is recorded over
// HTTP on port 80.
void FiniteStream(bool native) {
  MmsScript s;
  s.packets = 9;
  std::unique_ptr<FixedPortServer> mms;
  if (native) mms = std::make_unique<FixedPortServer>(1755, zvtest::NativeMmsServer(s));
  FixedPortServer http(80, zvtest::HttpMmsServer(s));
  Engine e;
  const uint32_t id = e.Add(kStreamUrl, "show.wmv");
  e.Start(id);
  CHECK_EQ(e.WaitEnd(id), kStatusCompleted);
  const DownloadRecord r = e.Record(id);
  const std::string expected = zvtest::MmsRecording(s);
  CHECK(r.FileName == e.Downloads() + "/show.wmv");
  CHECK(zvtest::ReadFileText(r.FileName) == expected);
  CHECK_EQ(zvtest::ReadFileText(r.FileName).size(), expected.size());
  CHECK(!FileExists(r.FileName + ".zv#"));
  CHECK_EQ(r.TotalBytesReceived, static_cast<uint32_t>(expected.size()));
  CHECK_EQ(r.Size, zvtest::MmsStreamLength(s));
  CHECK_EQ(r.IsStreaming, 1u);
  CHECK_EQ(r.CanbeResumed, 1u);
  if (native) {
    CHECK(mms->Connections() >= 1);
    CHECK_EQ(http.Connections(), 0);
  } else {
    // The header request, then the streaming request.
    CHECK_EQ(http.Connections(), 2);
    CHECK(http.Transcript(0).rfind("GET /live/show.wmv HTTP/1.0\r\n", 0) == 0);
  }
}

// A live broadcast is recorded piece by piece until the recording time is up
// (elapsed counts earlier runs too, so one minute ends a few seconds in) or
// until the user stops it; either way the recording is the finished file.
void LiveStream(bool byTime, bool native) {
  MmsScript s;
  s.live = true;
  s.packets = 40;
  std::unique_ptr<FixedPortServer> mms;
  if (native) mms = std::make_unique<FixedPortServer>(1755, zvtest::NativeMmsServer(s));
  FixedPortServer http(80, zvtest::HttpMmsServer(s));
  Engine e;
  const uint32_t id = e.Add(kStreamUrl, "show.wmv");
  const std::string expected = zvtest::MmsRecording(s);
  e.Start(id, [&](JobParams& p) {
    if (!byTime) return;
    p.recordingMinutes = 1;
    p.elapsed = 55;
  });
  if (!byTime) {
    // Live pieces are read 4096 bytes at a time: once all whole pieces have
    // arrived, the user stops, and the piece still being read is kept too.
    CHECK(WaitUntil([&] {
      auto job = e.Service().FindJob(id);
      return job && job->BytesReceived() == expected.size() / 4096 * 4096;
    }));
    CHECK(e.Service().StopDownloadingJob(id));
  }
  CHECK_EQ(e.WaitEnd(id), kStatusCompleted);
  const DownloadRecord r = e.Record(id);
  CHECK(zvtest::ReadFileText(r.FileName) == expected);
  CHECK_EQ(zvtest::ReadFileText(r.FileName).size(), expected.size());
  CHECK_EQ(r.TotalBytesReceived, static_cast<uint32_t>(expected.size()));
  CHECK_EQ(r.CanbeResumed, 0u);
  CHECK_EQ(r.IsStreaming, 1u);
  if (byTime) {
    CHECK(r.Elapsed >= 60);
    CHECK_EQ(r.ExpectedRecordingMinutes, 1u);
  }
}

// A seekable stream whose server goes away after a few packets fails, and the
// partial recording is not handed over as a finished file.
void DroppedStream(bool native) {
  MmsScript s;
  s.packets = 12;
  s.dropAfter = 5;
  s.endOfStream = false;
  std::unique_ptr<FixedPortServer> mms;
  if (native) mms = std::make_unique<FixedPortServer>(1755, zvtest::NativeMmsServer(s));
  FixedPortServer http(80, zvtest::HttpMmsServer(s));
  Engine e;
  const uint32_t id = e.Add(kStreamUrl, "show.wmv");
  e.Start(id);
  CHECK_EQ(e.WaitEnd(id), kStatusFailed);
  const DownloadRecord r = e.Record(id);
  CHECK_EQ(r.ErrorReason, kReasonBodyCut);
  CHECK(!FileExists(e.Downloads() + "/show.wmv"));
}

// A seekable stream stopped by the user before its end cannot be continued
// later: it fails, saying it was stopped, and leaves no finished file.
void StoppedSeekable() {
  MmsScript s;
  s.packets = 12;
  s.dropAfter = 5;
  s.endOfStream = false;
  s.holdAfterDrop = true;
  FixedPortServer mms(1755, zvtest::NativeMmsServer(s));
  Engine e;
  const uint32_t id = e.Add(kStreamUrl, "show.wmv");
  e.Start(id);
  CHECK(WaitUntil([&] { return e.Record(id).Status == kStatusDownloading; }));
  CHECK(e.Service().StopDownloadingJob(id));
  CHECK_EQ(e.WaitEnd(id), kStatusFailed);
  CHECK_EQ(e.Record(id).ErrorReason, kReasonStreamStopped);
  CHECK(!FileExists(e.Downloads() + "/show.wmv"));
}

// Records from a native server of script s that stops after `packets`
// packets: the download completes with the header as it stands and the first
// packets. The record, for further checks.
DownloadRecord RecordCutStream(const MmsScript& s, uint32_t packets) {
  FixedPortServer mms(1755, zvtest::NativeMmsServer(s));
  Engine e;
  const uint32_t id = e.Add(kStreamUrl, "show.wmv");
  e.Start(id);
  CHECK_EQ(e.WaitEnd(id), kStatusCompleted);
  MmsScript sent = s;
  sent.packets = packets;
  const std::string expected =
      zvtest::MmsAsfHeader(s) + zvtest::MmsRecording(sent).substr(zvtest::MmsAsfHeader(sent).size());
  const DownloadRecord r = e.Record(id);
  CHECK(zvtest::ReadFileText(r.FileName) == expected);
  CHECK_EQ(r.TotalBytesReceived, static_cast<uint32_t>(expected.size()));
  return r;
}

// A seekable stream whose server announces its end before the length its
// header gave is complete with what was sent.
void EndedEarly() {
  MmsScript s;
  s.packets = 12;
  s.dropAfter = 5;
  // The header as sent still names 12 packets; the packets are the first five.
  const DownloadRecord r = RecordCutStream(s, 5);
  CHECK(!FileExists(r.FileName + ".zv#"));
}

// A live broadcast that breaks off is kept as recorded so far: a recording
// without resume has no other end.
void DroppedLive() {
  MmsScript s;
  s.live = true;
  s.packets = 30;
  s.dropAfter = 20;
  const DownloadRecord r = RecordCutStream(s, 20);
  CHECK_EQ(r.ErrorReason, 0u);  // no recording time was asked for: nothing ended early
}

// Port 1755 drops packets, or accepts and stays silent, with the full answer
// time of 120 s: the broadcast still comes over HTTP within seconds, and the
// recording time counts from its first bytes, not from the start of the
// connecting (earlier runs count: 55 s of the minute are recorded already,
// so 5 s are left to record).
void NativeUnreachableLive() {
  MmsScript s;
  s.live = true;
  s.packets = 40;
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<zvtest::DroppingPort> dropping;
    std::unique_ptr<FixedPortServer> silent;
    if (round == 0) {
      dropping = std::make_unique<zvtest::DroppingPort>(1755);
      CHECK(dropping->Ready());
    } else {
      silent = std::make_unique<FixedPortServer>(1755, [](zvtest::FakeConn& c) { c.WaitPeerClose(); });
    }
    FixedPortServer http(80, zvtest::HttpMmsServer(s));
    Engine e;
    const uint32_t id = e.Add(kStreamUrl, "show.asf");
    const auto start = std::chrono::steady_clock::now();
    e.Start(id, [](JobParams& p) {
      p.answerTimeout = 120;
      p.recordingMinutes = 1;
      p.elapsed = 55;
    });
    // The streaming request is the second of the HTTP transport.
    CHECK(WaitUntil([&] { return http.Connections() >= 2; }));
    const auto streaming = std::chrono::steady_clock::now();
    CHECK_EQ(e.WaitEnd(id), kStatusCompleted);
    const auto end = std::chrono::steady_clock::now();
    // Generous against a loaded machine: without the bound it takes 120 s or more.
    CHECK(streaming - start < std::chrono::seconds(60));
    CHECK(end - streaming >= std::chrono::seconds(5));
    const DownloadRecord r = e.Record(id);
    CHECK(r.Elapsed >= 60);
    CHECK_EQ(r.ErrorReason, 0u);
    CHECK(zvtest::ReadFileText(r.FileName) == zvtest::MmsRecording(s));
  }
}

// A stream that cannot be had fails with its own reason, as an HTTP download
// does: not found, cannot connect (after the retries), unknown host, no stream.
void FailureReasons() {
  struct Case {
    const char* what;
    const char* url;
    bool http;
    MmsScript script;
    uint32_t reason;
  };
  MmsScript notFound;
  notFound.httpStatus = 404;
  MmsScript empty;
  empty.emptyAnswer = true;
  const Case cases[] = {
      {"404", kStreamUrl, true, notFound, kReasonNotFound},
      {"refused", kStreamUrl, false, MmsScript(), kReasonRetriesConnect},
      {"unknown host", "mms://nowhere.invalid/live/show.wmv", true, MmsScript(), kReasonUnknownHost},
      {"empty answer", kStreamUrl, true, empty, kReasonNoStream},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FixedPortServer> http;
    if (c.http) http = std::make_unique<FixedPortServer>(80, zvtest::HttpMmsServer(c.script));
    Engine e;
    const uint32_t id = e.Add(c.url, "show.wmv");
    e.Start(id);
    CHECK_EQ(e.WaitEnd(id), kStatusFailed);
    const DownloadRecord r = e.Record(id);
    if (r.ErrorReason != c.reason) std::printf("%s: reason %u\n", c.what, r.ErrorReason);
    CHECK_EQ(r.ErrorReason, c.reason);
    CHECK(!FileExists(e.Downloads() + "/show.wmv"));
  }
}

// ---- video watch pages

const std::string kTitle = "Tom: &amp;quot;Best&amp;quot; Of";
const std::string kTitleName = "Tom___Best__Of";

struct VideoCase {
  std::vector<int> formats;  // the page's stream list, in this order
  int picked;                // the format that must be downloaded
  std::string name;          // the file name the download must end with
};

// The watch address leads to the page analysis on the site's public host; the
// download then fetches the stream the format preference picks, under the
// name made from the page's title and that format.
void WatchPage(const VideoCase& c) {
  std::vector<std::unique_ptr<zvtest::RangeServer>> streams;
  std::string list;
  for (int f : c.formats) {
    streams.push_back(std::make_unique<zvtest::RangeServer>(std::string(70000 + f, static_cast<char>('a' + f % 26)),
                                                           zvtest::RangeServerOptions()));
    if (!list.empty()) list += ",";
    list += std::to_string(f) + "|" + streams.back()->Url("/videoplayback?itag=" + std::to_string(f) + "&begin=0");
  }
  FixedPortServer site(80, zvtest::ServeWatchPage(zvtest::WatchPage(kTitle, list), zvtest::PageAnswer::WithLength));
  Engine e;
  const uint32_t id = e.Add("http://www.youtube.com/watch#!v=abc", "watch");
  e.Start(id);
  CHECK_EQ(e.WaitEnd(id), kStatusCompleted);
  const DownloadRecord r = e.Record(id);
  CHECK(r.FileName == e.Downloads() + "/" + c.name);
  if (r.FileName != e.Downloads() + "/" + c.name) std::printf("file name: %s\n", r.FileName.c_str());
  CHECK(site.Transcript(0).rfind("GET /watch?v=abc HTTP/1.1\n", 0) == 0);
  // The first item of the picked format is fetched, no other.
  const size_t first = static_cast<size_t>(std::find(c.formats.begin(), c.formats.end(), c.picked) - c.formats.begin());
  for (size_t i = 0; i < c.formats.size(); ++i) {
    if (i == first) {
      CHECK(zvtest::ReadFileText(r.FileName) == std::string(70000 + c.picked, static_cast<char>('a' + c.picked % 26)));
      CHECK(streams[i]->Requests() >= 1);
      // The analysis took the "begin" parameter off the stream's address.
      CHECK(streams[i]->Transcript(0).rfind("GET /videoplayback?itag=" + std::to_string(c.picked) + " HTTP/1.1", 0) == 0);
    } else {
      CHECK_EQ(streams[i]->Requests(), 0);
    }
  }
}

void WatchPages() {
  const std::vector<VideoCase> cases = {
      {{34, 18, 22}, 22, "[YOUTUBE-HD]-" + kTitleName + ".mp4"},
      {{5, 34, 35}, 35, "[YOUTUBE-HQ]-" + kTitleName + ".flv"},
      {{18, 18}, 18, "[YOUTUBE-HQ]-" + kTitleName + ".mp4"},
      {{43, 37}, 37, "[YOUTUBE-FULL-HD]-" + kTitleName + ".mp4"},
  };
  for (const VideoCase& c : cases) WatchPage(c);
}

// A stop while the watch page is being analysed (the site holds the answer
// back) ends the download at once, not when the analysis gives up a minute
// later; so does the service's shutdown.
void WatchPageStop() {
  FixedPortServer site(80, zvtest::ServeWatchPage(zvtest::WatchPage(kTitle, "22|http://127.0.0.1:9/x"),
                                                  zvtest::PageAnswer::Silent));
  auto siteHasRequest = [&] { return site.Transcript(site.Connections() - 1).find("\n\n") != std::string::npos; };
  {
    Engine e;
    const uint32_t id = e.Add("http://www.youtube.com/watch?v=abc", "watch");
    e.Start(id);
    CHECK(WaitUntil(siteHasRequest, 30000));
    const auto start = std::chrono::steady_clock::now();
    CHECK(e.Service().StopDownloadingJob(id));
    CHECK(WaitUntil([&] { return e.Service().StateOf(id) == CDownloadService::kUnknown; }, 30000));
    CHECK(std::chrono::steady_clock::now() - start < std::chrono::seconds(30));
    CHECK_EQ(e.Record(id).Status, kStatusStopped);

    const uint32_t next = e.Add("http://www.youtube.com/watch?v=def", "watch2");
    e.Start(next);
    CHECK(WaitUntil([&] { return site.Connections() == 2 && siteHasRequest(); }, 30000));
    const auto down = std::chrono::steady_clock::now();
    e.Service().Shutdown();
    CHECK(std::chrono::steady_clock::now() - down < std::chrono::seconds(30));
    CHECK_EQ(e.Record(next).Status, kStatusStopped);
  }
}

// A watch-page download stopped half way resumes into the same file: the
// page is analysed again and only the missing part of the video is fetched.
void WatchPageResume() {
  const std::string body = zvtest::RandomBytes(3 * 1024 * 1024, 5);
  zvtest::RangeServerOptions slow;
  slow.bytesPerSecond = 512 * 1024;
  zvtest::RangeServer video(body, slow);
  const std::string list = "22|" + video.Url("/hd");
  FixedPortServer site(80, zvtest::ServeWatchPage(zvtest::WatchPage(kTitle, list), zvtest::PageAnswer::WithLength));
  Engine e;
  const uint32_t id = e.Add("http://www.youtube.com/watch?v=abc", "watch");
  e.Start(id);
  CHECK(WaitUntil([&] { return e.Record(id).TotalBytesReceived >= 512 * 1024; }));
  CHECK(e.Service().StopDownloadingJob(id));
  CHECK_EQ(e.WaitEnd(id), kStatusStopped);
  const DownloadRecord stopped = e.Record(id);
  const std::string name = e.Downloads() + "/[YOUTUBE-HD]-" + kTitleName + ".mp4";
  CHECK(stopped.FileName == name);
  CHECK(FileExists(name + ".zv#"));
  const uint64_t firstRun = video.BytesServed();

  e.Start(id);
  CHECK_EQ(e.WaitEnd(id), kStatusCompleted);
  CHECK(e.Record(id).FileName == name);
  CHECK(zvtest::ReadFileText(name) == body);
  CHECK(video.BytesServed() - firstRun < body.size() - stopped.TotalBytesReceived / 2);
  CHECK_EQ(site.Connections(), 2);
}

// zvget, as a user runs it, with a watch address.
void WatchPageZvget(const std::string& zvget) {
  zvtest::RangeServer hd(std::string(123456, 'h'), {});
  zvtest::RangeServer low(std::string(5000, 'l'), {});
  const std::string list = "34|" + low.Url("/low") + ",22|" + hd.Url("/hd");
  FixedPortServer site(80, zvtest::ServeWatchPage(zvtest::WatchPage(kTitle, list), zvtest::PageAnswer::Chunked));
  zvtest::TempDir home;
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.Path() + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.Path() + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home.Path() + "/run").c_str(), 1);
  MakeFolder(home.Path() + "/run");
  const std::string out = home.Path() + "/out";
  const zvtest::ProgramResult r = zvtest::RunProgram({zvget, "-d", out, "http://www.youtube.com/watch?v=abc"});
  CHECK_EQ(r.exitCode, 0);
  const std::string file = out + "/[YOUTUBE-HD]-" + kTitleName + ".mp4";
  CHECK(r.out.find("done: " + file) != std::string::npos);
  if (r.exitCode != 0) std::printf("zvget said:\n%s%s", r.out.c_str(), r.err.c_str());
  CHECK(zvtest::ReadFileText(file) == std::string(123456, 'h'));
  CHECK_EQ(low.Requests(), 0);
}

// A home of zvget's own (settings, list, run-time folder) for this process
// and the programs it starts.
void UseFreshHome(const zvtest::TempDir& home) {
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.Path() + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.Path() + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home.Path() + "/run").c_str(), 1);
  MakeFolder(home.Path() + "/run");
}

bool Says(const zvtest::ProgramResult& r, const std::string& text) {
  if (r.out.find(text) != std::string::npos) return true;
  std::printf("expected \"%s\"; zvget said:\n%s%s", text.c_str(), r.out.c_str(), r.err.c_str());
  return false;
}

// zvget as a user meets the recordings: a broadcast its server ends before the
// recording time is kept and said to have ended early; a live address can be
// recorded again (a new entry, a numbered name, or the name given with -o);
// an address without a path gets the host's name as an ASF file; failures
// say why.
void RecordingsZvget(const std::string& zvget) {
  zvtest::TempDir home;
  UseFreshHome(home);
  const std::string out = home.Path() + "/out";
  const char kLive[] = "mms://media.example/live/now.asf";
  MmsScript cut;
  cut.live = true;
  cut.packets = 30;
  cut.dropAfter = 20;
  MmsScript sent = cut;
  sent.packets = 20;
  const std::string recording =
      zvtest::MmsAsfHeader(cut) + zvtest::MmsRecording(sent).substr(zvtest::MmsAsfHeader(sent).size());
  {
    FixedPortServer mms(1755, zvtest::NativeMmsServer(cut));
    zvtest::ProgramResult r = zvtest::RunProgram({zvget, "-t", "1", "-d", out, kLive});
    CHECK_EQ(r.exitCode, 0);
    CHECK(Says(r, "done: " + out + "/now.asf ("));
    CHECK(Says(r, "the broadcast ended early, after 0:00:0"));
    CHECK(Says(r, "of the 1 minutes asked)"));
    CHECK(zvtest::ReadFileText(out + "/now.asf") == recording);

    r = zvtest::RunProgram({zvget, "-d", out, kLive});
    CHECK_EQ(r.exitCode, 0);
    CHECK(Says(r, "done: " + out + "/now (1).asf ("));
    CHECK(r.out.find("already downloaded") == std::string::npos);
    CHECK(r.out.find("ended early") == std::string::npos);  // no recording time asked
    CHECK(zvtest::ReadFileText(out + "/now (1).asf") == recording);

    r = zvtest::RunProgram({zvget, "-d", out, "-o", "another.asf", kLive});
    CHECK_EQ(r.exitCode, 0);
    CHECK(Says(r, "done: " + out + "/another.asf ("));
    CHECK(zvtest::ReadFileText(out + "/another.asf") == recording);
    CHECK(zvtest::ReadFileText(out + "/now.asf") == recording);
  }
  {
    MmsScript s;
    s.packets = 3;
    FixedPortServer mms(1755, zvtest::NativeMmsServer(s));
    const zvtest::ProgramResult r = zvtest::RunProgram({zvget, "-d", out, "mms://media.example/"});
    CHECK_EQ(r.exitCode, 0);
    CHECK(Says(r, "done: " + out + "/media.example.asf ("));
    CHECK(zvtest::ReadFileText(out + "/media.example.asf") == zvtest::MmsRecording(s));
    CHECK(!FileExists(out + "/index.html"));
  }
  {
    MmsScript notFound;
    notFound.httpStatus = 404;
    FixedPortServer http(80, zvtest::HttpMmsServer(notFound));
    zvtest::ProgramResult r = zvtest::RunProgram({zvget, "-d", out, "mms://media.example/gone.wmv"});
    CHECK_EQ(r.exitCode, 1);
    CHECK(Says(r, "failed: mms://media.example/gone.wmv: not found"));
    r = zvtest::RunProgram({zvget, "-d", out, "mms://nowhere.invalid/x.wmv"});
    CHECK_EQ(r.exitCode, 1);
    CHECK(Says(r, "failed: mms://nowhere.invalid/x.wmv: the server's host name is unknown"));
  }
}

// zvget records MMS streams: a seekable one to its end, a live broadcast
// until Ctrl-C, which keeps what was recorded.
void StreamsZvget(const std::string& zvget) {
  zvtest::TempDir home;
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.Path() + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.Path() + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home.Path() + "/run").c_str(), 1);
  MakeFolder(home.Path() + "/run");
  {
    MmsScript s;
    s.packets = 7;
    FixedPortServer mms(1755, zvtest::NativeMmsServer(s));
    const std::string out = home.Path() + "/seekable";
    const zvtest::ProgramResult r = zvtest::RunProgram({zvget, "-n", "4", "-d", out, kStreamUrl});
    CHECK_EQ(r.exitCode, 0);
    if (r.exitCode != 0) std::printf("zvget said:\n%s%s", r.out.c_str(), r.err.c_str());
    CHECK(r.out.find("done: " + out + "/show.wmv") != std::string::npos);
    CHECK(zvtest::ReadFileText(out + "/show.wmv") == zvtest::MmsRecording(s));
  }
  {
    MmsScript s;
    s.live = true;
    s.packets = 40;
    FixedPortServer mms(1755, zvtest::NativeMmsServer(s));
    const std::string out = home.Path() + "/live";
    const pid_t pid = zvtest::StartProgram({zvget, "-d", out, "mms://media.example/live/now.asf"});
    CHECK(pid > 0);
    const std::string expected = zvtest::MmsRecording(s);
    CHECK(WaitUntil([&] { return FileLength(out + "/now.asf.zv#") >= expected.size() / 4096 * 4096; }, 30000));
    kill(pid, SIGINT);
    CHECK_EQ(zvtest::WaitProgram(pid), 130);
    CHECK(zvtest::ReadFileText(out + "/now.asf") == expected);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: streams_netns_child <scenario> [zvget path]\n");
    return 2;
  }
  std::string error;
  if (!zvtest::EnterPrivateNetwork({"media.example", "www.youtube.com"}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return zvtest::kNoPrivateNetwork;
  }
  const std::string scenario = argv[1];
  if (scenario == "native") FiniteStream(true);
  else if (scenario == "http_fallback") FiniteStream(false);
  else if (scenario == "live_time_limit") LiveStream(true, true);
  else if (scenario == "live_user_stop") LiveStream(false, true);
  else if (scenario == "live_http_user_stop") LiveStream(false, false);
  else if (scenario == "dropped") {
    DroppedStream(true);
    DroppedStream(false);
  } else if (scenario == "ended_early") EndedEarly();
  else if (scenario == "stopped_seekable") StoppedSeekable();
  else if (scenario == "dropped_live") DroppedLive();
  else if (scenario == "watch_page") WatchPages();
  else if (scenario == "watch_page_stop") WatchPageStop();
  else if (scenario == "watch_page_resume") WatchPageResume();
  else if (scenario == "watch_page_zvget" && argc == 3) WatchPageZvget(argv[2]);
  else if (scenario == "streams_zvget" && argc == 3) StreamsZvget(argv[2]);
  else if (scenario == "recordings_zvget" && argc == 3) RecordingsZvget(argv[2]);
  else if (scenario == "native_unreachable_live") NativeUnreachableLive();
  else if (scenario == "failure_reasons") FailureReasons();
  else {
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  return zvtest::ChildResult(scenario);
}
