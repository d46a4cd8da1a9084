/*
 * Moves the calling process into network and mount namespaces of its own, where chosen host names
 * lead to loopback. EnterPrivateNetwork unshares, makes the mounts private, brings lo up and
 * bind-mounts a generated hosts file, in that order. The first step that fails ends it with a
 * message, and nothing is rolled back.
 */
#include "tests/support/PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zvtest {
namespace {

// Reads errno, so it must run before another call can change it.
std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A new network namespace starts with lo down. The socket only carries the ioctl calls.
int LoopbackUp(std::string& error) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = Why("socket");
    return 0;
  }
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  int ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  // The present flags are read first, so that setting two bits keeps the others.
  if (ok) {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  if (!ok) error = Why("bringing lo up");
  ::close(fd);
  return ok;
}

}  // namespace

int EnterPrivateNetwork(const std::vector<std::string>& names, std::string& error) {
  if (::geteuid() != 0) {
    error = "needs root to create a private network namespace";
    return 0;
  }
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    error = Why("unshare(CLONE_NEWNET | CLONE_NEWNS)");
    return 0;
  }
  // Private first, so that the hosts file mounted below never reaches the
  // machine's own mount table.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    error = Why("making mounts private");
    return 0;
  }
  if (!LoopbackUp(error)) return 0;

  char path[] = "/tmp/zv-hosts-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) {
    error = Why("mkstemp");
    return 0;
  }
  std::string hosts = "127.0.0.1 localhost\n";
  for (const std::string& n : names) hosts += "127.0.0.1 " + n + "\n";
  // mkstemp creates the file with mode 0600; it is opened up to 0644 so that other accounts can
  // resolve names too.
  bool written = ::write(fd, hosts.data(), hosts.size()) == static_cast<ssize_t>(hosts.size());
  ::fchmod(fd, 0644);
  ::close(fd);
  int mounted = written && ::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
  if (!mounted) error = Why("bind-mounting the hosts file");
  // The mount keeps the file's contents; its name is no longer needed.
  ::unlink(path);
  return mounted;
}

}  // namespace zvtest
