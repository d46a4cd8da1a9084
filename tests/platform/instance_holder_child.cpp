// A first instance for the tests: takes the instance lock, listens on the
// hand-off channel, says "ready" and waits to be killed.
#include <unistd.h>

#include <cstdio>

#include "platform/HandOffChannel.h"
#include "platform/InstanceLock.h"

int main() {
  platform::InstanceLock lock;
  if (lock.Acquire() != platform::InstanceLock::kFirst) return 2;
  platform::HandOffServer server;
  if (!server.Start([](const uint8_t*, size_t) { return 1u; }, nullptr)) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
