// Runs one CMMS scenario inside a private network namespace, where fake MMS
// servers listen on 127.0.0.1 ports 1755 and 80 and "media.example" leads
// there. Prints what it checked; exits 0 when every check held, 1 when one
// failed, kNoPrivateNetwork when the namespace could not be entered.
//
//   mms_netns_child <scenario>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "protocols/Mms.h"
#include "tests/support/ChildChecks.h"
#include "tests/support/DroppingPort.h"
#include "tests/support/FakeMmsServer.h"
#include "tests/support/FixedPortServer.h"
#include "tests/support/PrivateNetwork.h"

using protocols::CMMS;
using zvtest::FixedPortServer;
using zvtest::MmsScript;

namespace {

constexpr char kUrl[] = "  mms://media.example/clips/clip.wmv ";

struct Opened {
  int64_t length = -99;
  uint32_t canBeResumed = 9;
  uint32_t serverSupportsResume = 9;
};

Opened OpenMms(CMMS& mms, int timeoutSec = 30, const std::string& url = kUrl) {
  Opened o;
  std::string location, fileName;
  uint64_t contentLength = 0;
  o.length = mms.Open(o.canBeResumed, o.serverSupportsResume, protocols::ProxySettings(), url, 0, 0, "", "",
                      timeoutSec, location, fileName, contentLength, "", "");
  return o;
}

// Reads until Read returns 0 (the end, or an error).
std::string ReadAll(CMMS& mms, uint32_t piece = 1000) {
  std::string out;
  std::string buf(piece, '\0');
  for (;;) {
    uint32_t n = mms.Read(buf.data(), piece, 30);
    out.append(buf.data(), n);
    if (n < piece) break;
  }
  return out;
}

// A seekable stream over native MMS: recorded on port 1755, header first,
// packets padded, the end announced by the server.
void Native() {
  MmsScript s;
  FixedPortServer native(1755, zvtest::NativeMmsServer(s));
  CHECK(native.Listening());
  CMMS mms;
  Opened o = OpenMms(mms);
  CHECK_EQ(o.length, static_cast<int64_t>(zvtest::MmsStreamLength(s)));
  CHECK_EQ(o.canBeResumed, 1u);
  CHECK_EQ(o.serverSupportsResume, 0u);
  CHECK_EQ(mms.IsNative(), 1);
  CHECK_EQ(mms.HeaderLength(), 0u);
  CHECK_EQ(mms.PacketSize(), 0u);

  const std::string expected = zvtest::MmsRecording(s);
  const std::string header = zvtest::MmsAsfHeader(s);
  std::string got(header.size(), '\0');
  CHECK_EQ(mms.Read(got.data(), static_cast<uint32_t>(got.size()), 30), static_cast<uint32_t>(header.size()));
  CHECK(got == header);
  // Still delivering packets: no end yet.
  std::string first(s.packetSize, '\0');
  CHECK_EQ(mms.Read(first.data(), s.packetSize, 30), s.packetSize);
  CHECK(!mms.IsEndOfStream());
  got += first;
  got += ReadAll(mms);
  CHECK_EQ(got.size(), expected.size());
  CHECK(got == expected);
  CHECK(mms.IsEndOfStream());
  CHECK_EQ(mms.GetType(), 2);
  CHECK_EQ(mms.IsBroken(), 0);
}

// Every packet read but no end announced: the stream has not ended.
void NativeNoEnd() {
  MmsScript s;
  s.endOfStream = false;
  FixedPortServer native(1755, zvtest::NativeMmsServer(s));
  CMMS mms;
  CHECK_EQ(OpenMms(mms).length, static_cast<int64_t>(zvtest::MmsStreamLength(s)));
  const std::string expected = zvtest::MmsRecording(s);
  std::string got(expected.size(), '\0');
  CHECK_EQ(mms.Read(got.data(), static_cast<uint32_t>(got.size()), 30), static_cast<uint32_t>(got.size()));
  CHECK(got == expected);
  CHECK(!mms.IsEndOfStream());
}

// Opens the live broadcast of script s over the transport the servers offer
// (native: 1 or 0), reads what was sent (waiting at most firstWaitSec
// seconds, 0 none), then a read with no limit that only an Abort from
// another thread ends.
void RecordLiveUntilAbort(const MmsScript& s, int native, int firstWaitSec) {
  CMMS mms;
  Opened o = OpenMms(mms);
  CHECK(o.length > 0);
  CHECK_EQ(o.canBeResumed, 0u);
  CHECK_EQ(mms.IsNative(), native);
  const std::string expected = zvtest::MmsRecording(s);
  std::string got(expected.size(), '\0');
  CHECK_EQ(mms.Read(got.data(), static_cast<uint32_t>(got.size()), firstWaitSec),
           static_cast<uint32_t>(expected.size()));
  CHECK(got == expected);

  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    mms.Abort();
  });
  const auto start = std::chrono::steady_clock::now();
  std::string more(4096, '\0');
  CHECK_EQ(mms.Read(more.data(), 4096, 0), 0u);
  stopper.join();
  if (native) {
    CHECK(std::chrono::steady_clock::now() - start < std::chrono::seconds(60));
    CHECK(!mms.IsEndOfStream());
  }
}

// A live broadcast over native MMS: nothing to resume; the stream goes on
// until Abort, which breaks the blocked read from another thread.
void NativeLive() {
  MmsScript s;
  s.live = true;
  FixedPortServer native(1755, zvtest::NativeMmsServer(s));
  RecordLiveUntilAbort(s, 1, 0);
}

// Nobody on 1755: the same address is fetched over HTTP on port 80.
void HttpFallback() {
  MmsScript s;
  s.packets = 5;
  FixedPortServer http(80, zvtest::HttpMmsServer(s));
  CHECK(http.Listening());
  CMMS mms;
  Opened o = OpenMms(mms);
  CHECK_EQ(o.length, static_cast<int64_t>(zvtest::MmsStreamLength(s)));
  CHECK_EQ(o.canBeResumed, 1u);
  CHECK_EQ(mms.IsNative(), 0);
  CHECK_EQ(mms.HeaderLength(), static_cast<uint32_t>(zvtest::MmsAsfHeader(s).size()));
  CHECK_EQ(mms.PacketSize(), s.packetSize);
  const std::string expected = zvtest::MmsRecording(s);
  std::string got = ReadAll(mms, 700);
  CHECK_EQ(got.size(), expected.size());
  CHECK(got == expected);
  CHECK(!mms.IsEndOfStream());
  // The header request and the streaming request, both for the address' path.
  CHECK(http.Transcript(0).rfind("GET /clips/clip.wmv HTTP/1.0\r\n", 0) == 0);
  CHECK(http.Transcript(1).find("xPlayStrm=1") != std::string::npos);
}

// A live broadcast over HTTP is live too: nothing to resume, read until the
// abort.
void HttpLive() {
  MmsScript s;
  s.live = true;
  FixedPortServer http(80, zvtest::HttpMmsServer(s));
  RecordLiveUntilAbort(s, 0, 30);
}

// A native server that answers garbage is given up for HTTP.
void NativeGarbage() {
  MmsScript bad;
  bad.garbage = true;
  MmsScript good;
  FixedPortServer native(1755, zvtest::NativeMmsServer(bad));
  FixedPortServer http(80, zvtest::HttpMmsServer(good));
  CMMS mms;
  Opened o = OpenMms(mms);
  CHECK_EQ(o.length, static_cast<int64_t>(zvtest::MmsStreamLength(good)));
  CHECK_EQ(mms.IsNative(), 0);
  CHECK(native.Connections() >= 1);
}

// Both transports misbehave: Open says the server has no stream, and reads
// give nothing.
void BothBroken() {
  MmsScript truncated;
  truncated.truncateHeader = true;
  MmsScript garbage;
  garbage.garbage = true;
  for (int round = 0; round < 2; ++round) {
    FixedPortServer native(1755, zvtest::NativeMmsServer(round == 0 ? truncated : garbage));
    FixedPortServer http(80, zvtest::HttpMmsServer(round == 0 ? garbage : truncated));
    CMMS mms;
    Opened o = OpenMms(mms);
    CHECK_EQ(o.length, protocols::kResultNoStream);
    char buf[64];
    CHECK_EQ(mms.Read(buf, sizeof buf, 5), 0u);
    CHECK(!mms.IsEndOfStream());
  }
  // Addresses the library could not carry safely are refused before it sees them.
  MmsScript good;
  FixedPortServer native(1755, zvtest::NativeMmsServer(good));
  CMMS mms;
  CHECK_EQ(OpenMms(mms, 30, "mms://" + std::string(2000, 'h') + "/clip.wmv").length, protocols::kResultClientError);
  CHECK_EQ(OpenMms(mms, 30, "mms:///clip.wmv").length, protocols::kResultClientError);
  CHECK_EQ(OpenMms(mms, 30, "   ").length, protocols::kResultClientError);
  CHECK_EQ(native.Connections(), 0);
  CHECK_EQ(OpenMms(mms).length, static_cast<int64_t>(zvtest::MmsStreamLength(good)));
}

// Each way of getting no stream has its own result, so that the download
// fails with its real reason. Nothing listens on 1755 unless a case says so.
void FailureResults() {
  struct Case {
    const char* what;
    std::string url;
    bool http;         // a server on port 80 with the script below
    MmsScript script;
    int64_t expected;
  };
  MmsScript notFound;
  notFound.httpStatus = 404;
  MmsScript forbidden;
  forbidden.httpStatus = 403;
  MmsScript broken;
  broken.httpStatus = 503;
  MmsScript empty;
  empty.emptyAnswer = true;
  const Case cases[] = {
      {"404", kUrl, true, notFound, protocols::kResultNotFound},
      {"403", kUrl, true, forbidden, protocols::kResultClientError},
      {"503", kUrl, true, broken, protocols::kResultServerError},
      {"empty answer", kUrl, true, empty, protocols::kResultNoStream},
      {"refused on both ports", kUrl, false, MmsScript(), protocols::kResultConnectFailed},
      {"unknown host", "mms://nowhere.invalid/clip.wmv", true, MmsScript(), protocols::kResultUnknownHost},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FixedPortServer> http;
    if (c.http) http = std::make_unique<FixedPortServer>(80, zvtest::HttpMmsServer(c.script));
    CMMS mms;
    const int64_t got = OpenMms(mms, 30, c.url).length;
    if (got != c.expected) std::printf("%s: Open gave %lld\n", c.what, static_cast<long long>(got));
    CHECK_EQ(got, c.expected);
  }
}

// Port 1755 that drops packets, or accepts and stays silent: the native
// attempt is given up within its few seconds (not the kernel's two minutes of
// retries, nor the whole answer time) and the stream comes over HTTP.
void NativeUnreachable() {
  MmsScript s;
  s.packets = 3;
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
    CMMS mms;
    const auto start = std::chrono::steady_clock::now();
    Opened o = OpenMms(mms, 120);
    const auto took = std::chrono::steady_clock::now() - start;
    CHECK_EQ(o.length, static_cast<int64_t>(zvtest::MmsStreamLength(s)));
    CHECK_EQ(mms.IsNative(), 0);
    // Generous against a loaded machine; without the bound it is 120 s or more.
    CHECK(took < std::chrono::seconds(60));
    CHECK(took >= std::chrono::seconds(protocols::kMmsNativeAttemptSec - 1));
    if (silent) CHECK_EQ(silent->Connections(), 1);
    const std::string expected = zvtest::MmsRecording(s);
    CHECK(ReadAll(mms, 700) == expected);
  }
}

// A server that accepts and never answers: Open gives up after the answer
// time limit on each transport, and Abort ends a waiting Open at once.
void Silent() {
  auto stall = [](zvtest::FakeConn& c) { c.WaitPeerClose(); };
  FixedPortServer native(1755, stall);
  FixedPortServer http(80, stall);
  {
    CMMS mms;
    const auto start = std::chrono::steady_clock::now();
    CHECK_EQ(OpenMms(mms, 2).length, protocols::kResultNoStream);
    CHECK(std::chrono::steady_clock::now() - start >= std::chrono::seconds(3));
  }
  {
    CMMS mms;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      mms.Abort();
    });
    CHECK_EQ(OpenMms(mms, 0).length, protocols::kResultConnectFailed);
    stopper.join();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mms_netns_child <scenario>\n");
    return 2;
  }
  std::string error;
  if (!zvtest::EnterPrivateNetwork({"media.example"}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return zvtest::kNoPrivateNetwork;
  }
  const std::string scenario = argv[1];
  if (scenario == "native") {
    Native();
    NativeNoEnd();
  }
  else if (scenario == "native_live") NativeLive();
  else if (scenario == "http_fallback") HttpFallback();
  else if (scenario == "http_live") HttpLive();
  else if (scenario == "native_garbage") NativeGarbage();
  else if (scenario == "both_broken") BothBroken();
  else if (scenario == "silent") Silent();
  else if (scenario == "failure_results") FailureResults();
  else if (scenario == "native_unreachable") NativeUnreachable();
  else {
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  return zvtest::ChildResult(scenario);
}
