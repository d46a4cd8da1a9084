/*
 * Starts a session bus of the test's own and, when asked, a keyring daemon on it. The constructor
 * spawns the bus, waits for its socket, then spawns the keyring and waits until it owns its bus
 * name; ok_ reports whether all requested steps worked. Spawn and Stop handle the child processes,
 * and the destructor ends them in reverse order.
 */
#include "tests/support/PrivateBus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/Eventually.h"
#include "tests/support/RunProgram.h"

extern char** environ;

namespace zvtest {

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input) {
  int in[2];
  // Close-on-exec keeps both pipe ends out of the started program; the dup2 copy on descriptor 0
  // does not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> envs = env;
  for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);  // the first entry of a name wins
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    std::vector<char*> a, ev;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    // Duplicates are dropped by name, so HOME=/a from env hides a later HOME=/b from environ.
    std::vector<std::string> seen;
    for (const auto& s : envs) {
      const std::string name = s.substr(0, s.find('='));
      bool dup = false;
      for (const auto& n : seen) dup = dup || n == name;
      if (dup) continue;
      seen.push_back(name);
      ev.push_back(const_cast<char*>(s.c_str()));
    }
    ev.push_back(nullptr);
    execvpe(a[0], a.data(), ev.data());
    // Reached only when the exec failed; _exit skips the exit handlers inherited from the test.
    // The parent still got a valid pid.
    _exit(127);
  }
  close(in[0]);
  if (!input.empty()) {
    const ssize_t w = write(in[1], input.data(), input.size());
    (void)w;  // a daemon that did not read it fails its own start, which the caller sees
  }
  // Closing the write end gives the child end-of-file after the input.
  close(in[1]);
  return pid;
}

void Stop(pid_t& pid) {
  // Also guards kill: a pid of -1 would signal every process the test may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

bool NameHasOwner(const std::string& address, const std::string& name) {
  const auto r = RunProgram({"/usr/bin/dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
  // Both checks count: a failed call has no answer, and a successful one may say "boolean false".
  return r.exitCode == 0 && r.out.find("boolean true") != std::string::npos;
}

PrivateBus::PrivateBus(bool keyring) {
  const std::string run = dir_.Path() + "/run";
  mkdir(run.c_str(), 0700);
  address_ = "unix:path=" + run + "/bus";
  // No service directories: nothing is started on demand, so a bus without
  // a keyring stays without one.
  const std::string config =
      dir_.Write("bus.conf", "<busconfig><type>session</type><listen>" + address_ +
                                 "</listen>"
                                 "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                                 "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");
  bus_ = Spawn({"dbus-daemon", "--nofork", "--config-file=" + config}, {}, "");
  struct stat st;
  // The socket's appearance in the folder is the sign that clients can find the bus.
  ok_ = bus_ > 0 && Eventually([&] { return stat((run + "/bus").c_str(), &st) == 0; });
  if (!ok_ || !keyring) return;
  const std::string home = dir_.Path() + "/home";
  mkdir(home.c_str(), 0700);
  // With --unlock the daemon reads the password from its standard input.
  keyring_ = Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                   {"HOME=" + home, "XDG_DATA_HOME=" + home + "/share", "XDG_RUNTIME_DIR=" + run,
                    "DBUS_SESSION_BUS_ADDRESS=" + address_},
                   "keyring-password");
  ok_ = keyring_ > 0 && Eventually([&] { return NameHasOwner(address_, "org.freedesktop.secrets"); });
}

PrivateBus::~PrivateBus() {
  // The keyring goes first, as it is a client of the bus. dir_ is destroyed after this body, so
  // the folder outlasts both.
  Stop(keyring_);
  Stop(bus_);
}

}  // namespace zvtest
