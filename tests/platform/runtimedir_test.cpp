// The run-time folder without XDG_RUNTIME_DIR: /tmp/zelvo-<uid>, unless
// another user made that name first; then a private folder of our own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/Xdg.h"
#include "tests/support/TempDir.h"

namespace {

class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    if (rt != nullptr) saved_ = rt;
    hadRuntime_ = rt != nullptr;
    unsetenv("XDG_RUNTIME_DIR");
    setenv("XDG_CACHE_HOME", (dir_.Path() + "/cache").c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_) setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
  }
  zvtest::TempDir dir_;
  std::string saved_;
  bool hadRuntime_ = false;
};

// In a private mount namespace with a /tmp of its own (root only), the
// shared name is made by "another user" (nobody) before the first start.
TEST_F(RuntimeDirTest, AFolderTakenByAnotherUserIsPassedOver) {
  if (getuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = "setup failed";
    if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0) {
      const std::string shared = "/tmp/zelvo-" + std::to_string(getuid());
      if (mkdir(shared.c_str(), 0777) == 0 && chown(shared.c_str(), 65534, 65534) == 0 &&
          chmod(shared.c_str(), 0777) == 0) {
        // The folder lives in this namespace's /tmp: described from here.
        out = platform::RuntimeDir();
        struct stat st;
        if (lstat(out.c_str(), &st) == 0)
          out += " mode " + std::to_string(st.st_mode & 0777) + " uid " + std::to_string(st.st_uid);
      }
    }
    [[maybe_unused]] const ssize_t w = write(fds[1], out.data(), out.size());
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_NE("setup failed", got);
  EXPECT_EQ(dir_.Path() + "/cache/zelvo-run mode " + std::to_string(0700) + " uid " + std::to_string(getuid()), got);
}

}  // namespace
