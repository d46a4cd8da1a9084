/*
 * Parks connection threads that need a login until the window's thread supplies one. Ask files a
 * copy of the request under a fresh ticket, runs the post callback and loops; Next hands out the
 * copy, and Answer writes the result into the same entry, from which Ask copies it back. They
 * share pending_ under mutex_, and only Ask erases entries, so an entry never outlives its call.
 */
#include "app/CredentialsBroker.h"

#include <chrono>

namespace app {

namespace {
// How often a waiting asker looks at its download's stop flag.
constexpr auto kStopPoll = std::chrono::milliseconds(100);
}  // namespace

CCredentialsBroker::CCredentialsBroker(std::function<void()> post) : post_(std::move(post)) {}

CCredentialsBroker::~CCredentialsBroker() { Shutdown(); }

int CCredentialsBroker::Ask(CredentialsRequest& request) {
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> l(mutex_);
    if (shutdown_) return 0;
    ticket = nextTicket_++;
    Pending p;
    p.request = request;
    p.request.cancelled = {};  // the window never calls into the engine
    pending_[ticket] = std::move(p);
  }
  // Called with mutex_ released, because Next and Answer take the same mutex.
  if (post_) post_();
  std::unique_lock<std::mutex> l(mutex_);
  for (;;) {
    auto it = pending_.find(ticket);
    if (it == pending_.end()) return 0;
    if (it->second.answered) {
      int ok = it->second.ok;
      if (ok) {
        request.userName = it->second.request.userName;
        request.password = it->second.request.password;
      }
      pending_.erase(it);
      return ok;
    }
    if (shutdown_) {
      pending_.erase(it);
      return 0;
    }
    // The stop flag is read without the broker's lock held.
    l.unlock();
    // If an answer arrives during this call, the stop still wins and the answer is dropped.
    const bool stopped = request.cancelled && request.cancelled();
    l.lock();
    if (stopped) {
      pending_.erase(ticket);
      return 0;
    }
    // A notify sent while the lock was released above is missed, but the timeout bounds the delay:
    // the loop looks again after at most about 100 ms.
    cv_.wait_for(l, kStopPoll);
  }
}

uint64_t CCredentialsBroker::Next(CredentialsRequest& out) {
  std::lock_guard<std::mutex> l(mutex_);
  // The map is ordered by ticket and tickets only grow, so the first match is the oldest.
  for (auto& [ticket, p] : pending_) {
    if (p.shown || p.answered) continue;
    p.shown = true;
    out = p.request;
    return ticket;
  }
  return 0;
}

void CCredentialsBroker::Answer(uint64_t ticket, int ok, const std::string& userName, const std::string& password) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = pending_.find(ticket);
    if (it == pending_.end()) return;
    it->second.answered = true;
    it->second.ok = ok;
    if (ok) {
      it->second.request.userName = userName;
      it->second.request.password = password;
    }
  }
  cv_.notify_all();
}

bool CCredentialsBroker::Waiting(uint64_t ticket) {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = pending_.find(ticket);
  return it != pending_.end() && !it->second.answered;
}

void CCredentialsBroker::Shutdown() {
  {
    std::lock_guard<std::mutex> l(mutex_);
    shutdown_ = true;
  }
  cv_.notify_all();
}

}  // namespace app
