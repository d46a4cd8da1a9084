/*
 * Launches child processes and collects their end, and turns command-line text into argument
 * vectors. Both public spawn calls go through one helper that sets up the child; the bare pid it
 * yields is the only link to the waiting half. That pid has to be reaped once, by a wait that
 * returns 1 or through DetachProcess, and not used afterwards, as the kernel may give the number
 * to another process.
 */
#include "platform/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// Each status macro is meaningful only after its matching WIF test. A child killed by SIGKILL (9)
// yields 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A descriptor that becomes readable when the child ends (Linux 5.3+), or -1.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// Waits for pid without a time limit, retrying on signals.
int WaitForever(pid_t pid, int* status) {
  for (;;) {
    pid_t r = ::waitpid(pid, status, 0);
    if (r == pid) return 1;
    // An interrupted wait has reaped nothing, so it is repeated; an error such as ECHILD, for a
    // pid already reaped, would repeat without end.
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

}  // namespace

namespace {

int Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
          bool quietStdout, pid_t* pid, int* error) {
  if (error) *error = 0;
  if (program.empty()) {
    if (error) *error = ENOENT;
    return 0;
  }
  // Borrows the strings' own buffers, so program and args must stay unchanged until posix_spawnp
  // returns.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);

  // Our process ignores SIGPIPE and worker threads may block signals; a started
  // program must not inherit either.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The child performs these actions in the order added, before it executes the program. With the
  // folder change among them, a relative program "./tool" with folder "/opt" is looked for as
  // /opt/tool.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (quietStdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  pid_t child = -1;
  int rc = ::posix_spawnp(&child, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = rc;
    return 0;
  }
  *pid = child;
  return 1;
}

}  // namespace

int SpawnProcess(const std::string& program, const std::vector<std::string>& args, pid_t* pid, int* error) {
  return Spawn(program, args, std::string(), false, pid, error);
}

int SpawnProcessIn(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                   pid_t* pid, int* error) {
  return Spawn(program, args, folder, true, pid, error);
}

int WaitProcess(pid_t pid, int timeout_ms, int* exit_code) {
  // waitpid reads 0 and negative values as a group of children or any child, so they could reap
  // one that belongs to another caller.
  if (pid <= 0) return -1;
  int status = 0;
  if (timeout_ms < 0) {
    if (WaitForever(pid, &status) != 1) return -1;
    if (exit_code) *exit_code = ExitCodeOf(status);
    return 1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int pfd = OpenPidFd(pid);
  for (;;) {
    // Checked before the deadline, so a time-out of 0 still makes one test and a child that ends
    // during the last wait is reported as ended.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (pfd >= 0) ::close(pfd);
      if (exit_code) *exit_code = ExitCodeOf(status);
      return 1;
    }
    if (r < 0 && errno != EINTR) {
      if (pfd >= 0) ::close(pfd);
      return -1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (pfd >= 0) ::close(pfd);
      return 0;
    }
    // The poll only cuts the wait short; its result is ignored because the next waitpid decides.
    // Without a descriptor the loop looks again every 10 ms or less.
    if (pfd >= 0) {
      struct pollfd p = {pfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
}

void DetachProcess(pid_t pid) {
  if (pid <= 0) return;
  // A plain helper thread (not a registered worker): it only reaps the child.
  std::thread([pid] {
    int status;
    WaitForever(pid, &status);
  }).detach();
}

int RunProcess(const std::string& program, const std::vector<std::string>& args, int timeout_ms,
               int* exit_code) {
  pid_t pid;
  if (!SpawnProcess(program, args, &pid)) return 0;
  int r = WaitProcess(pid, timeout_ms, exit_code);
  if (r == 1) return 1;
  // After -1 the pid may no longer be our child, so only a time-out sends the signal. kill does
  // not wait for the end, hence the second wait; *exit_code stays untouched.
  if (r == 0) {
    ::kill(pid, SIGKILL);
    int status;
    WaitForever(pid, &status);
  }
  return 0;
}

int StartProcess(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid;
  if (!SpawnProcess(program, args, &pid)) return 0;
  DetachProcess(pid);
  return 1;
}

int OpenWithDesktop(const std::string& path_or_url) {
  if (path_or_url.empty()) return 0;
  std::string target = path_or_url;
  if (target[0] == '-') target = "./" + target;
  return StartProcess("xdg-open", {target});
}

// text must not refer to a string inside *words, which is cleared before the reading starts.
// Results gather in out, so a failure halfway leaves no partial list.
int SplitCommandWords(std::string_view text, std::vector<std::string>* words) {
  words->clear();
  std::vector<std::string> out;
  std::string cur;
  // Kept apart from cur being empty so that empty quotes count: a '' b gives three words. Touching
  // pieces join, so a'b c'd gives the single word ab cd.
  bool in_word = false;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) {
        out.push_back(std::move(cur));
        cur.clear();
        in_word = false;
      }
      ++i;
    } else if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos) return 0;
      cur.append(text.substr(i + 1, end - i - 1));
      in_word = true;
      i = end + 1;
    } else if (c == '"') {
      in_word = true;
      ++i;
      for (;;) {
        if (i >= n) return 0;
        char d = text[i];
        if (d == '"') {
          ++i;
          break;
        }
        // A backslash before other characters stays: C:\dir keeps it inside double quotes, but
        // becomes C:dir without them.
        if (d == '\\' && i + 1 < n &&
            (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '$' || text[i + 1] == '`' ||
             text[i + 1] == '\n')) {
          if (text[i + 1] != '\n') cur.push_back(text[i + 1]);
          i += 2;
          continue;
        }
        cur.push_back(d);
        ++i;
      }
    } else if (c == '\\') {
      if (i + 1 >= n) return 0;
      // An escaped newline vanishes without setting in_word, so a continued line between blanks
      // adds no empty word.
      if (text[i + 1] != '\n') {
        cur.push_back(text[i + 1]);
        in_word = true;
      }
      i += 2;
    } else {
      cur.push_back(c);
      in_word = true;
      ++i;
    }
  }
  if (in_word) out.push_back(std::move(cur));
  *words = std::move(out);
  return 1;
}

namespace {

// Replaces every "%file%" (any letter case) in word by path, in one pass so a
// path that itself contains the placeholder is not replaced again. 1 when any.
int ReplacePlaceholder(std::string* word, const std::string& path) {
  static const char kKey[] = "%file%";
  const size_t klen = sizeof kKey - 1;
  std::string out;
  int found = 0;
  size_t i = 0;
  while (i < word->size()) {
    // With fewer than six characters left there is no match, which also keeps i + k inside the
    // word.
    bool match = i + klen <= word->size();
    for (size_t k = 0; match && k < klen; ++k) {
      char ch = (*word)[i + k];
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      match = ch == kKey[k];
    }
    if (match) {
      out += path;
      i += klen;
      found = 1;
    } else {
      out.push_back((*word)[i++]);
    }
  }
  if (found) *word = std::move(out);
  return found;
}

}  // namespace

int BuildVirusScanArgs(std::string_view param, const std::string& path, std::vector<std::string>* args) {
  std::vector<std::string> words;
  // Splitting comes before replacing, so blanks in path cannot split it: -s "%FILE%" with /tmp/a b
  // gives two words, -s and /tmp/a b. An empty param leaves just the path.
  if (!SplitCommandWords(param, &words)) {
    args->clear();
    return 0;
  }
  int found = 0;
  for (std::string& w : words) found |= ReplacePlaceholder(&w, path);
  if (!found) words.push_back(path);
  *args = std::move(words);
  return 1;
}

}  // namespace platform
