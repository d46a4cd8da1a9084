/*
 * Checks what a start of the program does when another instance may already be running: the
 * command line is parsed, turned into a record and sent over a channel to the holder of the
 * instance lock, which may also be asked to bring its window forward. Most tests play the first
 * instance inside the test process, with a lock and a server that collects the records it gets.
 * The last ones start real child processes and judge them by exit code and output. A first
 * instance counts as reachable only when it has both the lock and the channel.
 */
#include "app/SingleInstance.h"
#include "app/HandOffReferrer.h"
#include "app/HandOffSend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
#include "platform/HandOffChannel.h"
#include "tests/support/HandOffTestUtil.h"

namespace {

using app::HandOffRecord;
using app::InstanceDecision;
using app::StartRequest;

// A line that fails to parse is reported but r is still returned, since a function with a result
// cannot use ASSERT.
StartRequest Parse(const std::string& line) {
  StartRequest r;
  EXPECT_EQ(app::ParseCommandLine(line, r), 1) << line;
  return r;
}

// A plain URL gives command 0 and option 6, and /linktype replaces the option. For a video the
// option tells where the title is: 0 for none, 100 for firstText, 101 for wideTitle, with the URL
// in secondText.
TEST(BuildHandOffRecord, WhatEachStartHandsOver) {
  struct Case {
    const char* line;
    // 0 means that the line leaves nothing to hand over; want is then ignored. A video start
    // without a URL is such a case, while /newdownload: without one still makes a record.
    int has;
    HandOffRecord want;
  };
  const Case cases[] = {
      {"/URL:http://h/a.zip", 1, {0, 6, "http://h/a.zip", u"", "", ""}},
      {"/URL:http://h/p.html /linktype:3", 1, {0, 3, "http://h/p.html", u"", "", ""}},
      {"/URL:http://h/p.html /linktype:5", 1, {0, 5, "http://h/p.html", u"", "", ""}},
      {"/showoptions:", 1, {1, 6, app::kShowOptionsAddress, u"", "", ""}},
      {"/newdownload: /URL:http://h/a.zip", 1, {4, 6, "http://h/a.zip", u"", "", ""}},
      {"/newdownload:", 1, {4, 6, "", u"", "", ""}},
      {"", 0, {}},
      {"/minimized:", 0, {}},
      {"/videodownload:", 0, {}},
      {"/videodownload: /URL:http://v/1", 1, {13, 0, "", u"", "http://v/1", ""}},
      {"/videodownload: /URL:http://v/1 /TITLE:clip", 1, {13, 100, "clip", u"", "http://v/1", ""}},
      {"/videodownload: /URL:http://v/1 /TITLE-WCHAR:YgA=", 1, {13, 101, "", u"b", "http://v/1", ""}},
      {"/videodownload: /URL:http://v/1 /TITLE-UTF8:%C3%A9", 1, {13, 101, "", u"\u00e9", "http://v/1", ""}},
      {"/videodownload: /URL:http://v/1 /TITLE-WCHAR:", 1, {13, 0, "", u"", "http://v/1", ""}},
  };
  for (const auto& c : cases) {
    HandOffRecord r;
    ASSERT_EQ(app::BuildHandOffRecord(Parse(c.line), r), c.has) << c.line;
    if (!c.has) continue;
    EXPECT_EQ(r.command, c.want.command) << c.line;
    EXPECT_EQ(r.option, c.want.option) << c.line;
    EXPECT_EQ(r.firstText, c.want.firstText) << c.line;
    EXPECT_EQ(r.wideTitle, c.want.wideTitle) << c.line;
    EXPECT_EQ(r.secondText, c.want.secondText) << c.line;
  }
}

// A running first instance inside the test process: the instance lock and a
// receiver that keeps what it is handed.
class SingleInstanceTest : public ::testing::Test {
 protected:
  // Can be called when holder_ already has the lock: Acquire then answers kFirst again, which the
  // test with the late channel relies on. An answer of 0 makes the receiver refuse what it is
  // handed.
  void RunFirstInstance(uint32_t answer = 1) {
    ASSERT_EQ(holder_.Acquire(), platform::InstanceLock::kFirst);
    ASSERT_EQ(server_.Start(
                  [this, answer](const uint8_t* d, size_t n) {
                    // The test thread may read the list at the same time, hence the lock. The
                    // bytes are copied, so the list does not depend on the sender's buffer.
                    std::lock_guard<std::mutex> lock(m_);
                    records_.emplace_back(d, d + n);
                    return answer;
                  },
                  [this](std::function<void()> done) {
                    // Counted before done() reports the request as finished, so that a test
                    // checking right after its call finds the new number.
                    ++bringForwards_;
                    done();
                  }),
              1);
  }
  // Returns a copy made under the lock, so callers can compare it without holding m_.
  std::vector<std::vector<uint8_t>> Records() {
    std::lock_guard<std::mutex> lock(m_);
    return records_;
  }
  static app::SingleInstanceEnv Env(int bringToFront /* -1: no settings key */) {
    app::SingleInstanceEnv env;
    // Captured by value because env outlives this call. A negative number stands for a settings
    // key that cannot be read: the function returns 0 and leaves v alone.
    env.readBringToFront = [bringToFront](uint32_t& v) {
      if (bringToFront < 0) return 0;
      v = static_cast<uint32_t>(bringToFront);
      return 1;
    };
    // Short, so that a test without a channel ends quickly; tests that wait for something to
    // happen set a longer time.
    env.findWaitMs = 300;
    return env;
  }
  // Encodes the expected record in the same way as the sender, so that comparisons cover the
  // record byte for byte.
  static std::vector<uint8_t> Bytes(const HandOffRecord& r) {
    const auto b = app::EncodeHandOffRecord(r);
    return std::vector<uint8_t>(b.begin(), b.end());
  }

  // Declared first, so the directories are in place before the lock and the server are built and
  // go away only after both are destroyed.
  zvtest::ScopedXdgDirs dirs_;
  platform::InstanceLock holder_;
  platform::HandOffServer server_;
  std::mutex m_;
  std::vector<std::vector<uint8_t>> records_;
  std::atomic<int> bringForwards_{0};
};

// With nobody holding the lock, the start keeps it and sends nothing, even though it has a URL.
TEST_F(SingleInstanceTest, FirstStartTakesTheLock) {
  platform::InstanceLock lock;
  EXPECT_EQ(app::DecideSingleInstance(Parse("/URL:u"), lock, Env(1)), InstanceDecision::kFirst);
  EXPECT_TRUE(lock.Held());
}

TEST_F(SingleInstanceTest, SecondStartHandsOverAsTheSettingsSay) {
  RunFirstInstance();
  struct Case {
    const char* line;
    // Any of the nonzero values used here brings the window forward, 2 as well as 1.
    int bringToFront;  // -1: the settings key cannot be opened
    int wantForward;
    std::vector<HandOffRecord> want;
  };
  const Case cases[] = {
      {"/URL:http://h/a.zip", 1, 1, {{0, 6, "http://h/a.zip", u"", "", ""}}},
      {"/URL:http://h/a.zip", 0, 0, {{0, 6, "http://h/a.zip", u"", "", ""}}},
      // Without a settings key the default (come forward) holds and nothing is lost.
      {"/URL:http://h/a.zip", -1, 1, {{0, 6, "http://h/a.zip", u"", "", ""}}},
      {"/URL:http://h/p /linktype:3", 2, 1, {{0, 3, "http://h/p", u"", "", ""}}},
      // Without a URL the window always comes forward, whatever the setting.
      {"", 0, 1, {}},
      {"/minimized:", 0, 1, {}},
      {"/newdownload:", 0, 1, {{4, 6, "", u"", "", ""}}},
      {"/videodownload: /URL:http://v/1", 0, 0, {{13, 0, "", u"", "http://v/1", ""}}},
      {"/videodownload: /URL:http://v/1 /TITLE-WCHAR:YgA=", 1, 1, {{13, 101, "", u"b", "http://v/1", ""}}},
  };
  for (const auto& c : cases) {
    {
      // Released at the end of the block: the receiver and Records() both take m_, so holding it
      // through the hand-over would block them.
      std::lock_guard<std::mutex> lock(m_);
      records_.clear();
    }
    // All cases share one server, so the counter and the list start afresh for each.
    bringForwards_ = 0;
    // A second lock object in the same process is still shut out by holder_, which is what lets
    // this test stand in for two processes.
    platform::InstanceLock lock;
    EXPECT_EQ(app::DecideSingleInstance(Parse(c.line), lock, Env(c.bringToFront)), InstanceDecision::kHandedOver)
        << c.line;
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(bringForwards_.load(), c.wantForward) << c.line;
    std::vector<std::vector<uint8_t>> want;
    for (const auto& r : c.want) want.push_back(Bytes(r));
    EXPECT_EQ(Records(), want) << c.line;
  }
}

// The referrer travels in the same bytes as the record but is read by its own function. Ordinary
// decoding must still give the bare URL, without the referrer attached.
TEST_F(SingleInstanceTest, ReferrerRidesBehindTheUrl) {
  RunFirstInstance();
  platform::InstanceLock lock;
  EXPECT_EQ(app::DecideSingleInstance(Parse("/newdownload: /URL:http://h/a.zip /referrer:http://h/page.html"), lock,
                                      Env(1)),
            InstanceDecision::kHandedOver);
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  HandOffRecord got;
  ASSERT_EQ(app::DecodeHandOffRecord(recs[0].data(), recs[0].size(), got), 1);
  EXPECT_EQ(got.command, 4);
  EXPECT_EQ(got.firstText, "http://h/a.zip");
  EXPECT_EQ(app::GetHandOffReferrer(recs[0].data(), recs[0].size()), "http://h/page.html");
}

TEST_F(SingleInstanceTest, RefusedRecordIsReported) {
  RunFirstInstance(0);
  platform::InstanceLock lock;
  std::string message;
  EXPECT_EQ(app::DecideSingleInstance(Parse("/URL:u"), lock, Env(1), &message), InstanceDecision::kRefused);
  EXPECT_FALSE(message.empty());
}

// The lock is taken but no server runs, so the search for the channel lasts its 300 ms and gives
// up. The start must not take the lock in that case.
TEST_F(SingleInstanceTest, RunningInstanceWithoutChannelIsNotFound) {
  ASSERT_EQ(holder_.Acquire(), platform::InstanceLock::kFirst);
  platform::InstanceLock lock;
  std::string message;
  EXPECT_EQ(app::DecideSingleInstance(Parse("/URL:u"), lock, Env(1), &message), InstanceDecision::kNotFound);
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(message.empty());
}

TEST_F(SingleInstanceTest, WaitsForAnInstanceThatIsStillStarting) {
  ASSERT_EQ(holder_.Acquire(), platform::InstanceLock::kFirst);
  std::thread late([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    RunFirstInstance();  // the lock is held already; only the channel comes late
  });
  auto env = Env(1);
  // The channel appears after about 400 ms, later than the usual 300 ms wait. The long limit costs
  // no time when things go well, since the hand-over happens once the channel is there.
  env.findWaitMs = 60000;
  platform::InstanceLock lock;
  const InstanceDecision d = app::DecideSingleInstance(Parse("/URL:http://h/late"), lock, env);
  // Joined before any check, because destroying a thread that is still joinable ends the program.
  late.join();
  EXPECT_EQ(d, InstanceDecision::kHandedOver);
  EXPECT_EQ(Records(), std::vector<std::vector<uint8_t>>{Bytes({0, 6, "http://h/late", u"", "", ""})});
}

// While it waits for a channel, the start must also try the lock again. Otherwise it would wait
// out the full time for an instance that has ended.
TEST_F(SingleInstanceTest, BecomesFirstWhenTheRunningInstanceEndsMeanwhile) {
  ASSERT_EQ(holder_.Acquire(), platform::InstanceLock::kFirst);
  std::thread ends([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder_.Release();
  });
  auto env = Env(1);
  env.findWaitMs = 60000;
  platform::InstanceLock lock;
  const InstanceDecision d = app::DecideSingleInstance(Parse("/URL:u"), lock, env);
  ends.join();
  EXPECT_EQ(d, InstanceDecision::kFirst);
  EXPECT_TRUE(lock.Held());
}

// Sends a record directly, without a command line or a lock. The second argument asks for the
// window to come forward: with false the count stays 0, and the separate call then raises it to 1.
TEST_F(SingleInstanceTest, LauncherStyleSend) {
  const HandOffRecord rec{4, 6, "http://h/from-browser", u"", "c=1", ""};
  EXPECT_EQ(app::SendToRunningInstance(rec, true), app::kHandOffNotFound);
  EXPECT_EQ(app::BringRunningInstanceForward(), 0);
  RunFirstInstance();
  EXPECT_EQ(app::SendToRunningInstance(rec, false), app::kHandOffTaken);
  EXPECT_EQ(bringForwards_.load(), 0);
  EXPECT_EQ(app::BringRunningInstanceForward(), 1);
  EXPECT_EQ(bringForwards_.load(), 1);
  EXPECT_EQ(Records(), std::vector<std::vector<uint8_t>>{Bytes(rec)});
}

TEST_F(SingleInstanceTest, LauncherStyleSendRefused) {
  RunFirstInstance(0);
  EXPECT_EQ(app::SendToRunningInstance({4, 6, "u", u"", "", ""}, true), app::kHandOffRefused);
}

// Real processes from here on.
std::string StartChild() { return std::string(ZV_TEST_BIN_DIR) + "/handoff_start_child"; }

TEST_F(SingleInstanceTest, SecondProcessDeliversTheExactRecord) {
  RunFirstInstance();
  // The URL holds a space and an ampersand and has to arrive unchanged as one argument. Exit code
  // 1 means the record was handed over.
  zvtest::Child second({StartChild(), "/URL:http://127.0.0.1/a b.zip?x=1&y=2", "/linktype:6"});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_EQ(Records(), std::vector<std::vector<uint8_t>>{Bytes({0, 6, "http://127.0.0.1/a b.zip?x=1&y=2", u"", "", ""})});
  EXPECT_EQ(bringForwards_.load(), 1);

  // Dashes work like slashes. The title is one character that takes two UTF-16 units, so both
  // halves have to survive the trip.
  zvtest::Child video({StartChild(), "-videodownload:", "-URL:http://127.0.0.1/v.flv", "-TITLE-WCHAR:Pdge3g=="});
  EXPECT_EQ(video.Wait(), 1);
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(Records()[1], Bytes({13, 101, "", u"\U0001F61E", "http://127.0.0.1/v.flv", ""}));

  // The title cannot be decoded, so the child ends with code 4 and sends nothing: the count stays
  // at two.
  zvtest::Child bad({StartChild(), "/videodownload:", "/URL:u", "/TITLE-WCHAR:***"});
  EXPECT_EQ(bad.Wait(), 4);
  EXPECT_EQ(Records().size(), 2u);
}

TEST_F(SingleInstanceTest, SecondProcessReadsBringToFrontFromTheSettings) {
  RunFirstInstance();
  {
    // Here the child reads the setting itself from the shared directories, unlike the tests that
    // supply it through Env. The block closes the key before the child starts.
    auto key = OpenSettingsKey(true);
    ASSERT_TRUE(key);
    ASSERT_EQ(WriteNumber(*key, "Bring_to_front", 0), 1);
  }
  zvtest::Child quiet({StartChild(), "/URL:http://127.0.0.1/quiet"});
  EXPECT_EQ(quiet.Wait(), 1);
  EXPECT_EQ(bringForwards_.load(), 0);
  // Without a URL the window comes forward all the same.
  zvtest::Child plain({StartChild()});
  EXPECT_EQ(plain.Wait(), 1);
  EXPECT_EQ(bringForwards_.load(), 1);
  {
    auto key = OpenSettingsKey(false);
    ASSERT_TRUE(key);
    ASSERT_EQ(WriteNumber(*key, "Bring_to_front", 1), 1);
  }
  zvtest::Child loud({StartChild(), "/URL:http://127.0.0.1/loud"});
  EXPECT_EQ(loud.Wait(), 1);
  EXPECT_EQ(bringForwards_.load(), 2);
  // Three children ran but only two had a URL; the plain start asked for the window and handed
  // over no record.
  EXPECT_EQ(Records().size(), 2u);
}

TEST(SingleInstanceProcesses, KilledFirstInstanceDoesNotStopTheNextStart) {
  zvtest::ScopedXdgDirs dirs;
  // Children inherit the environment at the moment they start, so the variable has to be set
  // before a serving child and removed before one that should only hand over.
  setenv("ZV_TEST_SERVE", "1", 1);
  zvtest::Child first({StartChild()});
  // Waits until the first instance is serving; without this the second child could start early and
  // win the lock itself.
  ASSERT_TRUE(first.WaitForLine("ready"));
  {
    unsetenv("ZV_TEST_SERVE");
    zvtest::Child second({StartChild(), "/URL:http://127.0.0.1/one"});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_TRUE(first.WaitForLine("record 0 6 http://127.0.0.1/one"));
  }
  first.KillHard();  // leaves its lock file and socket behind

  setenv("ZV_TEST_SERVE", "1", 1);
  zvtest::Child next({StartChild(), "/minimized:"});
  unsetenv("ZV_TEST_SERVE");
  // Getting this far shows that leftovers of a killed process neither keep the lock nor stop a new
  // channel from being opened.
  ASSERT_TRUE(next.WaitForLine("ready")) << "the next start became the first instance";
  zvtest::Child another({StartChild(), "/newdownload:", "/URL:http://127.0.0.1/two"});
  EXPECT_EQ(another.Wait(), 1);
  EXPECT_TRUE(next.WaitForLine("record 4 6 http://127.0.0.1/two"));
}

}  // namespace
