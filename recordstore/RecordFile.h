// One open table file: records (NameValueLists filed under a 32-bit key) in
// fixed-size chained blocks behind a fixed-size header area.
//
// File layout (little-endian):
//   header area: version, sub-version, next id, 16 reserved bytes, length L of
//   the header list, the header list ("DBName", "Signature"), zeros.
//   block i at header size + i * block size: in-use word, data length, head
//   flag, offset of the record's next block (0 for the last), data, zeros.
//
// Crash safety without a journal. Every change is ordered so that a process
// killed (or a machine that loses power) at any instant leaves a file whose
// scan yields, for every key, one complete record: either the state before or
// after the change that was under way.
//   - A chain is written continuation blocks first and its head block's 16-byte
//     header last; the head header is the commit point. The header never
//     crosses a page or sector, so it cannot be torn.
//   - A chain is released head first, so its continuations at worst become
//     orphans: in use, not a head, reached from no head. The scan gives them
//     back to the free list.
//   - A record is rewritten in its own blocks by first committing a copy into
//     a scratch chain, then releasing and rewriting the original, then
//     releasing the copy. Two heads with one key therefore both hold a whole
//     record; the scan keeps the first and releases the other.
//   - fdatasync separates the steps (SetDurable(false) drops it, for tests
//     that only care about the layout), so the order also holds on disk.
//   - A released block is handed out again only after a barrier that follows
//     its release, so new data never lands in a block whose old head may
//     still be live on disk. The copy of a rewrite is released by its head
//     alone (no barrier follows it), its continuations left as orphans.
//   - The end of the scan is a barrier: a previous owner killed between two
//     steps may have left writes the disk does not hold yet, and nothing is
//     built on them before they are.
// Changes go through Apply, which runs a batch of changes of different keys
// in lockstep: the first step of every change, one barrier, the second step
// of every change, one barrier, and so on. A batch therefore costs as many
// barriers as its longest change has steps (insert 2, delete 1, replace 5),
// whatever its size. Insert, Replace and Delete are batches of one.
// A block that may still carry a live head on disk after a failed write is
// never handed out again in this session; the next scan sorts it out.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "recordstore/IndexedTable.h"
#include "recordstore/NameValueList.h"

// Result codes of the table-file operations; 0 is a failure not listed here
// (a write or read of the file failed, a damaged record, a call out of order).
enum RecordFileResult : int {
  kRfOk = 1,
  kRfAlreadyOpen = 2,
  // The file is held open by another process (or another RecordFile object):
  // a table file has one owner at a time.
  kRfInUse = 3,
  kRfCannotOpen = 4,
  kRfWrongVersion = 5,
  kRfWrongName = 6,
  kRfNoMoreBlocks = 7,
  kRfKeyExists = 8,
  kRfNoSuchKey = 9,
};

// One change of a batch given to RecordFile::Apply.
struct RecordChange {
  enum Kind : int { kInsert = 1, kReplace = 2, kDelete = 3 };
  Kind kind = kInsert;
  uint32_t key = 0;
  NameValueList list;  // the new record; unused by kDelete
  // When set, makes the new record instead of list, once, as Apply comes to
  // it: a batch of thousands of records then never holds all of them in
  // their parsed form at once. Must outlive the Apply call. A made list
  // without entries writes nothing (result kRfOk): the record is not to be
  // written after all.
  const std::function<NameValueList()>* make = nullptr;
  // Set by Apply: what the single call of that kind would have returned.
  int result = 0;
};

class RecordFile {
 public:
  enum State { kClosed = 0, kOpen = 1, kScanning = 2, kReady = 3 };

  RecordFile() = default;
  ~RecordFile();  // closes normally when still open
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  int Open(int& created, const std::string& folder, const std::string& tableName, const std::string& signature,
           uint32_t version, uint32_t subVersion, uint32_t firstId, uint32_t headerSize, uint32_t blockSize);
  int BeginScan(std::string_view keyName);
  // 1 with the next record, 7 at the end, 0 for a damaged record.
  int ReadNext(NameValueList& out);
  // The same, the record as its stored bytes (NameValueList encoding, whole
  // and with its key entry checked), for a reader that decodes them itself.
  int ReadNextRaw(std::vector<uint8_t>& out);
  // During a scan, how many blocks the file has: no more records than that.
  uint32_t ScanBlockCount() const {
    return state_ == kScanning && scanSize_ > headerSize_
               ? static_cast<uint32_t>((scanSize_ - headerSize_) / blockSize_)
               : 0;
  }
  int EndScan();
  // The next id; the counter moves and the header is written through before
  // returning. 0 when the header could not be written.
  uint32_t NextId();
  // For an owner that hands out ids itself and lets the writes follow later:
  // the counter as it stands, and a raise of it that the next Apply writes
  // (before any record of that batch is committed, so a stored key is always
  // below the stored counter). Lower values are ignored.
  uint32_t PeekNextId() const { return nextId_; }
  void RaiseNextId(uint32_t next);
  // Applies changes of distinct keys together (see above); every change gets
  // its own result. kRfOk when all of them succeeded, otherwise 0. A key that
  // appears twice fails the second time without touching the file. With no
  // changes, only a pending counter raise is written.
  int Apply(std::vector<RecordChange>& changes);
  int Insert(uint32_t key, const NameValueList& list);
  int Read(uint32_t key, NameValueList& out);
  int Exists(uint32_t key);
  int Delete(uint32_t key);
  int Replace(uint32_t key, const NameValueList& list);
  // Writes the header unless abandon is set; releases the file.
  int Close(bool abandon);
  void Version(uint32_t& version, uint32_t& subVersion) const;

  // Kept across Close, so it can be set before Open.
  void SetDurable(bool durable) { durable_ = durable; }
  int State() const { return state_; }
  const std::string& Path() const { return path_; }
  uint32_t BlockCount() const { return blockCount_; }
  // File offset of a record's head block, 0 when absent (for inspection).
  uint32_t OffsetOf(uint32_t key);
  std::vector<uint32_t> FreeBlocks() const { return {freeList_.begin(), freeList_.end()}; }
  // Barriers issued since Open (also counted when not durable).
  uint64_t BarrierCount() const { return barriers_; }
  // For tests that replay what a power cut could leave: while set, every
  // write (its offset and bytes) and every barrier (an entry marked so) is
  // appended in order.
  struct TraceEntry {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
    bool barrier = false;
  };
  void SetTrace(std::vector<TraceEntry>* trace) { trace_ = trace; }

  // Whether the file is held by some owner right now (1) or not (0); used
  // before moving a file aside so a running owner's file is never touched.
  static int IsHeldElsewhere(const std::string& path);

 private:
  // A batch of one change (list unused for a delete); its result.
  int ApplyOne(RecordChange::Kind kind, uint32_t key, const NameValueList* list);
  struct BlockHeader {
    uint32_t inUse = 0, length = 0, head = 0, next = 0;
  };
  struct Pending;  // one change of a batch under way (RecordBatch.cpp)

  int WriteHeader();
  int ReadBlockHeader(uint32_t off, BlockHeader& h);
  int WriteBlockHeader(uint32_t off, const BlockHeader& h);
  int ZeroBlockHeader(uint32_t off) { return WriteBlockHeader(off, BlockHeader{}); }
  int Barrier();
  int PWrite(uint64_t off, const void* data, size_t len);
  size_t PRead(uint64_t off, void* data, size_t len);
  bool ValidBlockOffset(uint64_t off) const;

  // Follows a chain from its head, checking every link; its blocks in order
  // and, when wanted, its data.
  int LoadChain(uint32_t headOff, std::vector<uint32_t>& blocks, std::vector<uint8_t>* data);
  // The same with the file's size already known and, when given, the head's
  // header and the first bytes of its data already read (the scan's).
  int LoadChainKnown(uint32_t headOff, uint64_t size, const BlockHeader* head, const uint8_t* headData,
                     uint32_t headDataLength, std::vector<uint32_t>& blocks, std::vector<uint8_t>* data);
  // The next record of the scan as its stored bytes (ReadNextRaw) and its key.
  int ScanNext(std::vector<uint8_t>& data, uint32_t& key);
  uint32_t BlocksFor(size_t length) const;
  int AllocBlock(uint32_t& off);
  int AllocChain(uint32_t count, std::vector<uint32_t>& blocks, std::vector<uint32_t>* preferred);
  void AddFree(uint32_t off, bool front = false);
  void GiveBack(const std::vector<uint32_t>& blocks, bool front);
  // Writes a chain's continuations and its head's data, leaving the head's
  // header (the commit point, returned in head) to be written after a
  // barrier. 1, or 0 when a write failed (the blocks are still not live).
  int WriteChainData(const std::vector<uint32_t>& blocks, const std::vector<uint8_t>& data, BlockHeader& head);
  // Released blocks wait here for the next barrier before they can be reused;
  // a failed barrier keeps them out of use for the session.
  void Quarantine(const std::vector<uint32_t>& blocks);
  // The steps of one change in a batch: Before writes (and may finish the
  // change on a failed write), After takes the outcome of the barrier.
  void Prepare(Pending& p, std::vector<uint32_t>& keys);
  void Before(Pending& p);
  void After(Pending& p, bool barrierOk);
  void Finish(Pending& p, int result, const char* op, int code);
  int IndexLookup(uint32_t key, uint32_t& off);
  void IndexSet(uint32_t key, uint32_t off);
  void IndexRemove(uint32_t key);

  int fd_ = -1;
  // How far the file reaches, as far as this object has seen and written it.
  uint64_t fileEnd_ = 0;
  uint32_t blockSize_ = 0;
  uint32_t headerSize_ = 0;
  uint32_t blockCount_ = 0;
  uint64_t scanPos_ = 0;
  std::string keyName_;
  int state_ = kClosed;
  // Key -> head offset: open addressing over (offset << 32 | key) slots, an
  // offset of 0 marking a free slot (no block starts there), at most 4/5 of
  // them used. A list of many records costs 10 bytes a record here.
  std::vector<uint64_t> index_;
  size_t indexUsed_ = 0;
  bool indexed_ = false;  // from BeginScan on
  size_t IndexSlot(uint32_t key) const;
  void IndexReserve(size_t n);
  std::deque<uint32_t> freeList_;
  std::unordered_set<uint32_t> freeSet_;
  std::vector<uint32_t> quarantine_;
  bool headerDirty_ = false;
  bool unsynced_ = false;  // written since the last barrier that succeeded
  uint64_t barriers_ = 0;
  std::vector<TraceEntry>* trace_ = nullptr;
  uint32_t version_ = 0, subVersion_ = 0, nextId_ = 0;
  uint8_t reserved_[16] = {};
  std::string tableName_, signature_;
  std::string path_;
  bool durable_ = true;
  bool scanComplete_ = false;
  std::vector<uint32_t> continuations_;  // seen by the scan
  std::vector<bool> reached_;            // by block number: blocks of live chains
  bool Reached(uint32_t off) const;
  void MarkReached(const std::vector<uint32_t>& blocks);
  uint64_t scanSize_ = 0;         // the file's size during a scan
  std::vector<uint8_t> scanBuf_;  // the block being scanned
};
