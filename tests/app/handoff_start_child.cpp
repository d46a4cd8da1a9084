// A ZelvoDM start as far as the single-instance decision: parses its arguments,
// decides, and exits with 10 (first instance), 1 (handed over), 2 (no running
// instance answered), 3 (refused) or 4 (malformed command line).
//
// With ZV_TEST_SERVE=1 a first instance stays: it listens on the hand-off
// channel, prints "ready", then "record <command> <option> <first text>" for
// every record it takes, until it is killed.
// Bring_to_front comes from the registry under $XDG_CONFIG_HOME.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/CommandLine.h"
#include "app/HandOffRecord.h"
#include "app/SingleInstance.h"
#include "platform/HandOffChannel.h"
#include "platform/InstanceLock.h"

int main(int argc, char** argv) {
  app::StartRequest req;
  std::string err;
  if (!app::ParseCommandLine(app::CommandLineFromArgs(argc, argv), req, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 4;
  }
  app::SingleInstanceEnv env;
  env.readBringToFront = app::ReadBringToFrontSetting;
  if (const char* w = std::getenv("ZV_TEST_FIND_WAIT_MS")) env.findWaitMs = std::atoi(w);

  platform::InstanceLock lock;
  std::string message;
  switch (app::DecideSingleInstance(req, lock, env, &message)) {
    case app::InstanceDecision::kFirst:
      break;
    case app::InstanceDecision::kHandedOver:
      return 1;
    case app::InstanceDecision::kNotFound:
      std::fprintf(stderr, "%s\n", message.c_str());
      return 2;
    case app::InstanceDecision::kRefused:
      std::fprintf(stderr, "%s\n", message.c_str());
      return 3;
  }
  const char* serve = std::getenv("ZV_TEST_SERVE");
  if (serve == nullptr || std::string(serve) != "1") return 10;

  platform::HandOffServer server;
  const int ok = server.Start(
      [](const uint8_t* d, size_t n) {
        app::HandOffRecord r;
        if (!app::DecodeHandOffRecord(d, n, r)) return 0u;
        std::printf("record %d %d %s\n", r.command, r.option, r.firstText.c_str());
        std::fflush(stdout);
        return 1u;
      },
      [](std::function<void()> done) { done(); });
  if (!ok) return 5;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
