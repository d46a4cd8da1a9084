// What the download list's writes cost on this disk: many short downloads
// going through their states from several threads, written at once and
// written behind, and how long a change takes to reach the disk when written
// behind (the time a Flush waits). Run by hand:
//   build/bench/listwrite/bench_listwrite [downloads] [threads] [folder]
// (defaults 400, 16, a temporary folder under /tmp that is removed at the end;
// give a folder on the disk the list really lives on).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "downloadlist/DownloadListStore.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// One short download: added, queued, started, sized, completed.
void Lifecycle(CDownloadListStore& store, unsigned n) {
  DownloadRecord r;
  r.URLorg = r.URL = "http://h.test/f" + std::to_string(n);
  r.FileName = "/tmp/f" + std::to_string(n);
  r.Status = kStatusQueued;
  uint32_t id = 0;
  if (store.Add(r, id) != 0) std::abort();
  store.MarkConnecting(id);
  store.MarkReceiving(id);
  store.SetSizeInfo(id, 65536, 0);
  DownloadProgress p;
  p.bytesReceived = 65536;
  store.Complete(id, p, r.FileName);
}

double Run(const std::string& folder, bool behind, unsigned downloads, unsigned threads,
           std::vector<double>* flushMs) {
  std::filesystem::remove_all(folder);
  DownloadListOptions o;
  o.folder = folder;
  o.writeBehind = behind;
  CDownloadListStore store;
  if (!store.Open(false, o)) {
    std::fprintf(stderr, "cannot open a list in %s\n", folder.c_str());
    std::exit(1);
  }
  std::atomic<unsigned> next{0};
  std::atomic<bool> done{false};
  const auto t0 = Clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (unsigned n; (n = next++) < downloads;) Lifecycle(store, n);
    });
  // Meanwhile: how long a change made now takes to be on the disk.
  std::thread prober;
  if (behind && flushMs != nullptr)
    prober = std::thread([&] {
      while (!done) {
        const auto f0 = Clock::now();
        if (store.Flush() != 1) std::abort();
        flushMs->push_back(Ms(f0));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
  for (auto& w : workers) w.join();
  if (store.Flush() != 1) std::abort();
  const double ms = Ms(t0);
  done = true;
  if (prober.joinable()) prober.join();
  if (store.Close() != 1) std::abort();
  return ms;
}

void Percentiles(const char* what, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("%s: %zu samples, median %.1f ms, 90%% %.1f ms, max %.1f ms\n", what, v.size(), v[v.size() / 2],
              v[v.size() * 9 / 10], v.back());
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned downloads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 400;
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 16;
  const bool own = argc <= 3;
  const std::string folder = own ? "/tmp/zv-bench-listwrite-" + std::to_string(::getpid()) : argv[3];
  const double sync = Run(folder, false, downloads, threads, nullptr);
  std::vector<double> flushMs;
  const double behind = Run(folder, true, downloads, threads, &flushMs);
  std::printf("%u downloads x 5 changes from %u threads\n", downloads, threads);
  std::printf("written at once:  %.0f ms (%.2f ms per download)\n", sync, sync / downloads);
  std::printf("written behind:   %.0f ms (%.2f ms per download, the last Flush included)\n", behind,
              behind / downloads);
  Percentiles("a change to the disk while busy (Flush wait)", flushMs);
  // Idle: one change and its Flush, again and again.
  {
    std::filesystem::remove_all(folder);
    DownloadListOptions o;
    o.folder = folder;
    CDownloadListStore store;
    if (!store.Open(false, o)) return 1;
    DownloadRecord r;
    r.URLorg = r.URL = "http://h.test/idle";
    uint32_t id = 0;
    store.Add(r, id);
    std::vector<double> idle;
    for (int i = 0; i < 50; ++i) {
      const auto t0 = Clock::now();
      store.SetComment(id, std::to_string(i));
      if (store.Flush() != 1) return 1;
      idle.push_back(Ms(t0));
    }
    Percentiles("a change to the disk when idle (one replace)", idle);
    store.Close();
  }
  if (own) std::filesystem::remove_all(folder);
  return 0;
}
