// Carries the engine's login questions to the window and the answers back.
//
// A connection thread that meets a login request calls Ask: the question is
// queued and the window is told by a post (never a blocking call into the
// window, which may itself be waiting for that download). The thread then
// waits until the window answers, or until its download is stopped or the
// broker shuts down, which answer "cancel". The window shows one question at
// a time: Next hands out the oldest unanswered one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "engine/EngineEnvironment.h"

namespace app {

class CCredentialsBroker {
 public:
  // post: tells the window that a question waits (any thread, must not block).
  explicit CCredentialsBroker(std::function<void()> post);
  ~CCredentialsBroker();
  CCredentialsBroker(const CCredentialsBroker&) = delete;
  CCredentialsBroker& operator=(const CCredentialsBroker&) = delete;

  // Connection thread: 1 with the answer in request, 0 when cancelled,
  // stopped (request.cancelled answers true) or shut down.
  int Ask(CredentialsRequest& request);

  // Window: the oldest question nobody shows yet; 0 when none.
  uint64_t Next(CredentialsRequest& out);
  // Window: the answer to a question Next handed out (ok 0: cancel). A
  // question whose asker gave up meanwhile is forgotten quietly.
  void Answer(uint64_t ticket, int ok, const std::string& userName, const std::string& password);
  // True while the asker of ticket still waits.
  bool Waiting(uint64_t ticket);
  // Every waiting question is answered "cancel"; later ones are refused.
  void Shutdown();

 private:
  struct Pending {
    CredentialsRequest request;
    bool shown = false;
    bool answered = false;
    int ok = 0;
  };
  std::function<void()> post_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<uint64_t, Pending> pending_;
  uint64_t nextTicket_ = 1;
  bool shutdown_ = false;
};

}  // namespace app
