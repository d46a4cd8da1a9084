// Hangs a registered thread in a blocking call and ends it the way hung
// threads are ended (optionally suspended first, then terminated), then checks
// that the thread unwound, that nothing of it is left registered, and that the
// process still works: a new thread runs, memory is handed out, the blocked
// call's objects were destroyed. Exits 0 when every check held, 1 when one
// failed; a crash shows as the signal that ended it.
//
//   threadstop_child <poll|recv|socket|semaphore> <suspend|plain>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Semaphore.h"
#include "foundation/ThreadLib.h"
#include "protocols/TcpSocket.h"
#include "tests/support/ChildChecks.h"
#include "tests/support/Eventually.h"
#include "tests/support/FakeServer.h"

namespace {

// The machine may be loaded: waits are generous.
bool Eventually(const std::function<bool()>& done) { return zvtest::Eventually(done, std::chrono::seconds(30)); }

struct Hang {
  std::string how;
  int fds[2] = {-1, -1};
  uint16_t port = 0;
  Semaphore never;  // created taken, never released
  std::atomic<bool> entered{false};
  std::atomic<bool> returned{false};
  std::atomic<bool> unwound{false};
  std::atomic<int> result{-99};
};

// Set by its destructor: the cancelled stack was unwound down to here.
struct Witness {
  Hang& h;
  ~Witness() { h.unwound = true; }
};

uint32_t HangThread(void* arg) {
  Hang& h = *static_cast<Hang*>(arg);
  Witness w{h};
  std::vector<char> onTheHeap(4096, 'x');  // freed by the unwinding
  if (h.how == "poll") {
    pollfd p{h.fds[0], POLLIN, 0};
    h.entered = true;
    h.result = ::poll(&p, 1, -1);
  } else if (h.how == "recv") {
    char c;
    h.entered = true;
    h.result = static_cast<int>(::recv(h.fds[0], &c, 1, 0));
  } else if (h.how == "socket") {
    protocols::TcpSocket s;
    if (s.Create() && s.ConnectAddress(htonl(INADDR_LOOPBACK), h.port)) {
      char buf[16];
      h.entered = true;
      h.result = static_cast<int>(s.ReceiveSome(buf, sizeof buf, 100000));
    }
  } else if (h.how == "semaphore") {
    h.entered = true;
    h.never.Take();
    h.result = 1;
  }
  h.returned = true;
  return 0;
}

uint32_t Quick(void* arg) {
  static_cast<std::atomic<int>*>(arg)->store(1);
  return 0;
}

// One hung thread ended; delayUs after it said it is about to block.
void EndOne(const std::string& how, bool suspend, uint16_t port, int delayUs) {
  Hang h;
  h.how = how;
  h.port = port;
  CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, h.fds) == 0);
  const uint32_t before = ThreadLib::Count();
  const uint32_t id = ThreadLib::CreateWithStack(&HangThread, &h, 1024);
  CHECK(id != 0);
  CHECK(ThreadLib::Start(id) == 1);
  CHECK(Eventually([&] { return h.entered.load(); }));
  std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
  if (suspend) CHECK(ThreadLib::Suspend(id) == 1);
  CHECK(ThreadLib::Terminate(id) == 1);
  CHECK(Eventually([&] { return h.unwound.load(); }));
  CHECK(!h.returned.load());
  CHECK(ThreadLib::Count() == before);
  // The process goes on as before.
  std::atomic<int> ran{0};
  const uint32_t next = ThreadLib::Create(&Quick, &ran);
  CHECK(next != 0 && ThreadLib::Start(next) == 1);
  CHECK(Eventually([&] { return ran.load() == 1; }));
  CHECK(Eventually([&] { return ThreadLib::Count() == before; }));
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 1000; ++i) blocks.emplace_back(new char[1000]);
  ::close(h.fds[0]);
  ::close(h.fds[1]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: threadstop_child <poll|recv|socket|semaphore> <suspend|plain>\n");
    return 2;
  }
  const std::string how = argv[1];
  const bool suspend = std::strcmp(argv[2], "suspend") == 0;
  if (!ThreadLib::Initialize()) return 1;
  {
    // Accepts and stays silent until the client goes.
    zvtest::FakeTcpServer silent([](zvtest::FakeConn& c) { c.WaitPeerClose(); });
    // Well inside the blocking call, then at moments around its start, where
    // the signals meet the thread on its way in.
    EndOne(how, suspend, silent.Port(), 300000);
    std::mt19937 rng(1);
    for (int round = 0; round < 100 && zvtest::ChildFailures() == 0; ++round)
      EndOne(how, suspend, silent.Port(), static_cast<int>(rng() % 2000));
  }
  ThreadLib::Shutdown();
  return zvtest::ChildResult(std::string(argv[1]) + " " + argv[2]);
}
