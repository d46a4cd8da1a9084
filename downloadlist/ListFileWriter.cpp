#include "downloadlist/ListFileWriter.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "platform/Diag.h"

namespace {

// Batches start at most this often. A change after a quiet spell is written at
// once; under a stream of changes (thousands of short downloads) they gather
// for a while, so that a record changed several times is written once and the
// disk is not kept busy with back-to-back barriers. A flush does not wait.
constexpr std::chrono::milliseconds kGather{200};
// A failing disk is tried again after a pause that grows up to the limit, so a
// full disk does not turn into a busy loop; a flush cuts the pause short.
constexpr std::chrono::milliseconds kFirstPause{500};
constexpr std::chrono::milliseconds kLongestPause{30000};
// Tries of a failing batch once the store is closing.
constexpr int kTriesAtStop = 3;

}  // namespace

int ListFileWriter::Start(RecordFile& file) {
  if (thread_.joinable() || file.State() != RecordFile::kReady) return 0;
  {
    std::lock_guard<std::mutex> l(m_);
    file_ = &file;
    pending_.clear();
    failed_.clear();
    nextId_ = file.PeekNextId();
    idRaised_ = false;
    stop_ = false;
    failing_ = false;
    running_ = true;
  }
  try {
    thread_ = std::thread(&ListFileWriter::Run, this);
  } catch (const std::exception&) {
    // No thread to be had: the store cannot open writing behind.
    std::lock_guard<std::mutex> l(m_);
    running_ = false;
    file_ = nullptr;
    return 0;
  }
  return 1;
}

int ListFileWriter::Stop() {
  if (!thread_.joinable()) return failing_ ? 0 : 1;
  {
    std::lock_guard<std::mutex> l(m_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  std::lock_guard<std::mutex> l(m_);
  // The thread is gone: the counter goes to the file, whose close writes it.
  file_->RaiseNextId(nextId_);
  const size_t left = pending_.size();
  if (left != 0) {
    failing_ = true;
    platform::Diag("ListFileWriter", "Stop", static_cast<int>(std::min<size_t>(left, 1000000)));
  }
  pending_.clear();
  failed_.clear();
  idRaised_ = false;
  file_ = nullptr;
  running_ = false;
  written_.notify_all();
  return left == 0 ? 1 : 0;
}

void ListFileWriter::Queue(uint32_t key, bool present, NameValueList&& list, Encoder&& encode) {
  {
    std::lock_guard<std::mutex> l(m_);
    if (!running_) return;
    Entry& e = pending_[key];
    e.present = present;
    e.list = std::move(list);
    e.encode = std::move(encode);
    e.seq = ++queued_;
    // Only a writer waiting for work needs the wake; one that is gathering a
    // batch or pausing takes this change with the batch anyway, and waking it
    // for every change of a busy list costs a switch each.
    if (!writerIdle_) return;
  }
  wake_.notify_one();
}

void ListFileWriter::Put(uint32_t key, NameValueList list) { Queue(key, true, std::move(list), Encoder()); }

void ListFileWriter::PutEncoded(uint32_t key, Encoder encode) {
  if (!encode) return;
  Queue(key, true, NameValueList(), std::move(encode));
}

void ListFileWriter::Remove(uint32_t key) { Queue(key, false, NameValueList(), Encoder()); }

void ListFileWriter::RaiseNextId(uint32_t next) {
  std::lock_guard<std::mutex> l(m_);
  if (!running_ || next <= nextId_) return;
  nextId_ = next;
  idRaised_ = true;
}

int ListFileWriter::Flush() {
  std::unique_lock<std::mutex> lock(m_);
  if (!running_) return failing_ ? 0 : 1;
  const uint64_t target = queued_;
  // What is queued now goes with the next batch to start; what was taken
  // already is in the batch under way.
  const uint64_t need = batchesStarted_ + (HaveWorkLocked() ? 1 : 0);
  flushNeed_ = std::max(flushNeed_, need);
  wake_.notify_all();
  written_.wait(lock, [&] { return batchesDone_ >= need || !running_; });
  if (batchesDone_ < need) return 0;  // stopped with work left
  for (const auto& [key, seq] : failed_)
    if (seq <= target) return 0;
  return 1;
}

void ListFileWriter::Run() {
  std::unique_lock<std::mutex> lock(m_);
  std::chrono::milliseconds pause{0};
  int triesAtStop = 0;
  auto lastStart = std::chrono::steady_clock::now() - kGather;
  for (;;) {
    if (pause.count() != 0 && !stop_) wake_.wait_for(lock, pause, [&] { return stop_ || flushNeed_ > batchesDone_; });
    writerIdle_ = true;
    wake_.wait(lock, [&] { return stop_ || HaveWorkLocked(); });
    writerIdle_ = false;
    if (!HaveWorkLocked()) break;  // stopping with nothing left
    wake_.wait_until(lock, lastStart + kGather, [&] { return stop_ || flushNeed_ > batchesDone_; });
    lastStart = std::chrono::steady_clock::now();
    WriteBatch(lock);
    if (!failing_) {
      pause = std::chrono::milliseconds(0);
    } else {
      if (stop_ && ++triesAtStop >= kTriesAtStop) break;
      pause = pause.count() == 0 ? kFirstPause : std::min(pause * 2, kLongestPause);
    }
  }
}

void ListFileWriter::WriteBatch(std::unique_lock<std::mutex>& lock) {
  std::unordered_map<uint32_t, Entry> batch;
  batch.swap(pending_);
  const bool raise = idRaised_;
  const uint32_t next = nextId_;
  idRaised_ = false;
  ++batchesStarted_;
  lock.unlock();

  if (raise) file_->RaiseNextId(next);
  // In the order of their changes, so that downloads added together land in
  // the file (and come back at the next start) in the order they were added.
  std::vector<std::pair<uint32_t, Entry*>> order;
  order.reserve(batch.size());
  for (auto& [key, e] : batch) order.emplace_back(key, &e);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second->seq < b.second->seq; });
  std::vector<RecordChange> changes;
  std::vector<Entry*> entries;
  // What the file calls for each encoded change: the encoder's list, or an
  // empty one (nothing written) with the encoder's answer kept in the entry.
  std::vector<std::function<NameValueList()>> makers;
  changes.reserve(batch.size());
  entries.reserve(batch.size());
  makers.reserve(batch.size());
  for (auto& [key, ep] : order) {
    Entry& e = *ep;
    const bool stored = file_->Exists(key) == kRfOk;
    if (!e.present && !stored) {
      failed_.erase(key);  // added and deleted between batches: nothing to write
      continue;
    }
    RecordChange c;
    c.key = key;
    c.kind = !e.present ? RecordChange::kDelete : stored ? RecordChange::kReplace : RecordChange::kInsert;
    e.made = 1;
    if (e.encode) {
      // Encoded as the file comes to it; the encoder is kept for another try.
      makers.emplace_back([&e] {
        NameValueList out;
        e.made = e.encode(out);
        if (e.made != 1) out = NameValueList();
        return out;
      });
      c.make = &makers.back();
    } else {
      c.list = std::move(e.list);
    }
    changes.push_back(std::move(c));
    entries.push_back(&e);
  }
  file_->Apply(changes);  // every change carries its own result

  lock.lock();
  size_t failed = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    const uint32_t key = changes[i].key;
    if (changes[i].result == kRfOk && entries[i]->made >= 0) {
      // The state of this batch is on the disk; a newer one may be queued.
      failed_.erase(key);
      continue;
    }
    ++failed;
    Entry& e = *entries[i];
    failed_.emplace(key, e.seq);  // keeps an earlier failure's number
    if (pending_.find(key) == pending_.end()) {
      // Not changed since: the same state is tried again (encoded again, or
      // its list as it was).
      if (!e.encode) e.list = std::move(changes[i].list);
      pending_.emplace(key, std::move(e));
    }
  }
  if (failed != 0 && !failing_) platform::Diag("ListFileWriter", "WriteBatch", static_cast<int>(failed));
  failing_ = !failed_.empty();
  ++batchesDone_;
  written_.notify_all();
}
