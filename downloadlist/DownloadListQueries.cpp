// Read-only questions about the list, asked under the shared lock.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "downloadlist/StoreInternal.h"

using namespace dlstore;

namespace {

// Callers that can't be interrupted pass null, which counts as not aborted.
bool Aborted(const AbortFlag* abort) { return abort != nullptr && abort->load() != 0; }

}  // namespace

int CDownloadListStore::GetDownload(uint32_t id, DownloadRecord& out) {
  if (closing_) return 0;
  Shared lock(*this);
  if (closing_ || !open_) return 0;
  const DownloadRecord* r = Find(id);
  if (r == nullptr) return 0;
  // Copied while the lock is held; on failure out is left as the caller had it.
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
  // Finds direct children only, so a caller building the tree asks again for each level. The
  // records are copied because the row references hold only under the lock.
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
  ids.reserve(downloads_->Count());
  downloads_->ForEach([&](const DownloadRecord& r) {
    ids.push_back(r.URLID);
    // Returning false ends the walk early.
    return !Aborted(abort);
  });
  // An interrupted walk gives an empty list, never a partial one that could pass for complete.
  if (Aborted(abort)) ids.clear();
  return ids;
}

std::vector<uint32_t> CDownloadListStore::IdsWithStatuses(std::initializer_list<int32_t> statuses,
                                                          const AbortFlag* abort) {
  std::vector<uint32_t> ids;
  if (closing_) return ids;
  Shared lock(*this);
  if (closing_ || !open_) return ids;
  // One lock covers all the walks, so a download can't change status between two of them and be
  // missed or listed twice. The ids come out grouped in the order the statuses were given.
  for (int32_t s : statuses) {
    downloads_->ForEachWithStatus(s, [&](const DownloadRecord& r) {
      ids.push_back(r.URLID);
      return !Aborted(abort);
    });
    if (Aborted(abort)) return {};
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
  // The statuses are named one by one, so a new unfinished status has to be added here to be
  // found.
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
  downloads_->ForEachInCategory(category, [&](const DownloadRecord& r) {
    ids.push_back(r.URLID);
    return !Aborted(abort);
  });
  if (Aborted(abort)) ids.clear();
  return ids;
}

std::vector<uint32_t> CDownloadListStore::IdsCompletedWithin(uint32_t period, const AbortFlag* abort) {
  std::vector<uint32_t> ids;
  if (closing_) return ids;
  Shared lock(*this);
  if (closing_ || !open_) return ids;
  // Zero means no time limit and is what any period other than 1, 2 or 3 gets. Period 2 is 604800
  // seconds, so a download completed 8 days (691200 seconds) ago is left out.
  double window = 0;
  switch (period) {
    case 1:
      window = 86400.0;
      break;
    case 2:
      window = 7 * 86400.0;
      break;
    case 3:
      window = 30 * 86400.0;
      break;
    default:
      break;
  }
  const time_t now = time(nullptr);
  downloads_->ForEachWithStatus(kStatusCompleted, [&](const DownloadRecord& r) {
    if (Aborted(abort)) return false;
    if (window > 0) {
      const std::optional<time_t> done = r.CompleteDate.ToTime();
      // A date that can't be converted excludes the download from a limited period, though not
      // from an unlimited one. Returning true here only skips to the next record.
      if (!done || difftime(now, *done) > window) return true;
    }
    ids.push_back(r.URLID);
    return true;
  });
  if (Aborted(abort)) ids.clear();
  return ids;
}

namespace {

// The creation date as "%Y/%m/%d %H:%M:%S", or nothing when unset.
size_t DateText(const SystemTime& d, char (&b)[48]) {
  if (!d.IsSet()) return 0;
  const int n =
      std::snprintf(b, sizeof b, "%04u/%02u/%02u %02u:%02u:%02u", d.year, d.month, d.day, d.hour, d.minute, d.second);
  // snprintf reports the length it wanted to write, so it is limited to what the buffer can hold.
  return n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof b - 1);
}

// The view points into the record or into date. It is good only while the lock is held and, for
// key 7, until date is filled again. Keys without a text give an empty view.
std::string_view TextKeyOf(const DownloadRecord& r, int key, char (&date)[48]) {
  if (key == 0) return r.FileName;
  if (key == 7) return std::string_view(date, DateText(r.CreatDate, date));
  if (key == 11) return r.URL;
  return {};
}

}  // namespace

std::vector<std::pair<uint32_t, std::string>> CDownloadListStore::TextSortKeys(const std::vector<uint32_t>& ids,
                                                                               int key) {
  PackedTextKeys packed;
  // Takes the shared lock itself, so none is taken here; afterwards only the private copy is read.
  PackedTextSortKeys(ids, key, packed);
  std::vector<std::pair<uint32_t, std::string>> out;
  out.reserve(packed.entries.size());
  for (const PackedTextKeys::Entry& e : packed.entries) out.emplace_back(e.id, packed.text.substr(e.offset, e.length));
  return out;
}

void CDownloadListStore::PackedTextSortKeys(const std::vector<uint32_t>& ids, int key, PackedTextKeys& out) {
  // Cleared before the first return, so a closed list yields an empty result and not the previous
  // one.
  out.text.clear();
  out.entries.clear();
  if (closing_) return;
  Shared lock(*this);
  if (closing_ || !open_) return;
  // Two passes, the first for the size, so the buffer is made once at its
  // final size: no growth copies, no slack.
  std::vector<const DownloadRecord*> records;
  records.reserve(ids.size());
  size_t total = 0;
  char date[48];
  for (uint32_t id : ids) {
    const DownloadRecord* r = downloads_->Find(id);
    // Unknown ids get no entry, so results must be matched by id and not by position.
    if (r == nullptr) continue;
    records.push_back(r);
    total += TextKeyOf(*r, key, date).size();
  }
  out.text.reserve(total);
  out.entries.reserve(records.size());
  for (const DownloadRecord* r : records) {
    const std::string_view t = TextKeyOf(*r, key, date);
    // The offset is the text's length before the append. The keys "a.zip" and "bc" give offset 0
    // with length 5, then offset 5 with length 2.
    out.entries.push_back({r->URLID, static_cast<uint32_t>(out.text.size()), static_cast<uint32_t>(t.size())});
    out.text.append(t);
  }
}

std::vector<std::pair<uint32_t, uint64_t>> CDownloadListStore::NumberSortKeys(const std::vector<uint32_t>& ids,
                                                                              int key) {
  std::vector<std::pair<uint32_t, uint64_t>> out;
  if (closing_) return out;
  Shared lock(*this);
  if (closing_ || !open_) return out;
  out.reserve(ids.size());
  for (uint32_t id : ids) {
    const DownloadRecord* r = downloads_->Find(id);
    if (r == nullptr) continue;
    uint64_t v = 0;
    switch (key) {
      // With 1000 of 3000 bytes the key is 333333. An unknown size leaves it 0, and the cap of
      // 999999 covers counts at or beyond the size. The product is formed in 128 bits because a
      // large byte count times a million can overflow 64.
      case 1:
        // Millionths of the size received; a finished download after every
        // unfinished one, even one that has every byte but is not done yet.
        if (r->Status == kStatusCompleted)
          v = 0xffffffffu;
        else if (r->Size != 0)
          v = static_cast<uint32_t>(std::min<uint64_t>(
              999999,
              static_cast<uint64_t>(static_cast<unsigned __int128>(r->TotalBytesReceived) * 1000000 / r->Size)));
        break;
      case 2:
        // Through the unsigned cast a negative status would sort after all the others.
        v = static_cast<uint32_t>(r->Status);
        break;
      case 3:
        v = r->Size;
        break;
      case 4:
        v = r->TotalBytesReceived;
        break;
      case 5:
        v = r->Speed;
        break;
      case 6:
        v = r->Priority;
        break;
      case 7: {
        // The fields from the year down, as the date's text orders them
        // (fields past their text's two digits are clamped; no real date has one).
        const SystemTime& d = r->CreatDate;
        auto f = [](uint16_t x) { return static_cast<uint64_t>(x > 255 ? 255 : x); };
        // Each field below the year has eight bits of its own, so a higher field outweighs all
        // those under it: 2024/01/01 sorts after 2023/12/31.
        v = static_cast<uint64_t>(d.year) << 40 | f(d.month) << 32 | f(d.day) << 24 | f(d.hour) << 16 |
            f(d.minute) << 8 | f(d.second);
        break;
      }
      case 8:
        v = r->Elapsed;
        break;
      case 9:
        v = r->TimeLeft;
        break;
      // An unknown key gives every download 0, so each one found still has an entry.
      default:
        break;
    }
    out.emplace_back(id, v);
  }
  return out;
}
