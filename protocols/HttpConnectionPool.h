// Connections kept open between HTTP requests to the same server. An answer
// read to its end on a connection the server keeps open leaves the
// connection here; the next request to that server (from any thread: the
// next download of a list, or the same connection thread asking for its next
// range) takes it up instead of connecting again. Connections that the
// server closed meanwhile, or that waited too long, are closed when found.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "protocols/HttpUrl.h"
#include "protocols/ProxySettings.h"
#include "protocols/TcpSocket.h"

namespace protocols {

class HttpConnectionPool {
 public:
  using Clock = std::chrono::steady_clock;
  // Idle connections kept per server and in all; the oldest go first.
  static constexpr size_t kMaxPerServer = 16;
  static constexpr size_t kMaxIdle = 64;
  // How long an idle connection is kept: servers close theirs after a few
  // seconds to a minute, and one that waited longer is rarely of use.
  static constexpr std::chrono::seconds kIdleTime{15};

  // The one pool of the process (never destroyed: a TLS connection must not
  // outlive the TLS library's own clean-up at exit).
  static HttpConnectionPool& Instance();

  // What a connection can be used for again: the same scheme, server and
  // port, reached the same way (directly, or through the same proxy with the
  // same login).
  static std::string KeyOf(const HttpUrlParts& url, const ProxySettings& proxy);

  void Put(const std::string& key, std::unique_ptr<IdleConnection> connection);
  // The connection of key that was parked last and is still usable, or none.
  std::unique_ptr<IdleConnection> Take(const std::string& key);
  // Closes the connections idle for longer than kIdleTime.
  void CloseExpired();
  // Closes every idle connection.
  void Clear();
  size_t IdleCount();

  // Switches keeping connections off (and back on); for tests of single requests.
  void SetEnabled(bool on);

 private:
  HttpConnectionPool() = default;
  struct Entry {
    std::unique_ptr<IdleConnection> connection;
    Clock::time_point since;
  };
  // Removes the oldest connection of all (caller holds the lock).
  std::unique_ptr<IdleConnection> DropOldestLocked();

  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Entry>> idle_;  // per key, oldest first
  size_t count_ = 0;
  bool enabled_ = true;
};

}  // namespace protocols
