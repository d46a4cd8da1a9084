// CListWorker: the list view's slow operations (open, stop, remove, delete)
// on a thread of their own, so the window never waits for a download to come
// to rest or for a file to be shredded. Requests queue up; one worker thread
// runs while there is work and ends when the queue is empty.
//
// Waiting for a download to come to rest is bounded: a download the download
// service does not hold is at rest whatever its record says (nothing will
// ever change that record), and one that is still held after restWaitMs is
// left in the list rather than deleted under a running job. Shutdown stops
// the waiting at once and gives the current step a bounded time to finish.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Semaphore.h"
#include "ui/list/rules/ListOperations.h"

class CListWorker {
 public:
  enum Op : int32_t { kOpen = 0, kStop = 1, kRemove = 3, kDelete = 4 };

  // Messages the worker posts.
  static constexpr uint32_t kMsgReselect = 1028;          // to the view: first, last
  static constexpr uint32_t kMsgShredStart = 1044;        // to the frame: file size
  static constexpr uint32_t kMsgShredEnd = 1045;          // to the frame
  static constexpr uint32_t kMsgCloseStatusWindow = 1126;  // to the view: download id

  using PostFn = std::function<void(uint32_t msg, uintptr_t wparam, intptr_t lparam)>;

  struct Env {
    // "open" of a finished file; must not be empty.
    std::function<int(const std::string& path)> open;
    // Posts to the list view (any thread; must only queue).
    PostFn postView;
    // Posts to the main frame (shredding progress); may be empty.
    PostFn postFrame;
    uint32_t pollMs = 250;
    uint32_t restWaitMs = 30000;
  };

  struct Request {
    int32_t op = kOpen;
    uint32_t first = 0;
    uint32_t last = 0;
    std::vector<uint32_t> ids;
  };

  CListWorker(ListServices services, Env env);
  // Shutdown with its default bound.
  ~CListWorker();
  CListWorker(const CListWorker&) = delete;
  CListWorker& operator=(const CListWorker&) = delete;

  // Queues a request and starts the worker when none runs. 0 when the worker
  // could not be started (the request is dropped) or shutdown has begun.
  int Queue(Request request);
  // Whether a worker thread runs.
  bool Busy();
  // Ends the work: queued requests are dropped, the running one stops at its
  // next step. Waits up to ms for the thread; 1 when it ended in time. A thread
  // that is still running then is cancelled as a last resort.
  int Shutdown(uint32_t ms = 10000);

  // How long remove and delete wait for one download to come to rest.
  void SetRestWait(uint32_t ms) { restWaitMs_ = ms; }

  // Whether a status lets a download's record and files be deleted.
  static bool AtRest(int32_t status);

 private:
  static uint32_t ThreadMain(void* self);
  void Run();
  void Execute(const Request& r);
  void OpenFiles(const Request& r);
  void StopDownloads(const Request& r);
  void RemoveDownloads(const Request& r);
  // 1 at rest, 0 when it did not come to rest (or shutdown began).
  int WaitForRest(uint32_t id);
  void DeleteOneFile(const std::string& path, bool shred);

  ListServices s_;
  Env env_;
  Semaphore lock_{1, 1};
  std::deque<Request> queue_;
  uint32_t thread_ = 0;  // 0 while no worker runs
  Semaphore ended_{0, 1};
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> restWaitMs_;
};
