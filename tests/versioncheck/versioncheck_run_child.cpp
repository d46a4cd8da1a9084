// The version check as the window runs it (a thread of its own, results handed
// over as copies), against a fake update server on 127.0.0.1:80 inside a
// private network namespace where the update server's name leads there: the
// same version with its tags in other letter case, a newer version, an error
// page, a server that stalls while the user closes the dialog, and one that
// trickles past the check's deadline. Exits 0 when every check held.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadLib.h"
#include "tests/support/ChildChecks.h"
#include "tests/support/Eventually.h"
#include "tests/support/FixedPortServer.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempDir.h"
#include "versioncheck/VersionCheckRun.h"

using versioncheck::CVersionCheckRun;

namespace {

// Picks the answer that Handle gives. A scenario sets it before it starts a check, and it is
// atomic because Handle runs while the scenario is waiting.
enum class Serve { kSame, kNewer, kErrorPage, kTrickle };
std::atomic<Serve> g_serve{Serve::kSame};
// Lets a scenario wait until an answer is really under way before it acts.
std::atomic<int> g_trickled{0};

const char kSame[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<ZVVERSION>4.7.3.1085</ZvVersion>"
    "<ZVVERSIONCHANGELOG>nothing</ZVVERSIONCHANGELOG>";
const char kNewer[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<zvversion>4.8.0.1200</zvversion>"
    "<zvversionlink>http://dl.example/ZelvoDM-4.8.tar</zvversionlink>"
    "<zvversionchangelog>Faster\nSmaller</zvversionchangelog><zvversionttl>https://zelvo.example/new</zvversionttl>";
const char kErrorPage[] =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html><body><h1>Not Found</h1></body></html>";

void Handle(zvtest::FakeConn& c) {
  // The request's lines end in bare line feeds, so its end is "\n\n"; waiting for "\r\n\r\n" would
  // never succeed.
  c.ReadUntil("\n\n");
  switch (g_serve.load()) {
    case Serve::kSame: c.Send(kSame); break;
    case Serve::kNewer: c.Send(kNewer); break;
    case Serve::kErrorPage: c.Send(kErrorPage); break;
    case Serve::kTrickle:
      c.Send("HTTP/1.1 200 OK\r\n");
      // A byte now and then: no receive ever waits long enough to end the answer.
      for (int i = 0; i < 600; ++i) {
        // Sending fails once the checker has closed the connection, which ends the loop early.
        // Otherwise it lasts about 600 * 200 ms = 120 seconds, far beyond the deadlines used here.
        if (!c.Send("x")) break;
        ++g_trickled;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      break;
  }
  c.Close();
}

// Filled by the result callback and read by the scenario. Size() takes the lock itself, so it must
// not be called with m already held: std::mutex cannot be locked twice by one thread.
struct Collected {
  std::mutex m;
  std::vector<CVersionCheckRun::Result> results;
  size_t Size() {
    std::lock_guard<std::mutex> l(m);
    return results.size();
  }
};

// Runs one check to its end and returns its single result. The collector is declared before the
// run, so it outlives the run whose callback refers to it.
CVersionCheckRun::Result RunToEnd(CVersionCheckRun::Kind kind, int deadlineSec = 30) {
  Collected got;
  CVersionCheckRun run;
  CVersionCheckRun::Request req;
  req.kind = kind;
  req.downloadCount = 5;
  req.title413 = "New version";
  req.deadlineSec = deadlineSec;
  // Trickled bytes come every 200 ms, so this wait of 5 seconds does not end that answer; only the
  // deadline can.
  req.receiveWaitSec = 5;
  CHECK_EQ(run.Start(req, [&](CVersionCheckRun::Result r) {
    std::lock_guard<std::mutex> l(got.m);
    got.results.push_back(std::move(r));
  }), 1);
  // The limit of 60 seconds is longer than the default deadline of 30, so a check ended by its
  // deadline still delivers in time.
  CHECK(zvtest::Eventually([&] { return got.Size() == 1; }, std::chrono::seconds(60)));
  run.Abort();
  // Counted again after Abort, so that a second delivery would show up.
  CHECK_EQ(got.Size(), 1u);
  // Without a result the caller gets an empty one, and its checks fail instead of reading past an
  // empty vector.
  return got.Size() == 1 ? got.results[0] : CVersionCheckRun::Result{};
}

void SameVersionInOtherLetterCase() {
  g_serve = Serve::kSame;
  CVersionCheckRun::Result d = RunToEnd(CVersionCheckRun::kDialogCheck);
  CHECK_EQ(d.dialog.status, versioncheck::kIdsAnswerRead);
  CHECK(d.dialog.latest == "4.7.3.1085");
  CHECK_EQ(d.dialog.sameVersion, 1);
  // The answer does carry a change text, but for an equal version it is dropped.
  CHECK(d.dialog.changes.empty());
  CVersionCheckRun::Result s = RunToEnd(CVersionCheckRun::kStartupCheck);
  CHECK_EQ(s.ran, 1);
  CHECK_EQ(s.startup.notify, 0);
}

void NewerVersion() {
  g_serve = Serve::kNewer;
  CVersionCheckRun::Result d = RunToEnd(CVersionCheckRun::kDialogCheck);
  CHECK_EQ(d.dialog.status, versioncheck::kIdsAnswerRead);
  CHECK(d.dialog.latest == "4.8.0.1200");
  CHECK(d.dialog.link == "http://dl.example/ZelvoDM-4.8.tar");
  // The server sends a bare line feed; the dialog's text gets CR LF.
  CHECK(d.dialog.changes == "Faster\r\nSmaller");
  CHECK_EQ(d.dialog.sameVersion, 0);
  CVersionCheckRun::Result s = RunToEnd(CVersionCheckRun::kStartupCheck);
  CHECK_EQ(s.ran, 1);
  CHECK_EQ(s.startup.notify, 1);
  CHECK(s.startup.title == "New version 4.8.0.1200");
  // "P" is the fallback page, so this shows that the address from the answer was taken.
  CHECK(versioncheck::UpdatePageToOpen(s.startup.updatePage, "P") == "https://zelvo.example/new");
}

void ErrorPage() {
  g_serve = Serve::kErrorPage;
  CVersionCheckRun::Result d = RunToEnd(CVersionCheckRun::kDialogCheck);
  CHECK_EQ(d.dialog.status, versioncheck::kIdsCheckFailed);
  CHECK(d.dialog.latest.empty());
  CHECK(d.dialog.link.empty());
  CVersionCheckRun::Result s = RunToEnd(CVersionCheckRun::kStartupCheck);
  // A failed check reports 0 here, while a check that found the same version reports 1; notify is
  // 0 in both cases.
  CHECK_EQ(s.ran, 0);
  CHECK_EQ(s.startup.notify, 0);
}

void StallClosedByTheUser() {
  g_serve = Serve::kTrickle;
  g_trickled = 0;
  Collected got;
  {
    CVersionCheckRun run;
    CVersionCheckRun::Request req;
    req.kind = CVersionCheckRun::kDialogCheck;
    CHECK_EQ(run.Start(req, [&](CVersionCheckRun::Result r) {
      std::lock_guard<std::mutex> l(got.m);
      got.results.push_back(std::move(r));
    }), 1);
    // Three bytes prove that the check is in the middle of receiving, so Abort has to break off a
    // live answer and not a connection still being made.
    CHECK(zvtest::Eventually([&] { return g_trickled.load() >= 3; }, std::chrono::seconds(60)));
    CHECK_EQ(run.Running(), 1);
    run.Abort();  // the dialog closes
    CHECK_EQ(run.Running(), 0);
  }
  // Counted after the run is destroyed, when a late delivery would already have arrived.
  CHECK_EQ(got.Size(), 0u);
}

void TricklePastTheDeadline() {
  g_serve = Serve::kTrickle;
  // Two seconds is shorter than both the receive wait and the trickle, so nothing but the deadline
  // can end this check.
  CVersionCheckRun::Result d = RunToEnd(CVersionCheckRun::kDialogCheck, 2);
  CHECK_EQ(d.timedOut, 1);
  CHECK_EQ(d.dialog.status, versioncheck::kIdsCheckFailed);
  CVersionCheckRun::Result s = RunToEnd(CVersionCheckRun::kStartupCheck, 2);
  CHECK_EQ(s.timedOut, 1);
  CHECK_EQ(s.startup.notify, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  // Must come before the server below, which has to listen inside the private network. The special
  // exit code keeps a machine that cannot provide one apart from a failed check.
  if (!zvtest::EnterPrivateNetwork({versioncheck::kUpdateHost}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return zvtest::kNoPrivateNetwork;
  }
  zvtest::TempDir dir;
  // Set before any thread is started here, since changing the environment while another thread
  // reads it is undefined. The settings then land in the temporary folder.
  setenv("HOME", dir.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str(), 1);
  ThreadLib::Initialize();
  const std::string scenario = argc > 1 ? argv[1] : "";
  {
    zvtest::FixedPortServer server(versioncheck::kUpdatePort, Handle);
    if (!server.Listening()) {
      std::printf("cannot listen on port %u\n", versioncheck::kUpdatePort);
      return 1;
    }
    if (scenario == "answers") {
      SameVersionInOtherLetterCase();
      NewerVersion();
      ErrorPage();
    } else if (scenario == "stall") {
      StallClosedByTheUser();
      TricklePastTheDeadline();
    } else {
      std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
      return 2;
    }
  }
  // The block above has ended by now, so the server is gone before the thread library shuts down.
  ThreadLib::Shutdown();
  return zvtest::ChildResult(scenario);
}
