// Test helpers for the instance lock and hand-off tests: a private XDG run-time
// and config folder per test, and child processes started without a shell.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zvtest {

// Points XDG_RUNTIME_DIR and XDG_CONFIG_HOME at fresh folders for the life of the
// object (children started meanwhile inherit them) and removes them afterwards.
class ScopedXdgDirs {
 public:
  ScopedXdgDirs() {
    char tmpl[] = "/tmp/zv-handoff-XXXXXX";
    const char* d = mkdtemp(tmpl);
    root_ = d != nullptr ? d : "";
    std::filesystem::create_directories(root_ + "/run");
    std::filesystem::create_directories(root_ + "/config");
    std::filesystem::permissions(root_ + "/run", std::filesystem::perms::owner_all);
    Save("XDG_RUNTIME_DIR", root_ + "/run");
    Save("XDG_CONFIG_HOME", root_ + "/config");
  }
  ~ScopedXdgDirs() {
    for (auto& [name, value, had] : saved_) {
      if (had) setenv(name.c_str(), value.c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  const std::string& Root() const { return root_; }

 private:
  void Save(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr ? old : "", old != nullptr});
    setenv(name, value.c_str(), 1);
  }
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::string root_;
  std::vector<Saved> saved_;
};

// A child program of the tests with its stdout on a pipe; killed (SIGKILL) and
// reaped by the destructor if it still runs.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
    }
    if (out_ >= 0) close(out_);
  }
  pid_t Pid() const { return pid_; }

  // Reads stdout until it holds the line, or the time is up.
  bool WaitForLine(const std::string& line, int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text_.find(line + "\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[256];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      text_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // Exit code once the child ends (-1 if it was killed by a signal or never ran).
  int Wait() {
    if (pid_ <= 0) return -1;
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  void KillHard() {
    if (pid_ <= 0 || reaped_) return;
    kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string text_;
};

// Polls cond every 20 ms until it holds or the time is up.
template <typename F>
bool Eventually(F cond, int timeoutMs = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zvtest
