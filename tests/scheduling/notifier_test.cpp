// The completion actions without a window: sounds by status, completed ids
// queued by service threads and drained by the window, the popup's texts,
// the virus scanner's exact arguments, and exit / power-off once nothing is
// left, one pending action at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "scheduling/NotifierCore.h"
#include "scheduling/ShutdownCountdown.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the notifier over a real download list and settings store in a temporary folder, while the
// hooks record what would otherwise reach the speaker, the window or the power switch. A
// completion enters through the store, is queued and posted, and waits until the test plays the
// window by calling HandleCompleted. That call may leave an exit or power-off pending, announced
// by a further post once the service is idle, and FinishPending settles it. Tests change the hooks
// before the first Notifier() call, but may change settings and idle at any time.
class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DownloadListOptions o;
    o.folder = dir.Path() + "/data";
    o.downloadDir = dir.Path() + "/down";
    o.durable = false;
    ASSERT_EQ(store.Open(false, o), 1);
    CompletionSettings c = settings.GetCompletion();
    c.ShowNotification = 1;
    c.NotificationShowDelay = 4;
    settings.SetCompletion(c);
    // Counts calls instead of switching the machine off. The 1 it returns is also what
    // FinishPending(true) is expected to give back.
    hooks.powerOff = [this] {
      ++powerOffs;
      return 1;
    };
    hooks.playSound = [this](const std::string& w) {
      std::lock_guard<std::mutex> l(m);
      played.push_back(w);
      return 1;
    };
    // Service threads call this while others do the same, hence the lock. Only the message number
    // is kept, so tests check which messages were sent and how often, not their parameters.
    hooks.post = [this](uint32_t msg, uintptr_t, intptr_t) {
      std::lock_guard<std::mutex> l(m);
      posts.push_back(msg);
      return 1;
    };
    // Reads idle at the time of the call, so a test can make the service busy or idle after the
    // notifier has been built.
    hooks.serviceIdle = [this] { return idle.load(); };
  }
  // The notifier has to go first. It works on the store, and its hooks use m, played and posts,
  // which are declared after it and would be destroyed before it if its end were left to the
  // member order.
  void TearDown() override {
    notifier.reset();
    store.Close();
  }
  // Builds the notifier on first use, so a test can replace a hook beforehand. The check is not
  // locked: call it once on the test thread before starting threads, and before the first
  // completion, or nobody is listening to the store yet.
  CNotifierCore& Notifier() {
    if (!notifier) notifier = std::make_unique<CNotifierCore>(store, settings, hooks);
    return *notifier;
  }
  uint32_t Add(const std::string& url) {
    DownloadRecord r;
    r.URLorg = r.URL = url;
    r.Status = kStatusQueued;
    r.FileName = dir.Path() + "/down/" + url.substr(url.rfind('/') + 1);
    uint32_t id = 0;
    EXPECT_EQ(store.Add(r, id), 0);
    return id;
  }
  // Finishes a download through the store, as the service would, so the notifier learns of it by
  // the store's own notification. The id is expected in the queue when this returns, since tests
  // call HandleCompleted right after it. A failed ASSERT here leaves only this helper, not the
  // test.
  void Complete(uint32_t id, const std::string& file, uint32_t bytes, uint32_t seconds) {
    DownloadProgress p;
    p.bytesReceived = bytes;
    p.elapsed = seconds;
    ASSERT_EQ(store.Complete(id, p, file), 1);
  }
  // Copies the matches under the lock, so the count is consistent even while other threads post.
  // Posts are never cleared, so counts add up over a whole test.
  std::vector<uint32_t> Posts(uint32_t msg) {
    std::lock_guard<std::mutex> l(m);
    std::vector<uint32_t> out;
    for (uint32_t p : posts)
      if (p == msg) out.push_back(p);
    return out;
  }
  // Changes the two fields on a copy of the current settings, which keeps the popup values made in
  // SetUp.
  void SetCompletion(uint32_t shutdownComputer, uint32_t shutdownZelvo) {
    CompletionSettings c = settings.GetCompletion();
    c.ShutdownComputer = shutdownComputer;
    c.ShutdownZelvo = shutdownZelvo;
    settings.SetCompletion(c);
  }

  zvtest::TempDir dir;
  CDownloadListStore store;
  CSettingsStore settings;
  NotifierHooks hooks;
  std::unique_ptr<CNotifierCore> notifier;
  // Guards played and posts, which the hooks may fill from several threads.
  std::mutex m;
  std::vector<std::string> played;
  std::vector<uint32_t> posts;
  // Starts as idle, so a handled completion can lead to its exit or power-off at once. Tests that
  // need the waiting path set it to false first.
  std::atomic<bool> idle{true};
  std::atomic<int> powerOffs{0};
};

TEST_F(NotifierTest, StatusChangesPlayTheSoundsTheSettingsEnable) {
  SoundSettings s = settings.GetSounds();
  s.DownloadComplete = "/s/done.wav";
  s.DownloadFailed = "/s/failed.wav";
  s.DownloadStarted = "/s/started.wav";
  s.DownloadAdded = "/s/added.wav";
  // The failed sound keeps its path and loses only its enable flag, so the silence expected below
  // must come from the flag and not from a missing file.
  s.DownloadFailedSndEn = 0;
  settings.SetSounds(s);
  Notifier();
  // The last two rows repeat statuses that do have a sound, but under another kind of
  // notification. They must stay silent, or one status change could be heard several times.
  const struct {
    int32_t kind;
    int32_t status;
    const char* wave;  // nullptr: silence
  } cases[] = {
      {kNotifyStatus, kStatusCompleted, "/s/done.wav"}, {kNotifyStatus, kStatusFailed, nullptr},
      {kNotifyStatus, kStatusConnecting, "/s/started.wav"}, {kNotifyStatus, kStatusManual, "/s/added.wav"},
      {kNotifyStatus, kStatusDownloading, nullptr},        {kNotifyStatus, kStatusStopped, nullptr},
      {kNotifyChanged, kStatusCompleted, nullptr},         {kNotifyProgress, kStatusConnecting, nullptr},
  };
  for (const auto& c : cases) {
    played.clear();
    ListNotification n;
    n.kind = c.kind;
    n.status = c.status;
    // No download with this id exists in the store, so the choice of sound has to rest on the
    // notification alone.
    n.downloadId = 99;
    Notifier().Update(&store, &n);
    if (c.wave) {
      // Comparing the whole list also catches the right sound being played twice.
      EXPECT_EQ(played, std::vector<std::string>{c.wave}) << c.kind << "/" << c.status;
    } else {
      EXPECT_TRUE(played.empty()) << c.kind << "/" << c.status;
    }
  }
}

// Four threads complete 25 downloads each while a fifth drains the queue. A lost id, a repeated id
// or a missing post shows up in the final counts.
TEST_F(NotifierTest, CompletionsFromServiceThreadsReachTheWindowOnceEach) {
  constexpr int kThreads = 4, kPerThread = 25;
  std::vector<uint32_t> ids;
  for (int i = 0; i < kThreads * kPerThread; ++i) ids.push_back(Add("http://h/f" + std::to_string(i)));
  Notifier();
  idle = false;
  std::atomic<bool> done{false};
  // A multiset rather than a set, so that an id handled twice is not hidden. Only the window
  // thread touches it until the join.
  std::multiset<uint32_t> seen;
  // The window drains while the service threads are still filling.
  std::thread window([&] {
    // The order of the two tests matters: done is set after all workers have joined, so once it
    // reads true nothing more can be queued, and an empty queue then really is the end. Until then
    // an empty queue only gives handled 0 and another round.
    while (!done || Notifier().QueuedCount() > 0) {
      CNotifierCore::Outcome o = Notifier().HandleCompleted();
      if (o.handled) seen.insert(o.info.id);
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Each thread has its own slice of the ids: thread 3 takes 75 to 99, so no id is completed
        // twice.
        const uint32_t id = ids[t * kPerThread + i];
        Complete(id, dir.Path() + "/down/f" + std::to_string(id), 10, 1);
      }
    });
  }
  for (auto& w : workers) w.join();
  done = true;
  window.join();
  EXPECT_EQ(seen, std::multiset<uint32_t>(ids.begin(), ids.end()));
  // One post for each completion, 100 in all, even if the window has already drained several ids
  // by the time a post arrives.
  EXPECT_EQ(Posts(kMsgCompletedDownload).size(), ids.size());
}

TEST_F(NotifierTest, PopupTextsFromTheRecordAndUnreadableIdsDropped) {
  const uint32_t a = Add("http://h/a.iso");
  const uint32_t b = Add("http://h/b.bin");
  Notifier();
  // The finished path lies in another folder than the one given to Add, so the folder text must
  // follow the path the download ended up with. 2097152 bytes in 4 seconds make 524288 a second,
  // which is 512.00 KB.
  Complete(a, dir.Path() + "/down/my files/a.iso", 2 * 1024 * 1024, 4);
  // Zero seconds must not lead to a division by zero. The speed then shows the size as if it took
  // one second: 1500 / 1024 = 1.46 KB.
  Complete(b, dir.Path() + "/down/b.bin", 1500, 0);
  // Ids come out in the order they were completed, a before b.
  CNotifierCore::Outcome o = Notifier().HandleCompleted();
  ASSERT_EQ(o.handled, 1);
  EXPECT_EQ(o.showPopup, 1);
  EXPECT_EQ(o.showSeconds, 4u);
  EXPECT_EQ(o.info.name, "a.iso");
  EXPECT_EQ(o.info.folder, dir.Path() + "/down/my files");
  EXPECT_EQ(o.info.size, "2.00 MB");
  EXPECT_EQ(o.info.elapsed, "0:00:04");
  EXPECT_EQ(o.info.speed, "512.00 KB/sec");
  o = Notifier().HandleCompleted();
  ASSERT_EQ(o.handled, 1);
  EXPECT_EQ(o.info.speed, "1.46 KB/sec");  // no time taken: the size itself

  // A download deleted before the window got to it: dropped without action.
  const uint32_t c = Add("http://h/c.bin");
  Complete(c, dir.Path() + "/down/c.bin", 10, 1);
  // The id is still queued when its record goes. HandleCompleted takes it out, finds no record and
  // reports handled 0, and the empty queue afterwards shows that it is not kept for another try.
  ASSERT_EQ(store.Delete(c), 1);
  EXPECT_EQ(Notifier().HandleCompleted().handled, 0);
  EXPECT_EQ(Notifier().QueuedCount(), 0u);

  // Changed after the notifier was built: the popup setting is looked up for each completion, not
  // remembered from the start.
  CompletionSettings cs = settings.GetCompletion();
  cs.ShowNotification = 0;
  settings.SetCompletion(cs);
  Complete(a, dir.Path() + "/down/a.iso", 1, 1);
  EXPECT_EQ(Notifier().HandleCompleted().showPopup, 0);
}

// A scanner that writes each argument it gets on a line of its own.
TEST_F(NotifierTest, VirusScannerGetsExactlyTheExpectedWords) {
  const std::string log = dir.Path() + "/scan.log";
  // The script writes to a temporary name and renames it at the end, so the log's existence means
  // that it is complete. Without the rename the test could read half the arguments.
  const std::string scanner =
      dir.Write("bin/scanner", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + log + ".tmp\"\nmv \"" +
                                   log + ".tmp\" \"" + log + "\"\n");
  ASSERT_EQ(::chmod(scanner.c_str(), 0755), 0);
  const std::string notExecutable = dir.Write("bin/plain", "#!/bin/sh\n");
  // The space, the quote and the $(here) would be split or expanded by a shell. The path has to
  // arrive as one unchanged word, so the command line must be split without one.
  const std::string file = dir.Path() + "/down/my music/it's $(here).mp3";
  const uint32_t id = Add("http://h/x.mp3");
  Notifier();

  // The placeholder is found in any letter case and also inside a word, quotes group words and are
  // removed, and a parameter text without the placeholder gets the file added as its last word. A
  // file that cannot be executed, a folder, an empty path and an unclosed quote each prevent the
  // start.
  const struct {
    std::string exe;
    std::string param;
    std::vector<std::string> words;  // empty: the scanner must not start
  } cases[] = {
      {scanner, "--scan \"%FILE%\" -v 'two words'", {"--scan", file, "-v", "two words"}},
      {scanner, "--in=%File% --log=\"a;b\"", {"--in=" + file, "--log=a;b"}},
      {scanner, "", {file}},
      {scanner, "-q --recursive", {"-q", "--recursive", file}},
      {notExecutable, "%file%", {}},
      {dir.Path() + "/bin", "%file%", {}},
      {"", "%file%", {}},
      {scanner, "\"unclosed %file%", {}},
  };
  // The log of the previous row is removed first, otherwise the wait below would end at once on
  // old words.
  for (const auto& c : cases) {
    ::unlink(log.c_str());
    CompletionSettings cs = settings.GetCompletion();
    cs.VirusCheck = 1;
    cs.VirusExe = c.exe;
    cs.VirusParam = c.param;
    settings.SetCompletion(cs);
    Complete(id, file, 100, 1);
    CNotifierCore::Outcome o = Notifier().HandleCompleted();
    // The completion counts as handled even in the rows where no scanner can be started.
    ASSERT_EQ(o.handled, 1);
    EXPECT_EQ(o.scannerStarted, c.words.empty() ? 0 : 1) << c.exe << " " << c.param;
    if (c.words.empty()) continue;
    // The scanner runs as a process of its own and HandleCompleted does not wait for it, so the
    // test has to.
    ASSERT_TRUE(zvtest::Eventually([&] { return ::access(log.c_str(), F_OK) == 0; })) << c.param;
    std::istringstream in(zvtest::ReadFileText(log));
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) got.push_back(line);
    EXPECT_EQ(got, c.words) << c.param;
  }
}

TEST_F(NotifierTest, TwoCompletionsTogetherGiveOneCountdownAndPowerOffOnlyWhenItRunsOut) {
  SetCompletion(1, 1);  // both set: only the power-off path runs
  const uint32_t a = Add("http://h/a"), b = Add("http://h/b");
  Notifier();
  // Both finish while their jobs have not yet left the service.
  idle = false;
  std::thread ta([&] { Complete(a, dir.Path() + "/down/a", 1, 1); });
  std::thread tb([&] { Complete(b, dir.Path() + "/down/b", 1, 1); });
  ta.join();
  tb.join();
  EXPECT_EQ(Notifier().HandleCompleted().handled, 1);
  EXPECT_EQ(Notifier().HandleCompleted().handled, 1);
  // The service still counts as busy, so the wish to power off is only remembered, which
  // AwaitingIdle shows.
  EXPECT_TRUE(Posts(kMsgShutdownComputer).empty());
  EXPECT_TRUE(Notifier().AwaitingIdle());
  // The service's idle notice, twice (from two threads ending) and once more.
  idle = true;
  // Two threads report idle at the same moment and only one may turn the waiting state into a
  // post. A third call afterwards finds nothing left to claim.
  std::thread i1([&] { Notifier().OnServiceIdle(); });
  std::thread i2([&] { Notifier().OnServiceIdle(); });
  i1.join();
  i2.join();
  Notifier().OnServiceIdle();
  EXPECT_EQ(Posts(kMsgShutdownComputer).size(), 1u);
  EXPECT_TRUE(Posts(kMsgExitProgram).empty());
  EXPECT_EQ(Notifier().Pending(), CNotifierCore::kActionPowerOff);
  EXPECT_FALSE(Notifier().AwaitingIdle());

  // The countdown: nothing happens until it has run out.
  CShutdownCountdown countdown;
  // The countdown and the notifier do not know each other. The test joins them as a window would,
  // by calling FinishPending when the countdown ends.
  int ticks = 0;
  // Tick returns true only on the call that ends the countdown, so the body runs for the 30 calls
  // before it. The first of them already brings the caption down to 29.
  while (!countdown.Tick()) {
    ++ticks;
    EXPECT_EQ(powerOffs.load(), 0);
    if (ticks == 1) {
      EXPECT_EQ(countdown.OkCaption(), "Ok (29)");
    }
  }
  EXPECT_EQ(ticks, 30);  // the 31st tick ends it
  // Only now does the power-off hook run. Settling the action also clears it, which makes room for
  // a later one.
  EXPECT_EQ(Notifier().FinishPending(true), 1);
  EXPECT_EQ(powerOffs.load(), 1);
  EXPECT_EQ(Notifier().Pending(), CNotifierCore::kNoAction);
}

// An action that is pending blocks a second one, and Cancel clears it without keeping anything
// back from the completions that came in meanwhile.
TEST_F(NotifierTest, CancelledCountdownDoesNotPowerOffAndALaterFinishAsksAgain) {
  SetCompletion(1, 0);
  const uint32_t a = Add("http://h/a");
  Notifier();
  Complete(a, dir.Path() + "/down/a", 1, 1);
  Notifier().HandleCompleted();  // the service is idle already
  ASSERT_EQ(Posts(kMsgShutdownComputer).size(), 1u);
  // A second completion while the countdown runs: no second countdown.
  Complete(a, dir.Path() + "/down/a", 1, 1);
  Notifier().HandleCompleted();
  EXPECT_EQ(Posts(kMsgShutdownComputer).size(), 1u);
  // Cancel also drops the second completion's wish, so the idle notice that follows has nothing to
  // act on.
  EXPECT_EQ(Notifier().FinishPending(false), 0);  // Cancel
  EXPECT_EQ(powerOffs.load(), 0);
  // An idle notice without a new completion does nothing.
  Notifier().OnServiceIdle();
  EXPECT_EQ(Posts(kMsgShutdownComputer).size(), 1u);
  // A completion after the cancel starts afresh, which raises the total from one post to two.
  Complete(a, dir.Path() + "/down/a", 1, 1);
  Notifier().HandleCompleted();
  EXPECT_EQ(Posts(kMsgShutdownComputer).size(), 2u);
}

TEST_F(NotifierTest, ExitOrNothingByTheSettings) {
  const uint32_t a = Add("http://h/a");
  // The same notifier and the same list of posts serve both rounds, so the expected totals are 0
  // after the first and 1 after the second, equal to exitSet.
  for (uint32_t exitSet : {0u, 1u}) {
    SetCompletion(0, exitSet);
    Notifier();
    Complete(a, dir.Path() + "/down/a", 1, 1);
    Notifier().HandleCompleted();
    EXPECT_EQ(Posts(kMsgExitProgram).size(), exitSet) << exitSet;
    EXPECT_TRUE(Posts(kMsgShutdownComputer).empty());
  }
  // A failed download never ends the program.
  Notifier().FinishPending(true);
  // The exit from the loop was settled just before. Were it still pending, it would block another
  // one by itself and the unchanged count would say nothing about failures.
  ASSERT_EQ(store.Fail(a, 1), 1);
  Notifier().OnServiceIdle();
  EXPECT_EQ(Posts(kMsgExitProgram).size(), 1u);
  EXPECT_EQ(powerOffs.load(), 0);
}

TEST_F(NotifierTest, WithoutAPowerOffFunctionNothingIsPoweredOff) {
  // Must come before the first Notifier() call, which hands the hooks over.
  hooks.powerOff = nullptr;
  SetCompletion(1, 0);
  const uint32_t a = Add("http://h/a");
  Notifier();
  Complete(a, dir.Path() + "/down/a", 1, 1);
  Notifier().HandleCompleted();
  ASSERT_EQ(Notifier().Pending(), CNotifierCore::kActionPowerOff);
  // Returns 0 because nothing was switched off, yet the pending action is cleared, so a missing
  // hook cannot block later actions.
  EXPECT_EQ(Notifier().FinishPending(true), 0);
  EXPECT_EQ(Notifier().Pending(), CNotifierCore::kNoAction);
}

}  // namespace
