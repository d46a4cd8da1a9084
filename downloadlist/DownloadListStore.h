// CDownloadListStore: every download and every category, held in memory in
// indexed tables and in the two table files "ZVURLs.zdb" and "ZVCats.zdb".
// It is the only owner of download records: every change goes through it,
// takes effect in memory at once, is written to its file (progress and the
// connecting/receiving states excepted) and announced to the observers with a
// ListNotification, on the calling thread, after the store's lock is released.
//
// Downloads are written behind: a change is queued and a writer thread puts
// the queue on the disk in batches, at once after a quiet spell and at most
// every 200 ms under a stream of changes (Flush waits for it and cuts the wait
// short; Close drains it). A change that cannot be written stays
// queued and is tried again; SaveFailing tells the user interface. Categories
// change rarely and are written at once.
//
// Every operation returns its failure value (0 unless stated) on an unknown id
// and once Close has begun.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "downloadlist/DownloadRecord.h"
#include "downloadlist/ListFileWriter.h"
#include "foundation/Observer.h"
#include "foundation/SharedLock.h"
#include "recordstore/IndexedTable.h"
#include "recordstore/RecordFile.h"

// What the store needs from the settings at start-up.
struct DownloadListOptions {
  // Folder of the table files; empty means DataHome()/Zelvo Software/ZelvoDM/.
  std::string folder;
  // Completed downloads whose completion lies more than this many days from
  // now are dropped at start-up.
  uint32_t daysToKeep = 60;
  // The completion group's DownloadDir; the default categories' folders lie
  // under it.
  std::string downloadDir;
  // Key for the stored server passwords; empty means the settings' default key.
  std::vector<uint8_t> cipherKey;
  // fdatasync between the steps of every file change (off only in tests that
  // do not care about power loss).
  bool durable = true;
  // Download changes are written by a thread of the store in batches; off,
  // each change is on the disk when its call returns.
  bool writeBehind = true;
};

class DownloadTable;

class CDownloadListStore : public CZVObservable {
 public:
  static constexpr uint32_t kBuckets = 3989;

  CDownloadListStore();
  ~CDownloadListStore() override;

  // The default folder of the table files.
  static std::string DefaultFolder();

  // Opens and loads both tables. With recovery set, existing table files are
  // first moved aside under "<name>.zdb.<UTC time stamp>" and fresh ones made.
  // 1 or 0.
  int Open(bool recovery, const DownloadListOptions& options);
  // Writes what is still queued and closes the files. 1, or 0 when some
  // change could not be written (the file keeps the state before it).
  int Close();
  // Waits until every change made before the call is on the disk. 1, or 0
  // when some of them could not be written (they stay queued for another try).
  int Flush();
  // Whether some change of the list could not be written to the disk so far
  // ("the download list could not be saved"); cleared once a later write of
  // every such change succeeded.
  bool SaveFailing() const;

  // ---- downloads
  // 0 added (id set), 1 the URL is listed already (id of that download),
  // 2 failed (id 0). evenIfListed adds a new entry for a listed URL too (a
  // new recording of a live broadcast is a new download).
  int Add(const DownloadRecord& record, uint32_t& id, bool evenIfListed = false);
  int Delete(uint32_t id);
  int RemoveCompleted();
  int SetFileNames(uint32_t id, const std::string& fileName, bool setTemp, const std::string& tempName);
  int ResetForRestart(uint32_t id);
  int Redownload(uint32_t id, const DownloadRecord& record, bool move);
  // The download's status, or -1 on failure.
  int32_t SetServerSupportResume(uint32_t id, uint32_t value);
  int SetPriority(uint32_t id, uint32_t priority, uint32_t& old);
  int MoveToCategory(uint32_t id, uint32_t category);
  int SetStreamInfo(uint32_t id, uint32_t canBeResumed, uint32_t isStreaming, uint32_t expectedMinutes);
  int SetSizeInfo(uint32_t id, uint64_t size, uint32_t isStreaming);
  int SetConnections(uint32_t id, uint32_t count);
  int SetComment(uint32_t id, const std::string& text);
  int SetCredentials(uint32_t id, const std::string& user, const std::string& password);
  int UpdateProgress(uint32_t id, const DownloadProgress& progress);
  // Writes the progress map and counters of a running resumable download to the
  // file (the status stays downloading), so that a crash keeps what was
  // received. 0 when the download is not downloading or cannot resume.
  int SaveProgress(uint32_t id, const std::vector<uint8_t>& blockInfo, const DownloadProgress& progress);
  int Queue(uint32_t id);
  int MarkConnecting(uint32_t id);
  int MarkReceiving(uint32_t id);
  // What the first connection's answer told, in one change and one
  // announcement (kNotifyStatus): whether the server resumes (one connection
  // when it does not), the size of a resumable download or the facts of a
  // stream, and connecting -> downloading.
  struct Answer {
    uint32_t serverSupportResume = 0;
    uint32_t canBeResumed = 0;
    uint64_t size = 0;
    uint32_t isStreaming = 0;
    uint32_t expectedMinutes = 0;
  };
  int MarkAnswered(uint32_t id, const Answer& answer);
  int Stop(uint32_t id, const std::vector<uint8_t>& blockInfo, const DownloadProgress& progress);
  // note goes to ErrorReason: 0, or what the user should know about a
  // finished file (a live recording whose broadcast ended early).
  int Complete(uint32_t id, const DownloadProgress& progress, const std::string& fileName, uint32_t note = 0);
  int Fail(uint32_t id, uint32_t reason);

  // ---- categories
  int AddCategory(uint32_t parent, uint32_t& id, const std::string& name, const std::string& folder, uint32_t icon,
                  const std::string& extensions);
  int AddCategoryWithId(uint32_t id, uint32_t parent, const std::string& name, const std::string& folder, uint32_t icon,
                        const std::string& extensions);
  int UpdateCategory(uint32_t id, const std::string& name, const std::string& folder, uint32_t icon,
                     const std::string& extensions);
  // Its downloads lose their category; its sub-categories move up to its
  // parent, so none of them becomes unreachable.
  int DeleteCategory(uint32_t id);

  // ---- queries (copies; an id query gives nothing once its abort flag is set)
  int GetDownload(uint32_t id, DownloadRecord& out);
  int GetCategory(uint32_t id, CategoryRecord& out);
  std::vector<CategoryRecord> GetSubCategories(uint32_t parent);
  // Every category record, in no particular order (the tree finds the ones
  // whose parent chain never reaches the root).
  std::vector<CategoryRecord> GetCategories();
  uint32_t Count();
  std::vector<uint32_t> AllIds(const AbortFlag* abort = nullptr);
  std::vector<uint32_t> IdsWithStatus(int32_t status, const AbortFlag* abort = nullptr);
  std::vector<uint32_t> IdsActive(const AbortFlag* abort = nullptr);
  std::vector<uint32_t> IdsNotCompleted(const AbortFlag* abort = nullptr);
  std::vector<uint32_t> IdsWaiting(const AbortFlag* abort = nullptr);
  std::vector<uint32_t> IdsOfCategory(uint32_t category, const AbortFlag* abort = nullptr);
  // period: 1 last 24 hours, 2 last 7 days, 3 last 30 days, 0 any time.
  std::vector<uint32_t> IdsCompletedWithin(uint32_t period, const AbortFlag* abort = nullptr);
  // key 0 "FileName", 7 "CreatDate" as "%Y/%m/%d %H:%M:%S", 11 "URL".
  std::vector<std::pair<uint32_t, std::string>> TextSortKeys(const std::vector<uint32_t>& ids, int key);
  // The same texts end to end in one buffer, for sorting a long list without
  // a string per download: text[offset, offset + length) is the key of id,
  // entries in the order of ids, unknown ids left out.
  struct PackedTextKeys {
    struct Entry {
      uint32_t id = 0;
      uint32_t offset = 0;
      uint32_t length = 0;
    };
    std::string text;
    std::vector<Entry> entries;
  };
  void PackedTextSortKeys(const std::vector<uint32_t>& ids, int key, PackedTextKeys& out);
  // key 1 progress, 2 status, 3 size, 4 bytes received, 5 speed, 6 priority,
  // 7 creation date (in the order of its text above, an unset date first),
  // 8 elapsed, 9 time left, 10 always 0.
  std::vector<std::pair<uint32_t, uint64_t>> NumberSortKeys(const std::vector<uint32_t>& ids, int key);

  // Whether the category file was made afresh by the last Open.
  bool CategoryFileCreated() const { return categoryFileCreated_; }
  // Why the last Open failed: the table-file result code of the file that
  // refused (kRfInUse when another process holds the list), 0 for other causes.
  int LastOpenResult() const { return lastOpenResult_; }

 private:
  class Shared;
  class Exclusive;

  void EnterShared() { lock_.EnterShared(); }
  void LeaveShared() { lock_.LeaveShared(); }
  void EnterExclusive() { lock_.EnterExclusive(); }
  void LeaveExclusive() { lock_.LeaveExclusive(); }

  int OpenDownloads(bool recovery, const std::string& folder);
  int OpenCategories(bool recovery, const std::string& folder);
  void ApplyReadingRules(DownloadRecord& r);
  bool Expired(const DownloadRecord& r) const;
  void FreeTables();

  // Callers hold the lock exclusively (or are Open).
  DownloadRecord* Find(uint32_t id);
  CategoryRecord* FindCategory(uint32_t id);
  bool CategoryUsable(uint32_t id);   // 0, 1 or an existing category
  int Save(const DownloadRecord& r);  // the record is stored already
  // The writer's encoder of a queued download (ListFileWriter::Encoder).
  int EncodeForWriter(uint32_t id, NameValueList& out);
  static constexpr uint32_t kWriterLockMs = 2000;
  int SaveNew(const DownloadRecord& r);
  int Unsave(uint32_t id);
  uint32_t NewId();
  int SaveCategory(const CategoryRecord& c);
  void SetStatusLocked(DownloadRecord& r, int32_t status);
  void SetCategoryLocked(DownloadRecord& r, uint32_t category);
  // With batch, the record is filed there for the caller to write with
  // others instead of being written at once.
  int AddCategoryLocked(uint32_t id, uint32_t parent, const std::string& name, const std::string& folder, uint32_t icon,
                        const std::string& extensions, std::vector<RecordChange>* batch = nullptr);
  int UpdateCategoryLocked(uint32_t id, const std::string& name, const std::string& folder, uint32_t icon,
                           const std::string& extensions);
  std::vector<uint32_t> IdsWithStatuses(std::initializer_list<int32_t> statuses, const AbortFlag* abort);
  // Runs change(record) under the exclusive lock, saves when it asks, and
  // announces kind unless it is 0. change returns 1 to save, 0 to leave the
  // file alone, -1 to fail without announcing.
  template <typename F>
  int Change(uint32_t id, int32_t kind, F change);
  void Announce(int32_t kind, uint32_t id, uint32_t category, int32_t status);

  std::unique_ptr<DownloadTable> downloads_;
  std::unique_ptr<IndexedTable> categories_;  // id, parent, record
  RecordFile downloadFile_;
  RecordFile categoryFile_;
  // Owns downloadFile_ between Open and Close when writing behind; lives as
  // long as the store so that Flush needs no lock of the store.
  ListFileWriter writer_;
  bool writeBehind_ = false;
  uint32_t nextDownloadId_ = 0;  // ids handed out when writing behind
  std::atomic<bool> syncFailing_{false};
  SharedLock lock_;
  bool categoryFileCreated_ = false;
  int lastOpenResult_ = 0;
  std::atomic<bool> closing_{false};
  std::atomic<bool> writerLockLost_{false};  // the writer gave up on the lock while closing
  bool open_ = false;

  uint32_t daysToKeep_ = 60;
  std::string downloadDir_;
  std::vector<uint8_t> cipherKey_;
};
