// Write-behind for the download table file: the store changes its records in
// memory at once and hands the new state of each record here; one thread of
// this object writes them in batches, so that a burst of changes costs a few
// barriers on the disk instead of a few per change.
//
// Queued states are kept per key, latest first: several changes of a record
// between two batches are written once, and a record added and deleted before
// its batch never reaches the file. A change whose write failed stays queued
// and is tried again with a later batch.
//
// While the thread runs it is the only user of the RecordFile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "recordstore/RecordFile.h"

class ListFileWriter {
 public:
  ListFileWriter() = default;
  ~ListFileWriter() { Stop(); }
  ListFileWriter(const ListFileWriter&) = delete;
  ListFileWriter& operator=(const ListFileWriter&) = delete;

  // Starts the thread on a file that is open, scanned and ready. 1 or 0.
  int Start(RecordFile& file);
  // Writes everything still queued (a failing write is tried a few more
  // times), then ends the thread. 1 when nothing was left unwritten.
  int Stop();
  bool Running() const { return running_; }

  // The record's state to write (the whole record, as it should be stored).
  void Put(uint32_t key, NameValueList list);
  // The same, made by `encode` when its batch is written (on the writer's
  // thread, without the writer's lock): a record changed several times
  // between two batches is encoded once. `encode` fills the list and returns
  // 1, returns 0 when there is nothing to write (the record is gone; its
  // removal follows), or -1 when it cannot make it now: the change then
  // counts as failed and is tried again with a later batch.
  using Encoder = std::function<int(NameValueList& out)>;
  void PutEncoded(uint32_t key, Encoder encode);
  // The record is to be gone from the file.
  void Remove(uint32_t key);
  // The id counter to store; written no later than the batch of any key
  // queued after this call.
  void RaiseNextId(uint32_t next);

  // Waits until everything queued before the call has been written or has
  // failed. 1 when all of it is on the disk.
  int Flush();
  // Whether some change could not be written (and is still queued for another
  // try, or was dropped at Stop).
  bool Failing() const { return failing_; }

 private:
  struct Entry {
    bool present = false;
    NameValueList list;
    Encoder encode;    // when set, makes the list at write time
    int made = 1;      // what encode said in the batch under way
    uint64_t seq = 0;  // when it was queued
  };

  void Run();
  void Queue(uint32_t key, bool present, NameValueList&& list, Encoder&& encode);
  // Applies one batch; the keys that failed go back to the queue.
  void WriteBatch(std::unique_lock<std::mutex>& lock);
  bool HaveWorkLocked() const { return !pending_.empty() || idRaised_; }

  RecordFile* file_ = nullptr;
  std::mutex m_;
  std::condition_variable wake_;     // the writer: work, a flush or the stop
  std::condition_variable written_;  // flushers: a batch ended
  std::unordered_map<uint32_t, Entry> pending_;
  uint32_t nextId_ = 0;
  bool idRaised_ = false;
  uint64_t queued_ = 0;         // sequence number of the latest queued change
  uint64_t batchesStarted_ = 0;
  uint64_t batchesDone_ = 0;
  uint64_t flushNeed_ = 0;      // a flush waits for this many batches: no pause before
  // Keys whose latest write failed, with the sequence number of the earliest
  // state of each that is not on the disk.
  std::unordered_map<uint32_t, uint64_t> failed_;
  bool stop_ = false;
  bool writerIdle_ = false;  // the writer waits for work (not gathering, not pausing)
  std::atomic<bool> running_{false};
  std::atomic<bool> failing_{false};
  std::thread thread_;
};
