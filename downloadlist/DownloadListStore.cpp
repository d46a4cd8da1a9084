#include "downloadlist/DownloadListStore.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "app/settings/Cipher.h"
#include "downloadlist/DefaultCategories.h"
#include "downloadlist/StoreInternal.h"
#include "platform/Diag.h"
#include "platform/Xdg.h"

using namespace dlstore;

namespace {

constexpr uint32_t kHeaderSize = 1024;
constexpr uint32_t kBlockSize = 8192;
constexpr uint32_t kVersion = 3;
constexpr uint32_t kSubVersion = 0;
constexpr char kSignature[] = "ZelvoDM";
constexpr char kDownloadTable[] = "ZVURLs";
constexpr char kCategoryTable[] = "ZVCats";

// Trims white space in place (no copy for the usual address that has none).
void TrimInPlace(std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  // Nothing but white space, or nothing at all: there is no first character to keep, so b must not
  // be used below.
  if (b == std::string::npos) {
    s.clear();
    return;
  }
  // The last kept character lies at or after b, so cutting the tail leaves b a valid length for
  // the second erase.
  s.erase(s.find_last_not_of(ws) + 1);
  s.erase(0, b);
}

bool AcceptedUrl(std::string_view url) {
  char lower[8];
  const size_t n = url.size() < sizeof lower ? url.size() : sizeof lower;
  for (size_t k = 0; k < n; ++k) {
    const char c = url[k];
    lower[k] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  const std::string_view head(lower, n);
  return head.starts_with("http://") || head.starts_with("https://") || head.starts_with("ftp://") ||
         head.starts_with("mms://");
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as existing and its name is not
  // taken for a free one.
  return ::lstat(path.c_str(), &st) == 0;
}

// Moves a table file aside so a fresh one can be made; the old one stays for
// the user under a time-stamped name. A file that some running owner holds is
// never moved (-kRfInUse). 1 when moved or missing, 0 when the move failed.
int MoveAside(const std::string& folder, const char* table) {
  const std::string path = folder + table + ".zdb";
  if (!Exists(path)) return 1;
  if (RecordFile::IsHeldElsewhere(path)) {
    platform::Diag("CDownloadListStore", "MoveAside", kRfInUse);
    return -kRfInUse;
  }
  const time_t now = time(nullptr);
  struct tm tm {};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The copy stays in the same folder, which keeps the rename within one file system. A second
  // copy made in the same second gets "-1" after the stamp, a third "-2".
  std::string target = path + "." + stamp;
  // Two recoveries within one second must not overwrite the first copy.
  for (int n = 1; Exists(target); ++n) target = path + "." + stamp + "-" + std::to_string(n);
  return std::rename(path.c_str(), target.c_str()) == 0 ? 1 : 0;
}

}  // namespace

namespace dlstore {

// The row holds the address of the record, so the record must outlive the row. The id and parent
// columns are filled from the record at this moment, which means its fields have to be complete
// before the call.
TableRow MakeCategoryRow(const CategoryRecord* c) {
  TableRow row(kCategoryColumns);
  row.Set(kCatColId, Num(c->CATEGORYID));
  row.Set(kCatColParent, Num(c->ParentID));
  row.Set(kCatColRecord, ByteBuffer::FromPointer(c));
  return row;
}

}  // namespace dlstore

CDownloadListStore::CDownloadListStore() = default;

CDownloadListStore::~CDownloadListStore() {
  // After a failed Open, or none, there are no files to close and FreeTables alone is enough.
  // After Close it finds no tables and does nothing.
  if (open_) Close();
  FreeTables();
}

std::string CDownloadListStore::DefaultFolder() { return platform::DataHome() + "/Zelvo Software/ZelvoDM/"; }

// ---------------------------------------------------------------- the lock

void CDownloadListStore::Announce(int32_t kind, uint32_t id, uint32_t category, int32_t status) {
  ListNotification n;
  n.kind = kind;
  n.downloadId = id;
  n.categoryId = category;
  n.status = status;
  NotifyAll(&n);
}

// ---------------------------------------------------------------- lookups

DownloadRecord* CDownloadListStore::Find(uint32_t id) {
  // Callers hold the store's lock: the record stays put while they use it.
  return downloads_ ? downloads_->Find(id) : nullptr;
}

CategoryRecord* CDownloadListStore::FindCategory(uint32_t id) {
  // There are no tables before the first Open or after Close.
  if (!categories_) return nullptr;
  const TableRow* row = categories_->FindFirstRef(kCatColId, Num(id));
  return row != nullptr ? CategoryOf(*row) : nullptr;
}

bool CDownloadListStore::CategoryUsable(uint32_t id) {
  return id == kCategoryNone || id == kCategoryRoot || FindCategory(id) != nullptr;
}

int CDownloadListStore::Save(const DownloadRecord& r) {
  if (writeBehind_) {
    // Encoded by the writer from the record as it is then, once per batch: a
    // short download changes its record several times within one, and no
    // copy of it waits in the queue.
    writer_.PutEncoded(r.URLID, [this, id = r.URLID](NameValueList& out) { return EncodeForWriter(id, out); });
    return 1;
  }
  const int res = downloadFile_.Replace(r.URLID, EncodeDownload(r, cipherKey_));
  if (res != kRfOk) platform::Diag("CDownloadListStore", "Save", res);
  syncFailing_ = res != kRfOk;
  return res == kRfOk ? 1 : 0;
}

int CDownloadListStore::EncodeForWriter(uint32_t id, NameValueList& out) {
  // A holder that does not let go of the lock (a thread killed inside the
  // store) must not hold the writer up for ever: the change is tried again
  // later, and once the store is closing, not waited for again.
  if (writerLockLost_ || !lock_.TryEnterShared(kWriterLockMs)) {
    if (closing_) writerLockLost_ = true;
    return -1;
  }
  const DownloadRecord* r = Find(id);
  if (r != nullptr) out = EncodeDownload(*r, cipherKey_);
  lock_.LeaveShared();
  return r != nullptr ? 1 : 0;
}

uint32_t CDownloadListStore::NewId() {
  if (!writeBehind_) return downloadFile_.NextId();
  // The counter is an unsigned 32-bit number: after 4294967295 it wraps to 0 and stays there, so
  // no id is given out twice.
  if (nextDownloadId_ == 0) return 0;  // the ids have run out
  const uint32_t id = nextDownloadId_++;
  // The writer learns the next unused id along with each one handed out: when 41 is returned, it
  // is told 42.
  writer_.RaiseNextId(nextDownloadId_);
  return id;
}

int CDownloadListStore::SaveNew(const DownloadRecord& r) {
  if (writeBehind_) return Save(r);
  // Without the writer a new record goes in by Insert, while Save uses Replace for one that is
  // stored already. The queue takes both in the same way.
  const int res = downloadFile_.Insert(r.URLID, EncodeDownload(r, cipherKey_));
  syncFailing_ = res != kRfOk;
  return res == kRfOk ? 1 : 0;
}

int CDownloadListStore::Unsave(uint32_t id) {
  if (writeBehind_) {
    writer_.Remove(id);
    return 1;
  }
  const int res = downloadFile_.Delete(id);
  syncFailing_ = res != kRfOk;
  return res == kRfOk ? 1 : 0;
}

int CDownloadListStore::Flush() {
  // Without a running writer each change was written inside its own call, so there is nothing to
  // wait for and only the outcome is left to report.
  if (writer_.Running()) return writer_.Flush();
  return syncFailing_ ? 0 : 1;
}

bool CDownloadListStore::SaveFailing() const { return writer_.Failing() || syncFailing_; }

int CDownloadListStore::SaveCategory(const CategoryRecord& c) {
  // Categories bypass the writer even when downloads are written behind, so the caller learns the
  // result of the write itself.
  const int res = categoryFile_.Replace(c.CATEGORYID, EncodeCategory(c));
  if (res != kRfOk) platform::Diag("CDownloadListStore", "SaveCategory", res);
  return res == kRfOk ? 1 : 0;
}

// A record that is in the table gets its status through the table. Only before Insert, as in
// OpenDownloads, is the field set directly.
void CDownloadListStore::SetStatusLocked(DownloadRecord& r, int32_t status) { downloads_->SetStatus(&r, status); }

void CDownloadListStore::SetCategoryLocked(DownloadRecord& r, uint32_t category) {
  downloads_->SetCategory(&r, category);
}

// ---------------------------------------------------------------- open and close

void CDownloadListStore::FreeTables() {
  std::vector<TableRow> rows;
  if (downloads_) downloads_->Clear();
  if (categories_) {
    // The rows are taken out first and their records deleted after, since dropping the table alone
    // would leak every CategoryRecord.
    categories_->TakeAll(rows);
    for (const TableRow& row : rows) delete CategoryOf(row);
  }
  downloads_.reset();
  categories_.reset();
}

void CDownloadListStore::ApplyReadingRules(DownloadRecord& r) {
  TrimInPlace(r.URLorg);
  TrimInPlace(r.URL);
  const bool orgOk = AcceptedUrl(r.URLorg), urlOk = AcceptedUrl(r.URL);
  if (!orgOk) r.URLorg.clear();
  if (!urlOk) r.URL.clear();
  if (!orgOk && urlOk) r.URLorg = r.URL;
}

bool CDownloadListStore::Expired(const DownloadRecord& r) const {
  if (r.Status != kStatusCompleted) return false;
  const std::optional<time_t> done = r.CompleteDate.ToTime();
  // A completed download without a usable completion date is kept, as its age cannot be told.
  if (!done) return false;
  const time_t now = time(nullptr);
  const double diff = difftime(now, *done);
  // Whole days, so a download completed exactly daysToKeep days ago stays.
  const double days = (diff < 0 ? -diff : diff) / 86400.0;
  // The cast drops the fraction. With 60 days to keep, 60 days and 23 hours count as 60 and stay,
  // 61 days go. The distance is taken without its sign, so a date as far in the future goes too.
  return static_cast<uint64_t>(days) > daysToKeep_;
}

int CDownloadListStore::OpenDownloads(bool recovery, const std::string& folder) {
  if (recovery) {
    const int moved = MoveAside(folder, kDownloadTable);
    if (moved != 1) {
      // MoveAside reports a held file as a negative code; it is turned back into the plain
      // kRfInUse that LastOpenResult promises. A failed rename leaves 0.
      lastOpenResult_ = moved < 0 ? -moved : 0;
      return 0;
    }
  }
  int created = 0;
  const int res = downloadFile_.Open(created, folder, kDownloadTable, kSignature, kVersion, kSubVersion, 1, kHeaderSize,
                                     kBlockSize);
  if (res != kRfOk) {
    lastOpenResult_ = res;
    platform::Diag("CDownloadListStore", "OpenDownloads", res);
    return 0;
  }
  downloadFile_.BeginScan(kDownloadKey);
  downloads_->Reserve(downloadFile_.ScanBlockCount());
  std::vector<uint8_t> bytes;
  int r;
  while ((r = downloadFile_.ReadNextRaw(bytes)) == kRfOk) {
    DownloadRecord rec;
    DecodeDownloadBytes(bytes.data(), bytes.size(), cipherKey_, rec);  // whole: the scan checked it
    ApplyReadingRules(rec);
    if (Expired(rec)) {
      // Straight to the file, as the writer is not running during the load. The record never
      // enters the table.
      downloadFile_.Delete(rec.URLID);
      continue;
    }
    if (categoryFileCreated_ && rec.CatID > kLastDefaultCategory) rec.CatID = kCategoryNone;
    // Work cut off by the end of the last run.
    if (rec.Status == kStatusQueued || rec.Status == kStatusConnecting || rec.Status == kStatusDownloading)
      rec.Status = rec.IsStreaming ? kStatusFailed : kStatusStopped;
    if (downloads_->Insert(std::move(rec)) == nullptr) {
      r = 0;
      break;
    }
  }
  downloadFile_.EndScan();
  // Only running out of blocks is a complete load. A read error, or the 0 set when the table
  // refuses a record, fails the whole Open rather than show a shortened list.
  if (r != kRfNoMoreBlocks) {
    platform::Diag("CDownloadListStore", "OpenDownloads", r);
    downloadFile_.Close(true);
    return 0;
  }
  return 1;
}

int CDownloadListStore::OpenCategories(bool recovery, const std::string& folder) {
  if (recovery) {
    const int moved = MoveAside(folder, kCategoryTable);
    if (moved != 1) {
      lastOpenResult_ = moved < 0 ? -moved : 0;
      return 0;
    }
  }
  int created = 0;
  const int res = categoryFile_.Open(created, folder, kCategoryTable, kSignature, kVersion, kSubVersion,
                                     kFirstUserCategory, kHeaderSize, kBlockSize);
  if (res != kRfOk) {
    lastOpenResult_ = res;
    platform::Diag("CDownloadListStore", "OpenCategories", res);
    return 0;
  }
  // Kept for CategoryFileCreated, which callers may ask after Open has returned.
  categoryFileCreated_ = created != 0;
  categoryFile_.BeginScan(kCategoryKey);
  if (created) {
    categoryFile_.EndScan();
    // The defaults reach the new file together: one commit instead of one
    // per category.
    std::vector<RecordChange> batch;
    for (uint32_t k = 0; k < kDefaultCategoryCount; ++k) {
      const CategoryRecord c = DefaultCategory(k, downloadDir_);
      if (!AddCategoryLocked(c.CATEGORYID, c.ParentID, c.Name, c.Dir, c.IconID, DefaultCategoryExtensions(k), &batch))
        break;
    }
    // Each change carries its own result afterwards, so one refused category does not cost the
    // others.
    categoryFile_.Apply(batch);
    for (const RecordChange& change : batch) {
      if (change.result == kRfOk) continue;
      // Not on the disk: not in the list either, as when a single add fails.
      platform::Diag("CDownloadListStore", "AddCategory", 0);
      delete CategoryOf(categories_->RemoveFirst(kCatColId, Num(change.key)));
    }
    // Downloads that pointed at categories of the lost file would otherwise
    // fall into whatever user category takes that id next.
    std::vector<DownloadRecord*> orphans;
    downloads_->ForEach([&orphans](DownloadRecord& d) {
      if (d.CatID > kLastDefaultCategory) orphans.push_back(&d);
      return true;
    });
    // Changed only after the walk has ended, because SetCategoryLocked alters the table that
    // ForEach goes through. Downloads in default categories keep them, as those were just made
    // again under their fixed ids.
    for (DownloadRecord* d : orphans) {
      SetCategoryLocked(*d, kCategoryNone);
      Save(*d);
    }
    return 1;
  }
  NameValueList l;
  int r;
  while ((r = categoryFile_.ReadNext(l)) == kRfOk) {
    auto c = std::make_unique<CategoryRecord>();
    DecodeCategory(l, *c);
    // Until the row is in the table the unique_ptr owns the record and frees it on a refusal. The
    // release below hands it over to the row, and FreeTables deletes it later.
    if (!categories_->Insert(MakeCategoryRow(c.get()))) {
      r = 0;
      break;
    }
    c.release();
  }
  categoryFile_.EndScan();
  if (r != kRfNoMoreBlocks) {
    platform::Diag("CDownloadListStore", "OpenCategories", r);
    categoryFile_.Close(true);
    return 0;
  }
  return 1;
}

int CDownloadListStore::Open(bool recovery, const DownloadListOptions& options) {
  Exclusive lock(*this);
  if (open_) return 0;
  closing_ = false;
  lastOpenResult_ = 0;
  writeBehind_ = false;  // the loading itself writes at once
  syncFailing_ = false;
  daysToKeep_ = options.daysToKeep;
  downloadDir_ = options.downloadDir;
  cipherKey_ = options.cipherKey.empty() ? DefaultCipherKey() : options.cipherKey;
  std::string folder = options.folder.empty() ? DefaultFolder() : options.folder;
  // Table names are appended directly, so "/data/list" must become "/data/list/" to give
  // "/data/list/ZVURLs.zdb".
  if (folder.back() != '/') folder += '/';

  FreeTables();
  downloads_ = std::make_unique<DownloadTable>();
  categories_ = std::make_unique<IndexedTable>(kCategoryColumns, kBuckets);
  downloadFile_.SetDurable(options.durable);
  categoryFile_.SetDurable(options.durable);

  if (!platform::MakeDirs(folder) || !OpenDownloads(recovery, folder)) {
    FreeTables();
    return 0;
  }
  if (!OpenCategories(recovery, folder)) {
    // The download file is open by now and has to be let go, or it would stay held after a failed
    // Open.
    downloadFile_.Close(true);
    FreeTables();
    return 0;
  }
  // Default categories whose extension lists were all emptied get them back.
  bool allEmpty = true;
  // Stops at the first default category that is missing or still has extensions; one such category
  // means the lists are left alone.
  for (uint32_t k = 0; k < kDefaultCategoryCount && allEmpty; ++k) {
    const CategoryRecord* c = FindCategory(kFirstDefaultCategory + k);
    allEmpty = c != nullptr && c->FileExt.empty();
  }
  if (allEmpty) {
    for (uint32_t k = 0; k < kDefaultCategoryCount; ++k) {
      // The lookup cannot give null here, since allEmpty stayed true only if every default was
      // found. A copy is passed on because the update takes name and folder by reference while
      // changing the same record.
      const CategoryRecord c = *FindCategory(kFirstDefaultCategory + k);
      UpdateCategoryLocked(c.CATEGORYID, c.Name, c.Dir, c.IconID, DefaultCategoryExtensions(k));
    }
  }
  if (options.writeBehind) {
    // Read before the writer starts and takes over the file; from then on NewId counts in memory.
    nextDownloadId_ = downloadFile_.PeekNextId();
    if (!writer_.Start(downloadFile_)) {
      downloadFile_.Close(true);
      categoryFile_.Close(true);
      FreeTables();
      return 0;
    }
    writeBehind_ = true;
  }
  open_ = true;
  return 1;
}

int CDownloadListStore::Close() {
  closing_ = true;
  // Bounded waits: a caller stuck inside the store must not hang the exit.
  int haveLock = lock_.TryEnterExclusive(2000);
  int result = 1;
  if (open_ && writeBehind_) {
    // No change gets in any more (and none is under way: we had the lock).
    // What is queued goes to the disk before the records go: the writer
    // reads them, sharing the lock.
    if (haveLock) lock_.LeaveExclusive();
    if (!writer_.Stop()) result = 0;
    writeBehind_ = false;
    haveLock = haveLock ? lock_.TryEnterExclusive(2000) : 0;
  }
  FreeTables();
  if (open_) {
    downloadFile_.Close(false);
    categoryFile_.Close(false);
    if (syncFailing_) result = 0;
  }
  open_ = false;
  if (haveLock) lock_.LeaveExclusive();
  return result;
}
