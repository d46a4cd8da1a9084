/*
 * Parks idle connections in a map from key to a list ordered oldest to newest, so that a later
 * request with the same key can take one up. Put adds at the back and Take searches from the back,
 * while CloseExpired works from the front. One mutex guards the map, count_ and enabled_, and
 * count_ has to change with each entry added or removed. Connections to be closed are moved into
 * locals that outlive the lock, so other threads do not wait while they close.
 */
#include "protocols/HttpConnectionPool.h"

#include <vector>

namespace protocols {

HttpConnectionPool& HttpConnectionPool::Instance() {
  static HttpConnectionPool* pool = new HttpConnectionPool();
  return *pool;
}

// The path is not part of the key, so a connection can serve another file on the same server.
// Proxy settings count only while the proxy is enabled.
std::string HttpConnectionPool::KeyOf(const HttpUrlParts& url, const ProxySettings& proxy) {
  std::string key = url.secure ? "https://" : "http://";
  key += url.host + ":" + std::to_string(url.port);
  if (proxy.httpEnabled != 0) {
    key += " via " + proxy.httpHost + ":" + std::to_string(proxy.httpPort);
    if (proxy.httpLogin != 0) key += " as " + proxy.httpUserName + ":" + proxy.httpPassword;
  }
  return key;
}

void HttpConnectionPool::Put(const std::string& key, std::unique_ptr<IdleConnection> connection) {
  // With null turned away here, Take can call Usable on an entry without a check.
  if (!connection) return;
  std::unique_ptr<IdleConnection> dropped;  // closed after the lock is given up
  std::lock_guard<std::mutex> lock(mutex_);
  if (!enabled_) return;
  auto& list = idle_[key];
  // A full list gives up its own oldest entry, so the total does not grow: with 64 parked in all,
  // count_ goes to 63 and back to 64.
  if (list.size() >= kMaxPerServer) {
    dropped = std::move(list.front().connection);
    list.pop_front();
    --count_;
  } else if (count_ >= kMaxIdle) {
    dropped = DropOldestLocked();
  }
  list.push_back(Entry{std::move(connection), Clock::now()});
  ++count_;
}

std::unique_ptr<IdleConnection> HttpConnectionPool::Take(const std::string& key) {
  std::vector<std::unique_ptr<IdleConnection>> stale;
  std::unique_ptr<IdleConnection> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = idle_.find(key);
    if (it == idle_.end()) return nullptr;
    const auto oldest = Clock::now() - kIdleTime;
    auto& list = it->second;
    // Newest first, with unusable entries removed on the way. Given ages of 20, 10 and 2 seconds
    // where the server closed the last, that one goes to stale, the 10-second one is returned and
    // the 20-second one stays for a later call.
    while (!list.empty() && !found) {
      Entry e = std::move(list.back());
      list.pop_back();
      --count_;
      if (e.since >= oldest && e.connection->Usable())
        found = std::move(e.connection);
      else
        stale.push_back(std::move(e.connection));
    }
    if (list.empty()) idle_.erase(it);
  }
  return found;
}

// Comparing only the front of each list is enough, as that is its oldest entry. The connection is
// returned rather than closed here because the caller still holds the lock.
std::unique_ptr<IdleConnection> HttpConnectionPool::DropOldestLocked() {
  auto oldest = idle_.end();
  for (auto it = idle_.begin(); it != idle_.end(); ++it)
    if (!it->second.empty() && (oldest == idle_.end() || it->second.front().since < oldest->second.front().since))
      oldest = it;
  if (oldest == idle_.end()) return nullptr;
  std::unique_ptr<IdleConnection> c = std::move(oldest->second.front().connection);
  oldest->second.pop_front();
  --count_;
  if (oldest->second.empty()) idle_.erase(oldest);
  return c;
}

void HttpConnectionPool::CloseExpired() {
  std::vector<std::unique_ptr<IdleConnection>> expired;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto oldest = Clock::now() - kIdleTime;
    for (auto it = idle_.begin(); it != idle_.end();) {
      auto& list = it->second;
      // Put stamps entries under the lock from a steady clock, so the first one young enough ends
      // the search of its list.
      while (!list.empty() && list.front().since < oldest) {
        expired.push_back(std::move(list.front().connection));
        list.pop_front();
        --count_;
      }
      it = list.empty() ? idle_.erase(it) : std::next(it);
    }
  }
}

void HttpConnectionPool::Clear() {
  // Declared before the lock, so it is destroyed after the unlock and the connections close then.
  std::unordered_map<std::string, std::deque<Entry>> all;
  std::lock_guard<std::mutex> lock(mutex_);
  all.swap(idle_);
  count_ = 0;
}

size_t HttpConnectionPool::IdleCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

void HttpConnectionPool::SetEnabled(bool on) {
  std::unordered_map<std::string, std::deque<Entry>> all;
  std::lock_guard<std::mutex> lock(mutex_);
  // While this is off, Put parks nothing. Switching it on again starts with an empty pool.
  enabled_ = on;
  if (!on) {
    all.swap(idle_);
    count_ = 0;
  }
}

}  // namespace protocols
