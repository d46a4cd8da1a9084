// Runs in a private network whose only name server (127.0.0.1:53) never
// answers, so a name lookup hangs for as long as the resolver's time-outs
// allow. A socket connecting to a name must still give up at once on Abort.
// Exit 0 when it did; 1 with a message otherwise.
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "protocols/TcpSocket.h"
#include "tests/support/PrivateNetwork.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

// Bind-mounts text over a system file, in this process's mount namespace only.
bool MountOver(const char* target, const std::string& text) {
  char path[] = "/tmp/zv-etc-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  const bool mounted = written && ::mount(path, target, nullptr, MS_BIND, nullptr) == 0;
  ::unlink(path);
  return mounted;
}

}  // namespace

int main() {
  std::string error;
  if (!zvtest::EnterPrivateNetwork({}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return zvtest::kNoPrivateNetwork;
  }
  // A name server that takes every question and answers none.
  const int dns = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(53);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (dns < 0 || ::bind(dns, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return Fail("cannot bind 127.0.0.1:53");
  if (!MountOver("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:10 attempts:3\n") ||
      !MountOver("/etc/nsswitch.conf", "passwd: files\ngroup: files\nhosts: files dns\n"))
    return Fail("cannot mount the resolver's files");

  protocols::TcpSocket socket;
  std::atomic<bool> ended{false};
  int result = -1;
  std::thread connecting([&] {
    result = socket.Connect("nowhere.example", 80);
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (ended) {
    connecting.join();
    return Fail("the lookup did not hang: the test proves nothing");
  }
  socket.Abort();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ended && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!ended) {
    // The resolver gives up only after ~30 s; do not wait for it.
    std::fprintf(stderr, "Connect still blocked in the name lookup 5 s after Abort\n");
    std::_Exit(1);
  }
  connecting.join();
  if (result != 0) return Fail("Connect succeeded");
  if (socket.LastError() != ECANCELED) return Fail("Connect failed, but not as aborted");
  return 0;
}
