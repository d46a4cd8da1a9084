// A small HTTP file server on 127.0.0.1 for engine tests: it serves one body
// with byte ranges and can misbehave on purpose - drop connections in the middle
// of a cell, stall, answer 503, answer a range request with the whole file - and
// counts the body bytes it sent, so that tests can tell a resume from a restart.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "tests/support/FakeServer.h"

namespace zvtest {

struct RangeServerOptions {
  double dropChance = 0;         // body cut at a random byte, connection closed
  double stallChance = 0;        // part of the body, then silence until the client gives up
  double unavailableChance = 0;  // 503
  double ignoreRangeChance = 0;  // 200 with the whole body to a range request
  bool ranges = true;            // false: never a range answer
  bool chunked = false;          // the body as chunks, no length, no ranges
  uint32_t bytesPerSecond = 0;   // per connection; 0: as fast as possible
  std::string status;            // a fixed status line instead ("401 Unauthorized", ...)
  std::string extraHeaders;      // added to every answer, each ending in CR LF
  uint32_t seed = 1;
};

class RangeServer {
 public:
  RangeServer(std::string body, RangeServerOptions options)
      : body_(std::move(body)), o_(std::move(options)), rng_(o_.seed),
        server_([this](FakeConn& c) { Serve(c); }) {}
  ~RangeServer() { Open(); server_.Stop(); }

  uint16_t Port() const { return server_.Port(); }
  std::string Url(const std::string& path = "/file.bin") const {
    return "http://127.0.0.1:" + std::to_string(Port()) + path;
  }
  uint64_t BytesServed() const { return served_.load(); }
  int Requests() const { return requests_.load(); }
  int Connections() const { return server_.Connections(); }
  // Requests for a later offset that got the whole file.
  int IgnoredRanges() const { return ignored_.load(); }
  // Live connections that are sending a body right now.
  int Sending() const { return sending_.load(); }
  // While closed, answers wait (the clients stay connected and silent).
  void Close() {
    std::lock_guard<std::mutex> l(m_);
    gateOpen_ = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> l(m_);
      gateOpen_ = true;
    }
    cv_.notify_all();
  }
  std::string Transcript(size_t i) const { return server_.Transcript(i); }
  // Changes the faults while the server runs.
  void SetFaults(double drop, double stall, double unavailable, double ignoreRange) {
    std::lock_guard<std::mutex> l(m_);
    o_.dropChance = drop;
    o_.stallChance = stall;
    o_.unavailableChance = unavailable;
    o_.ignoreRangeChance = ignoreRange;
  }

 private:
  double Roll() {
    std::lock_guard<std::mutex> l(m_);
    return std::uniform_real_distribution<double>(0, 1)(rng_);
  }
  uint64_t Pick(uint64_t below) {
    std::lock_guard<std::mutex> l(m_);
    return below == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, below - 1)(rng_);
  }
  RangeServerOptions Faults() {
    std::lock_guard<std::mutex> l(m_);
    return o_;
  }

  bool SendBody(FakeConn& c, const std::string& bytes) {
    const size_t piece = 16384;
    auto start = std::chrono::steady_clock::now();
    for (size_t off = 0; off < bytes.size(); off += piece) {
      // Paced before each piece, so that the last one ends the answer at once.
      if (o_.bytesPerSecond != 0)
        std::this_thread::sleep_until(
            start + std::chrono::microseconds(static_cast<int64_t>(off * 1000000.0 / o_.bytesPerSecond)));
      const size_t n = std::min(piece, bytes.size() - off);
      if (!c.Send(bytes.substr(off, n))) return false;
      served_ += n;
    }
    return true;
  }

  void Serve(FakeConn& c) {
    const std::string head = c.ReadUntil("\r\n\r\n");
    if (head.empty()) return;
    ++requests_;
    {
      std::unique_lock<std::mutex> l(m_);
      cv_.wait(l, [this] { return gateOpen_; });
    }
    const RangeServerOptions f = Faults();
    if (!f.status.empty()) {
      c.Send("HTTP/1.1 " + f.status + "\r\nContent-Length: 0\r\n" + f.extraHeaders + "\r\n");
      return;
    }
    if (Roll() < f.unavailableChance) {
      c.Send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    if (f.chunked) {
      std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + f.extraHeaders + "\r\n";
      c.Send(out);
      for (size_t off = 0; off < body_.size(); off += 10000) {
        const size_t n = std::min<size_t>(10000, body_.size() - off);
        char len[32];
        std::snprintf(len, sizeof len, "%zx\r\n", n);
        if (!c.Send(len) || !SendBody(c, body_.substr(off, n)) || !c.Send("\r\n")) return;
      }
      c.Send("0\r\n\r\n");
      return;
    }
    uint64_t from = 0, to = body_.size() ? body_.size() - 1 : 0;
    bool range = false;
    const size_t r = head.find("Range: bytes=");
    const bool askedLater = r != std::string::npos && std::strtoull(head.c_str() + r + 13, nullptr, 10) > 0;
    if (r != std::string::npos && f.ranges && Roll() >= f.ignoreRangeChance) {
      range = true;
      from = std::strtoull(head.c_str() + r + 13, nullptr, 10);
      const size_t dash = head.find('-', r + 13);
      if (dash != std::string::npos && std::isdigit(static_cast<unsigned char>(head[dash + 1])))
        to = std::min<uint64_t>(to, std::strtoull(head.c_str() + dash + 1, nullptr, 10));
      if (from >= body_.size()) {
        c.Send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
        return;
      }
    }
    if (askedLater && !range) ++ignored_;
    const uint64_t length = to - from + 1;
    std::string out = range ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    out += "Content-Length: " + std::to_string(length) + "\r\n";
    if (range)
      out += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
             std::to_string(body_.size()) + "\r\n";
    out += f.extraHeaders + "\r\n";
    if (!c.Send(out)) return;
    std::string slice = body_.substr(from, length);
    ++sending_;
    const double roll = Roll();
    if (roll < f.dropChance) {
      SendBody(c, slice.substr(0, Pick(slice.size())));
      c.Close();
    } else if (roll < f.dropChance + f.stallChance) {
      SendBody(c, slice.substr(0, Pick(slice.size())));
      c.WaitPeerClose(60000);
    } else {
      SendBody(c, slice);
    }
    --sending_;
  }

  std::string body_;
  RangeServerOptions o_;
  std::mt19937 rng_;
  std::mutex m_;
  std::condition_variable cv_;
  bool gateOpen_ = true;
  std::atomic<uint64_t> served_{0};
  std::atomic<int> requests_{0};
  std::atomic<int> sending_{0};
  std::atomic<int> ignored_{0};
  FakeTcpServer server_;  // last: its threads use everything above
};

// Deterministic random bytes.
inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& ch : s) ch = static_cast<char>(g());
  return s;
}

}  // namespace zvtest
