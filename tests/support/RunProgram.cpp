/*
 * Starts child processes with posix_spawn and reduces their wait status to one int. RunProgram
 * ties the child's stdout and stderr to two pipes, drains both to end of file and only then reaps
 * the child through WaitProgram. StartProgram returns at once, and its caller must pass the pid to
 * WaitProgram to reap the child.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zvtest {
namespace {

// The pointers borrow the strings' own buffers, so argv must outlive the result unchanged.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> v;
  for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

}  // namespace

pid_t StartProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  auto av = Argv(argv);
  pid_t pid = -1;
  if (posix_spawn(&pid, av[0], nullptr, nullptr, av.data(), environ) != 0) return -1;
  return pid;
}

int WaitProgram(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramResult RunProgram(const std::vector<std::string>& argv) {
  ProgramResult r;
  if (argv.empty()) return r;
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return r;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  auto av = Argv(argv);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write ends before reading: while one stays open, read never returns 0
  // and the loop never ends.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc == 0) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    // Both pipes are drained together, because a child blocked on a full stderr pipe would never
    // finish its stdout.
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[4096];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          // poll skips a negative fd, so the finished pipe drops out while the other goes on.
          fds[i].fd = -1;
          --open;
        }
      }
    }
    r.exitCode = WaitProgram(pid);
  }
  close(outPipe[0]);
  close(errPipe[0]);
  return r;
}

}  // namespace zvtest
