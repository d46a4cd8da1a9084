// The list service's life cycle, view loading and sorting. Cell texts are in
// ListCells.cpp, the notification handlers in ListNotifications.cpp.
#include "downloadlist/ListService.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/TextOps.h"
#include "foundation/ThreadLib.h"
#include "platform/Diag.h"
#include "platform/MessagePost.h"

namespace {

constexpr uint32_t kStopWaitMs = 5000;

// Sort key of each view column: text keys for 0, 7 and 11, numbers otherwise.
constexpr int kSortKey[kColumnCount] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The creation date sorts as a number in the order of its text: no text is
// made for it.
bool IsTextKey(int key) { return key == 0 || key == 11; }

}  // namespace

std::unique_ptr<ListNotification> TakePostedNotification(uintptr_t wparam) {
  return std::unique_ptr<ListNotification>(reinterpret_cast<ListNotification*>(wparam));
}

CListService::CListService(CDownloadListStore& store) : store_(store) {}

CListService::~CListService() {
  Stop();
  // A load that outlived Stop's wait still refers to the service: it must end
  // first. Its query gives up at once, its abort flag being set.
  while (started_ && RunningLoads() != 0) finished_.TakeTimed(100);
}

void CListService::Init() {
  sortColumn_ = kColCreated;
  ascending_ = true;
  stopping_ = false;
}

int CListService::Start() {
  if (!started_) {
    started_ = true;
    lock_.Release();
  }
  if (!attached_) attached_ = store_.Attach(this) == 1;
  return 1;
}

void CListService::Stop() {
  if (!started_) return;
  if (attached_) {
    // Detach waits for a running announcement, so no post follows.
    store_.Detach(this);
    attached_ = false;
  }
  bool wait = false;
  {
    SemaphoreGuard g(lock_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    AbortLoadsLocked();
    wait = !threads_.empty();
  }
  if (wait && finished_.TakeTimed(kStopWaitMs) == 0) platform::Diag("CListService", "Stop", 1);
}

void CListService::AbortLoadsLocked() {
  for (auto& [id, r] : threads_) r->abort.store(1);
}

void CListService::SetView(int32_t kind, int32_t selection, bool force) {
  SemaphoreGuard g(lock_);
  if (stopping_) return;
  if (!force && kind == kind_ && selection == selection_) {
    platform::PostToUi(kMsgListCount, ids_.size(), 0);
    return;
  }
  AbortLoadsLocked();
  ids_.clear();
  ids_.shrink_to_fit();
  kind_ = kind;
  selection_ = selection;
  loadingThread_ = 0;
  platform::PostToUi(kMsgListCount, 0, 0);

  auto request = std::make_unique<ListRequest>();
  request->selection = selection;
  request->kind = kind;
  request->service = this;
  ListRequest* r = request.get();
  const uint32_t id = ThreadLib::Create(&CListService::ListThread, r);
  if (id == 0) {
    platform::Diag("CListService", "SetView", 1);
    return;  // the request goes with the unique_ptr; the view stays empty
  }
  r->threadId = id;
  ThreadLib::SetName(id, "CListService-GetListThread");
  loadingThread_ = id;
  threads_[id] = std::move(request);
  if (ThreadLib::Start(id) == 0) {
    // Never ran: drop the suspended thread and its request.
    ThreadLib::Terminate(id);
    threads_.erase(id);
    loadingThread_ = 0;
    platform::Diag("CListService", "SetView", 2);
  }
}

uint32_t CListService::ListThread(void* request) {
  ListRequest& r = *static_cast<ListRequest*>(request);
  CListService& self = *r.service;
  std::vector<uint32_t> ids = self.Query(r);
  if (r.abort.load() == 0) self.TakeResult(r, std::move(ids));
  self.ThreadEnded(r);  // frees the request
  return 0;
}

std::vector<uint32_t> CListService::Query(const ListRequest& r) {
  const AbortFlag* abort = &r.abort;
  if (r.kind == kViewCategory) return store_.IdsOfCategory(static_cast<uint32_t>(r.selection), abort);
  if (r.kind == kViewCompleted) {
    if (r.selection < 0 || r.selection > 3) return {};
    return store_.IdsCompletedWithin(static_cast<uint32_t>(r.selection), abort);
  }
  switch (r.selection) {
    case kSelAll:
      return store_.AllIds(abort);
    case kSelCompleted:
      return store_.IdsWithStatus(kStatusCompleted, abort);
    case kSelNotCompleted:
      return store_.IdsNotCompleted(abort);
    case kSelActive:
      return store_.IdsActive(abort);
    case kSelQueued:
      return store_.IdsWithStatus(kStatusQueued, abort);
    case kSelFailed:
      return store_.IdsWithStatus(kStatusFailed, abort);
    case kSelStopped:
      return store_.IdsWithStatus(kStatusStopped, abort);
    case kSelAdded:
      return store_.IdsWithStatus(kStatusManual, abort);
    case kSelScheduled:
      return store_.IdsWithStatus(kStatusScheduled, abort);
    default:
      return {};
  }
}

void CListService::TakeResult(ListRequest& r, std::vector<uint32_t> ids) {
  SemaphoreGuard g(lock_);
  if (stopping_ || r.abort.load() != 0) return;
  if (r.selection != selection_ || r.kind != kind_ || r.threadId != loadingThread_) return;
  // Downloads announced while this load ran may already be listed; keep them
  // once, after the loaded ones.
  if (!ids_.empty()) {
    std::vector<uint32_t> sorted(ids);
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t id : ids_)
      if (!std::binary_search(sorted.begin(), sorted.end(), id)) ids.push_back(id);
  }
  ids_ = std::move(ids);
  loadingThread_ = 0;
  SortLocked();
  platform::PostToUi(kMsgListCount, ids_.size(), 0);
}

void CListService::ThreadEnded(ListRequest& r) {
  bool signal = false;
  {
    SemaphoreGuard g(lock_);
    threads_.erase(r.threadId);
    signal = stopping_ && threads_.empty();
  }
  // Last touch of the service: Stop may return and the service go at once.
  if (signal) finished_.Release();
}

void CListService::SortByColumn(int32_t column) {
  SemaphoreGuard g(lock_);
  if (column < 0 || column >= kColumnCount) return;
  if (column == sortColumn_) {
    ascending_ = !ascending_;
  } else {
    sortColumn_ = column;
    ascending_ = true;
  }
  SortLocked();
  platform::PostToUi(kMsgListCount, ids_.size(), 0);
}

void CListService::SortLocked() {
  if (ids_.size() < 2) return;
  const int key = kSortKey[sortColumn_];
  std::vector<uint32_t> sorted;
  sorted.reserve(ids_.size());
  if (IsTextKey(key)) {
    // The keys lie end to end in one buffer, lower-cased there in one pass;
    // each row carries its first eight bytes as a number, so most comparisons
    // never leave the array being sorted.
    CDownloadListStore::PackedTextKeys keys;
    store_.PackedTextSortKeys(ids_, key, keys);
    for (char& c : keys.text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    struct Row {
      uint64_t prefix;
      uint32_t id, offset, length;
    };
    std::vector<Row> rows;
    rows.reserve(keys.entries.size());
    const auto* text = reinterpret_cast<const unsigned char*>(keys.text.data());
    for (const auto& e : keys.entries) {
      // Big-endian with zero padding: numbers compare as the bytes do, and
      // a shorter text sorts before a longer one it starts.
      uint64_t prefix = 0;
      for (uint32_t k = 0; k < 8; ++k) prefix = prefix << 8 | (k < e.length ? text[e.offset + k] : 0u);
      rows.push_back({prefix, e.id, e.offset, e.length});
    }
    auto less = [text](const Row& a, const Row& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      // Equal first bytes (or zero bytes in them): the whole texts decide.
      const uint32_t n = std::min(a.length, b.length);
      const int c = n == 0 ? 0 : std::memcmp(text + a.offset, text + b.offset, n);
      return c != 0 ? c < 0 : a.length < b.length;
    };
    if (ascending_)
      std::sort(rows.begin(), rows.end(), less);
    else
      std::sort(rows.begin(), rows.end(), [&less](const Row& a, const Row& b) { return less(b, a); });
    for (const Row& r : rows) sorted.push_back(r.id);
  } else {
    auto pairs = store_.NumberSortKeys(ids_, key);
    if (ascending_)
      std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    else
      std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return b.second < a.second; });
    for (const auto& p : pairs) sorted.push_back(p.first);
  }
  // Ids the store no longer knows were deleted meanwhile; their rows go.
  ids_ = std::move(sorted);
}

uint32_t CListService::Count() {
  SemaphoreGuard g(lock_);
  return static_cast<uint32_t>(ids_.size());
}

uint32_t CListService::IdAt(uint32_t row) {
  SemaphoreGuard g(lock_);
  return row < ids_.size() ? ids_[row] : 0;
}

int32_t CListService::IndexOf(uint32_t id) {
  SemaphoreGuard g(lock_);
  auto it = std::find(ids_.begin(), ids_.end(), id);
  return it == ids_.end() ? -1 : static_cast<int32_t>(it - ids_.begin());
}

std::vector<uint32_t> CListService::IdsAt(const std::vector<uint32_t>& rows) {
  SemaphoreGuard g(lock_);
  std::vector<uint32_t> out;
  out.reserve(rows.size());
  for (uint32_t row : rows) {
    if (row < ids_.size()) {
      out.push_back(ids_[row]);
    } else {
      out.push_back(0);
      platform::DiagLine("CListService::GetURLIDs----invalid index");
    }
  }
  return out;
}

std::string CListService::CellText(uint32_t row, int32_t column) {
  SemaphoreGuard g(lock_);
  if (row >= ids_.size()) return {};
  DownloadRecord r;
  if (store_.GetDownload(ids_[row], r) == 0) return {};
  return CellTextOf(r, column);
}

std::string CListService::UrlAt(uint32_t row) {
  SemaphoreGuard g(lock_);
  if (row >= ids_.size()) return {};
  DownloadRecord r;
  if (store_.GetDownload(ids_[row], r) == 0) return {};
  return r.URLorg;
}

int CListService::DetailsAt(uint32_t row, DownloadDetails& out, uint32_t& id) {
  SemaphoreGuard g(lock_);
  if (row >= ids_.size()) return 0;
  DownloadRecord r;
  if (store_.GetDownload(ids_[row], r) == 0) return 0;
  out = DetailsFromRecord(r);
  id = r.URLID;
  return 1;
}

int CListService::Update(CZVObservable*, void* argument) {
  if (argument == nullptr) return 1;
  const auto& n = *static_cast<const ListNotification*>(argument);
  if (n.kind < kNotifyAdded || n.kind > kNotifyStatus) return 1;
  auto copy = std::make_unique<ListNotification>(n);
  if (platform::PostToUi(kMsgListNotification, reinterpret_cast<uintptr_t>(copy.get()), 0) == 1)
    copy.release();  // the window frees it
  return 1;
}

int32_t CListService::ViewKind() {
  SemaphoreGuard g(lock_);
  return kind_;
}

int32_t CListService::Selection() {
  SemaphoreGuard g(lock_);
  return selection_;
}

int32_t CListService::SortColumn() {
  SemaphoreGuard g(lock_);
  return sortColumn_;
}

bool CListService::Ascending() {
  SemaphoreGuard g(lock_);
  return ascending_;
}

uint32_t CListService::RunningLoads() {
  SemaphoreGuard g(lock_);
  return static_cast<uint32_t>(threads_.size());
}
