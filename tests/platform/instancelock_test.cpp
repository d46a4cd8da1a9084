/*
 * Checks that one holder at a time gets the instance lock, that a run-time folder open to others
 * is refused, and that a killed holder does not block its successor. The last test runs a separate
 * program, because only a killed process leaves its lock file and socket behind.
 */
#include "platform/InstanceLock.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/HandOffChannel.h"
#include "platform/Xdg.h"
#include "tests/support/HandOffTestUtil.h"

namespace {

using platform::InstanceLock;

TEST(InstanceLock, OneHolderAtATime) {
  zvtest::ScopedXdgDirs dirs;
  InstanceLock first, second;
  EXPECT_EQ(first.Acquire(), InstanceLock::kFirst);
  EXPECT_EQ(InstanceLock::LockPath(), dirs.Root() + "/run/zelvo/ZelvoInstance!.lock");
  EXPECT_EQ(second.Acquire(), InstanceLock::kTaken);
  EXPECT_EQ(first.Acquire(), InstanceLock::kFirst) << "asking again while holding it";
  first.Release();
  EXPECT_EQ(second.Acquire(), InstanceLock::kFirst);
  EXPECT_TRUE(second.Held());
}

TEST(InstanceLock, RunTimeFolderOpenToOthersIsNotUsed) {
  zvtest::ScopedXdgDirs dirs;
  const std::string folder = dirs.Root() + "/run/zelvo";
  ASSERT_EQ(platform::MakeDirs(folder), 1);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  InstanceLock lock;
  // This result differs from kTaken: no other instance was found, the lock just could not be used.
  EXPECT_EQ(lock.Acquire(), InstanceLock::kNoLock);
}

// A first instance killed with -9 leaves its lock file and socket behind; the
// next start still becomes the first instance and answers on the channel.
TEST(InstanceLock, KilledHolderDoesNotStopTheNextStart) {
  zvtest::ScopedXdgDirs dirs;
  zvtest::Child holder({std::string(ZV_TEST_BIN_DIR) + "/instance_holder_child"});
  // The child prints this after it has the lock and is listening, so the checks below cannot run
  // too early.
  ASSERT_TRUE(holder.WaitForLine("ready"));
  {
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire(), InstanceLock::kTaken);
    EXPECT_EQ(platform::HandOffClient().Connect(), 1);
  }
  holder.KillHard();

  struct stat st;
  // Proves that the server started below has to replace a leftover socket.
  ASSERT_EQ(stat(platform::HandOffSocketPath().c_str(), &st), 0) << "the stale socket is still there";
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire(), InstanceLock::kFirst);
  platform::HandOffServer server;
  ASSERT_EQ(server.Start([](const uint8_t*, size_t) { return 1u; }, nullptr), 1);
  EXPECT_EQ(platform::HandOffClient().Connect(), 1);
}

}  // namespace
