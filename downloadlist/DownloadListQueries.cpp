// Read-only questions about the list, asked under the shared lock.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "downloadlist/StoreInternal.h"

using namespace dlstore;

namespace {

bool Aborted(const AbortFlag* abort) { return abort != nullptr && abort->load() != 0; }

}  // namespace

int CDownloadListStore::GetDownload(uint32_t id, DownloadRecord& out) {
  if (closing_) return 0;
  Shared lock(*this);
  if (closing_ || !open_) return 0;
  const DownloadRecord* r = Find(id);
  if (r == nullptr) return 0;
  out = *r;
  return 1;
}

int CDownloadListStore::GetCategory(uint32_t id, CategoryRecord& out) {
  if (closing_) return 0;
  Shared lock(*this);
  if (closing_ || !open_) return 0;
  const CategoryRecord* c = FindCategory(id);
  if (c == nullptr) return 0;
  out = *c;
  return 1;
}

std::vector<CategoryRecord> CDownloadListStore::GetSubCategories(uint32_t parent) {
  std::vector<CategoryRecord> out;
  if (closing_) return out;
  Shared lock(*this);
  if (closing_ || !open_) return out;
  std::vector<const TableRow*> refs;
  categories_->FindAllRefs(kCatColParent, Num(parent), nullptr, refs);
  for (const TableRow* r : refs) out.push_back(*CategoryOf(*r));
  return out;
}

std::vector<CategoryRecord> CDownloadListStore::GetCategories() {
  std::vector<CategoryRecord> out;
  if (closing_) return out;
  Shared lock(*this);
  if (closing_ || !open_) return out;
  std::vector<const TableRow*> refs;
  categories_->AllRefs(nullptr, refs);
  out.reserve(refs.size());
  for (const TableRow* r : refs) out.push_back(*CategoryOf(*r));
  return out;
}

uint32_t CDownloadListStore::Count() {
  if (closing_) return 0;
  Shared lock(*this);
  if (closing_ || !open_) return 0;
  return downloads_->Count();
}

std::vector<uint32_t> CDownloadListStore::AllIds(const AbortFlag* abort) {
  std::vector<uint32_t> ids;
  if (closing_) return ids;
  Shared lock(*this);
  if (closing_ || !open_) return ids;
  std::vector<const TableRow*> refs;
  downloads_->AllRefs(abort, refs);
  ids.reserve(refs.size());
  for (const TableRow* r : refs) ids.push_back(r->Column(kColId).AsNumber());
  if (Aborted(abort)) ids.clear();
  return ids;
}

std::vector<uint32_t> CDownloadListStore::IdsWithStatuses(std::initializer_list<int32_t> statuses,
                                                          const AbortFlag* abort) {
  std::vector<uint32_t> ids;
  if (closing_) return ids;
  Shared lock(*this);
  if (closing_ || !open_) return ids;
  std::vector<const TableRow*> refs;
  for (int32_t s : statuses) {
    downloads_->FindAllRefs(kColStatus, Status(s), abort, refs);
    if (Aborted(abort)) return {};
    for (const TableRow* r : refs) ids.push_back(r->Column(kColId).AsNumber());
  }
  return ids;
}

std::vector<uint32_t> CDownloadListStore::IdsWithStatus(int32_t status, const AbortFlag* abort) {
  return IdsWithStatuses({status}, abort);
}

std::vector<uint32_t> CDownloadListStore::IdsActive(const AbortFlag* abort) {
  return IdsWithStatuses({kStatusDownloading, kStatusConnecting}, abort);
}

std::vector<uint32_t> CDownloadListStore::IdsNotCompleted(const AbortFlag* abort) {
  return IdsWithStatuses({kStatusFailed, kStatusStopped, kStatusQueued, kStatusManual, kStatusScheduled,
                          kStatusConnecting, kStatusDownloading},
                         abort);
}

std::vector<uint32_t> CDownloadListStore::IdsWaiting(const AbortFlag* abort) {
  return IdsWithStatuses({kStatusScheduled, kStatusQueued}, abort);
}

std::vector<uint32_t> CDownloadListStore::IdsOfCategory(uint32_t category, const AbortFlag* abort) {
  std::vector<uint32_t> ids;
  if (closing_) return ids;
  Shared lock(*this);
  if (closing_ || !open_) return ids;
  std::vector<const TableRow*> refs;
  downloads_->FindAllRefs(kColCategory, Num(category), abort, refs);
  for (const TableRow* r : refs) ids.push_back(r->Column(kColId).AsNumber());
  if (Aborted(abort)) ids.clear();
  return ids;
}

std::vector<uint32_t> CDownloadListStore::IdsCompletedWithin(uint32_t period, const AbortFlag* abort) {
  std::vector<uint32_t> ids;
  if (closing_) return ids;
  Shared lock(*this);
  if (closing_ || !open_) return ids;
  double window = 0;
  switch (period) {
    case 1: window = 86400.0; break;
    case 2: window = 7 * 86400.0; break;
    case 3: window = 30 * 86400.0; break;
    default: break;
  }
  const time_t now = time(nullptr);
  std::vector<const TableRow*> refs;
  downloads_->FindAllRefs(kColStatus, Status(kStatusCompleted), abort, refs);
  for (const TableRow* row : refs) {
    if (Aborted(abort)) return {};
    const DownloadRecord* r = RecordOf(*row);
    if (window > 0) {
      const std::optional<time_t> done = r->CompleteDate.ToTime();
      if (!done || difftime(now, *done) > window) continue;
    }
    ids.push_back(r->URLID);
  }
  if (Aborted(abort)) ids.clear();
  return ids;
}

std::vector<std::pair<uint32_t, std::string>> CDownloadListStore::TextSortKeys(const std::vector<uint32_t>& ids,
                                                                              int key) {
  std::vector<std::pair<uint32_t, std::string>> out;
  if (closing_) return out;
  Shared lock(*this);
  if (closing_ || !open_) return out;
  out.reserve(ids.size());
  IndexedTable::ReadScope scope(*downloads_);
  for (uint32_t id : ids) {
    const DownloadRecord* r = FindHeld(id);
    if (r == nullptr) continue;
    std::string text;
    if (key == 0) {
      text = r->FileName;
    } else if (key == 7) {
      if (r->CreatDate.IsSet()) {
        char b[48];  // room for any 16-bit field values
        std::snprintf(b, sizeof b, "%04u/%02u/%02u %02u:%02u:%02u", r->CreatDate.year, r->CreatDate.month,
                      r->CreatDate.day, r->CreatDate.hour, r->CreatDate.minute, r->CreatDate.second);
        text = b;
      }
    } else if (key == 11) {
      text = r->URL;
    }
    out.emplace_back(id, std::move(text));
  }
  return out;
}

std::vector<std::pair<uint32_t, uint64_t>> CDownloadListStore::NumberSortKeys(const std::vector<uint32_t>& ids,
                                                                             int key) {
  std::vector<std::pair<uint32_t, uint64_t>> out;
  if (closing_) return out;
  Shared lock(*this);
  if (closing_ || !open_) return out;
  out.reserve(ids.size());
  IndexedTable::ReadScope scope(*downloads_);
  for (uint32_t id : ids) {
    const DownloadRecord* r = FindHeld(id);
    if (r == nullptr) continue;
    uint64_t v = 0;
    switch (key) {
      case 1:
        // Millionths of the size received; a finished download after every
        // unfinished one, even one that has every byte but is not done yet.
        if (r->Status == kStatusCompleted)
          v = 0xffffffffu;
        else if (r->Size != 0)
          v = static_cast<uint32_t>(
              std::min<uint64_t>(999999, static_cast<uint64_t>(static_cast<unsigned __int128>(r->TotalBytesReceived) * 1000000 / r->Size)));
        break;
      case 2: v = static_cast<uint32_t>(r->Status); break;
      case 3: v = r->Size; break;
      case 4: v = r->TotalBytesReceived; break;
      case 5: v = r->Speed; break;
      case 6: v = r->Priority; break;
      case 7: {
        // The fields from the year down, as the date's text orders them
        // (fields past their text's two digits are clamped; no real date has one).
        const SystemTime& d = r->CreatDate;
        auto f = [](uint16_t x) { return static_cast<uint64_t>(x > 255 ? 255 : x); };
        v = static_cast<uint64_t>(d.year) << 40 | f(d.month) << 32 | f(d.day) << 24 | f(d.hour) << 16 |
            f(d.minute) << 8 | f(d.second);
        break;
      }
      case 8: v = r->Elapsed; break;
      case 9: v = r->TimeLeft; break;
      default: break;
    }
    out.emplace_back(id, v);
  }
  return out;
}
