// Writes COUNT number values PREFIX0..PREFIX<COUNT-1> into the settings key,
// opening the key afresh for each write, once the file GO exists.
// Usage: registry_writer_child GO PREFIX COUNT; exit 0 when every write succeeded.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/Registry.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (access(argv[1], F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int count = std::stoi(argv[3]);
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser,
                                      "Software\\Zelvo Software\\ZelvoDM", true);
    if (!key || key->SetValue(argv[2] + std::to_string(i),
                              platform::RegValue::FromNumber(static_cast<uint32_t>(i))) != 1) {
      ++failed;
    }
  }
  if (failed != 0) std::fprintf(stderr, "%d writes failed\n", failed);
  return failed == 0 ? 0 : 1;
}
