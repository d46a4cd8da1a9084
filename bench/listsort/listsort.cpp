// How long the list service takes to load a view of many downloads and to sort
// it by each column, both ways. Run by hand:
//   build/bench/listsort/bench_listsort [downloads]   (default 100000)
// The store lives in a temporary folder removed at the end.
//   build/bench/listsort/bench_listsort N --fill FOLDER
// only fills a list of N downloads into the table folder FOLDER and keeps it
// (bench/listwindow.sh opens it in the window).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ctime>
#include <string>
#include <vector>

#include "downloadlist/ListService.h"
#include "foundation/ThreadLib.h"
#include "platform/MessagePost.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// CPU time of the calling thread: the machine may be busy with other work.
double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

std::mutex m;
std::condition_variable cv;
uint32_t lastCount = 0;

const char* kColumnNames[kColumnCount] = {"icon (file name)", "file name", "progress", "status",  "size",
                                          "received",         "speed",     "priority", "created", "elapsed",
                                          "time left",        "retries",   "url"};

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  const bool fillOnly = argc > 3 && std::string(argv[2]) == "--fill";
  char tmpl[] = "/tmp/zv-listsort-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  ThreadLib::Initialize();
  int rc = 0;
  {
    CDownloadListStore store;
    DownloadListOptions o;
    o.folder = fillOnly ? std::string(argv[3]) : dir + "/data";
    o.downloadDir = dir + "/dl";
    o.durable = false;
    if (store.Open(false, o) != 1) return 1;

    auto t = Clock::now();
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (uint32_t i = 0; i < n; ++i) {
      DownloadRecord r;
      const uint32_t k = next();
      // Mixed letter case and no order in the names, so the sort has work.
      const char first = static_cast<char>(((k >> 8) % 2 ? 'A' : 'a') + (k >> 16) % 26);
      const std::string name = std::string(1, first) + std::to_string(next() % 1000000) + ".bin";
      r.URLorg = r.URL = "http://h" + std::to_string(k % 50) + ".test/files/" + std::to_string(i) + "/" + name;
      r.FileName = o.downloadDir + "/" + name;
      r.Status = static_cast<int32_t>(next() % 6);
      r.Priority = next() % 6;
      uint32_t id = 0;
      if (store.Add(r, id) != 0) {
        rc = 1;
        break;
      }
      store.SetSizeInfo(id, next(), 0);
      store.UpdateProgress(id, DownloadProgress{next() % 100000, next() % 50000, next() % 3600, next() % 3600, 0, 0});
    }
    std::printf("filled %u downloads in %.0f ms\n", n, Ms(t));
    if (fillOnly) {
      store.Close();
      ThreadLib::Shutdown();
      std::filesystem::remove_all(dir);
      return rc;
    }

    // What a start of the program pays for the list: reading and indexing it.
    store.Close();
    t = Clock::now();
    const double openCpu = CpuMs();
    if (store.Open(false, o) != 1) return 1;
    std::printf("list of %u downloads opened (read and indexed) in %.1f ms wall / %.1f ms cpu\n", store.Count(), Ms(t),
                CpuMs() - openCpu);

    platform::SetUiPostSink([](uint32_t msg, uintptr_t w, intptr_t) {
      if (msg == kMsgListNotification) {
        TakePostedNotification(w);
        return;
      }
      std::lock_guard<std::mutex> g(m);
      lastCount = static_cast<uint32_t>(w);
      cv.notify_all();
    });
    CListService service(store);
    service.Init();
    service.Start();
    t = Clock::now();
    service.SetView(kViewStatus, kSelAll, true);
    {
      std::unique_lock<std::mutex> l(m);
      cv.wait(l, [&] { return lastCount == n; });
    }
    std::printf("view of all downloads loaded and sorted by creation date in %.1f ms\n", Ms(t));

    std::printf("%-18s %24s %24s\n", "column", "ascending wall / cpu", "descending wall / cpu");
    for (int32_t c = 0; c < kColumnCount; ++c) {
      // The creation date is already the sort column: the first click flips it.
      if (c == kColCreated) service.SortByColumn(kColIcon);
      auto a = Clock::now();
      double cpu = CpuMs();
      service.SortByColumn(c);
      const double up = Ms(a), upCpu = CpuMs() - cpu;
      a = Clock::now();
      cpu = CpuMs();
      service.SortByColumn(c);
      const double down = Ms(a), downCpu = CpuMs() - cpu;
      std::printf("%-18s %10.1f / %7.1f ms %10.1f / %7.1f ms\n", kColumnNames[c], up, upCpu, down, downCpu);
    }

    // Where the time goes: fetching the keys from the store on their own.
    std::vector<uint32_t> ids = store.AllIds();
    std::vector<uint32_t> shuffled = ids;
    for (size_t i = shuffled.size(); i > 1; --i) std::swap(shuffled[i - 1], shuffled[next() % i]);
    for (int key : {0, 3, -3}) {
      const std::vector<uint32_t>& order = key < 0 ? shuffled : ids;
      key = key < 0 ? -key : key;
      const auto a = Clock::now();
      const double cpu = CpuMs();
      size_t got = key == 0 ? store.TextSortKeys(order, key).size() : store.NumberSortKeys(order, key).size();
      std::printf("store key fetch alone, key %d, ids %s: %zu keys, %.1f ms wall / %.1f ms cpu\n", key,
                  &order == &ids ? "in table order" : "shuffled", got, Ms(a), CpuMs() - cpu);
    }
    service.Stop();
    platform::SetUiPostSink({});
    store.Close();
  }
  ThreadLib::Shutdown();
  std::filesystem::remove_all(dir);
  return rc;
}
