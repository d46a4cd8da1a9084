// The block allocator of a download fetched in byte ranges. The file's range
// [begin, end) is cut into fixed-size blocks, each made of cells; connections take
// blocks, write them cell by cell, and finish or return them. The progress map
// (which blocks are done, how many cells of the others are written) is saved into
// and restored from the record's BlockInfo, a NameValueList with the entries
// "BlockSize", "CellSize", "Mode" and "Data". Offsets are 64-bit; a map whose
// block size or items do not fit 32 bits (files of 16 TiB and more) carries
// "BlockSize64" and "Data64" (8-byte values) in place of those two.
//
// Every operation but the two size accessors takes the allocator's lock. The cells
// done of an assigned block are advanced by the one connection that holds it,
// through the BlockEntry that GetNextBlock returned, outside the lock. InitNew and
// Init replace the blocks, so they are called once, before any connection takes
// a block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/UnassignedChain.h"
#include "foundation/Semaphore.h"

class ByteBuffer;
class NameValueList;

struct BlockEntry {
  uint64_t length = 0;     // bytes in the block
  uint32_t cellsDone = 0;  // cells written, counted from the block's start
};

enum class BlockState : int32_t { Done = 0, Assigned = 1, Unassigned = 2 };

struct BlockSlot {
  BlockState state = BlockState::Unassigned;
  Fragment* fragment = nullptr;  // set only on the first block of an unassigned fragment
};

// Cells of a block of the given length: all cellSize long but the last.
uint32_t BlockCellCount(uint64_t length, uint32_t cellSize);
// Bytes of the next cell to fetch into the block; 0 when the block is finished.
uint32_t BlockNextCellLength(const BlockEntry& entry, uint32_t cellSize);

class CBlockAllocator {
 public:
  static constexpr uint32_t kDefaultBlockSize = 65536;
  static constexpr uint32_t kDefaultCellSize = 4096;
  // Assignment modes: 0 spreads connections over the largest gaps; 1 hands out
  // blocks in ascending order.
  static constexpr uint32_t kModeFast = 0;
  static constexpr uint32_t kModeSequential = 1;
  // No layout has more blocks than this: up to 64 GiB the blocks are 64 KiB,
  // beyond that InitNew doubles the block size until the count fits, so the
  // arrays and the stored map stay small for files of any size. A stored map
  // that would lay out more is refused.
  static constexpr int64_t kMaxStoredBlocks = int64_t{1} << 20;

  CBlockAllocator();
  virtual ~CBlockAllocator();
  CBlockAllocator(const CBlockAllocator&) = delete;
  CBlockAllocator& operator=(const CBlockAllocator&) = delete;

  // Lays out a fresh download: every block unassigned, one inactive fragment.
  // Replaces any earlier layout. 1 on success, 0 on bad sizes or lack of memory.
  // cellsPerBlock is the wish for files up to 64 GiB; larger files get a
  // multiple of it (GetBlockSize tells the result).
  int InitNew(uint64_t end, uint64_t begin, uint32_t cellSize, uint32_t cellsPerBlock, uint32_t mode);
  // Rebuilds the layout from a stored BlockInfo. 0 when the map is missing or
  // unreadable: the allocator is then uninitialised and hands out nothing, and the
  // caller starts the download again with InitNew.
  int Init(uint64_t end, uint64_t begin, const uint8_t* blockInfo, size_t length);
  int Init(uint64_t end, uint64_t begin, const ByteBuffer& blockInfo);
  int Init(uint64_t end, uint64_t begin, const std::vector<uint8_t>& blockInfo) {
    return Init(end, begin, blockInfo.data(), blockInfo.size());
  }
  // Replaces the list's contents with the BlockInfo entries; leaves it empty when
  // every block is done. 0 when not initialised.
  int SaveBlockInfo(NameValueList& out);
  // Gives an assigned block back (its connection failed or was stopped); its
  // written cells are kept for whoever takes it next.
  int UnassignBlock(int32_t index);
  // Counts cells written into an assigned block, under the lock, so that a
  // progress map saved while connections still run (a crash-safety checkpoint)
  // reads a settled value. Never beyond the block's last cell. 1, or 0 when the
  // block is not assigned.
  int AdvanceCells(int32_t index, uint32_t cells);
  bool IsComplete();

  uint32_t GetCellSize() const { return cellSize_; }
  uint64_t GetBlockSize() const { return blockSize_; }

  // Read-only views for the status window and for tests; each takes the lock.
  int32_t GetBlockCount();
  int32_t GetDoneCount();
  int32_t GetUnassignedCount();
  int32_t GetContiguousDone();
  uint32_t GetMode();
  BlockState GetBlockState(int32_t index);
  BlockEntry GetBlockEntry(int32_t index);
  std::vector<Fragment> GetFragments();
  // True when the chain and the counters agree with the block states.
  bool IsConsistent();

 protected:
  // Everything below is guarded by lock_.
  bool ValidIndex(int32_t index) const { return index >= 0 && index < blockCount_; }
  bool IsFree(int32_t index) const { return ValidIndex(index) && slots_[index].state == BlockState::Unassigned; }
  // Drops the layout: no blocks, counts 0, uninitialised.
  void Reset();
  // Allocates blockCount blocks of blockSize over [begin, end), all unassigned.
  int LayOut(uint64_t end, uint64_t begin, uint64_t blockSize, uint32_t cellSize, uint32_t mode);
  // Rebuilds the chain from the block states (one inactive fragment per run of
  // unassigned blocks) and the counters from the states.
  int RebuildChain();
  // Applies a stored map's geometry and Data items (8 bytes each: first cell,
  // cell count). 1 on success; on failure the allocator is uninitialised.
  // wide: the items are 16 bytes (two 64-bit values).
  int Restore(uint64_t end, uint64_t begin, uint64_t blockSize, uint32_t cellSize, uint32_t mode, const uint8_t* data,
              size_t dataLength, bool wide);
  // The Data items of the current map, as pairs (first cell, cell count).
  std::vector<uint64_t> DataItems() const;
  // Index of the last block of the done prefix that starts at block 0, or -1.
  int32_t PrefixDoneIndex() const;
  bool CheckConsistency() const;

  Semaphore lock_;
  uint32_t initialised_ = 0;
  uint64_t end_ = 0;
  uint64_t begin_ = 0;
  uint64_t blockSize_ = kDefaultBlockSize;
  uint32_t cellSize_ = kDefaultCellSize;
  uint32_t mode_ = kModeFast;
  std::vector<BlockEntry> blocks_;
  std::vector<BlockSlot> slots_;
  int32_t blockCount_ = 0;
  CUnassignedChain chain_;
  int32_t doneCount_ = 0;
  int32_t unassignedCount_ = 0;
  int32_t contiguousDone_ = -1;
  // Assigned block -> the end of its connection's request (CNewBlockAllocator::SetRequestEnd)
  // and how many blocks the connection may have received past its place (SetLead).
  struct Request {
    int32_t end = 0;
    int32_t lead = 0;
  };
  std::map<int32_t, Request> requestEnds_;
  int32_t takeOverBlocks_ = 0;  // CNewBlockAllocator::SetTakeOverBlocks
  std::atomic<uint32_t> takeOvers_{0};  // CNewBlockAllocator::TakeOvers
};

class CNewBlockAllocator : public CBlockAllocator {
 public:
  // Completes the finished block (-1: none) and hands the caller a new one: the
  // preferred block when the caller runs straight on into it, else one picked by
  // the mode. Returns the block index with *entry set to its BlockEntry, or -1.
  int32_t GetNextBlock(int32_t finished, int32_t preferred, BlockEntry** entry);

  // Where a request that starts in assigned block b should stop (the first
  // block it must not cover). Alone, a connection asks for the run of
  // unassigned blocks after b that it will stream on into. When other
  // connections may come to split that run (they take the middle of the
  // largest gap), it asks only up to that middle: a split then never lands
  // inside what the server is already sending, and the connection goes on
  // with a new request for what is still free. Runs of up to kWholeRunBlocks
  // are asked for whole. blockCount when b is not a block.
  static constexpr int32_t kWholeRunBlocks = 16;
  int32_t RequestEndBlock(int32_t b, bool othersMaySplit);

  // The connection holding assigned block b has asked the server for
  // everything up to endBlock (exclusive): the blocks after b up to there are
  // on their way to it. A connection looking for a block of its own does not
  // start inside such a stretch (what the server already sent there would be
  // thrown away); it takes the middle of what lies beyond, or nothing while
  // every free block is on its way to someone. The stretch moves on with the
  // connection from block to block and ends with its request, its block's
  // return, or a jump elsewhere.
  void SetRequestEnd(int32_t b, int32_t endBlock);
  // RequestEndBlock, made no longer than maxBlocks after b when others may
  // split (0: no limit), and recorded as SetRequestEnd does, in one step.
  int32_t ReserveRequest(int32_t b, bool othersMaySplit, int32_t maxBlocks);

  // Near the end every free block may be on its way to some connection while
  // others stand idle. A connection that finds nothing else takes over the far
  // part of the longest such stretch when at least 2 * blocks of it are still
  // to come (0: never): the owner keeps half, or more when it may have more
  // already received (SetLead), and the newcomer at least blocks; the owner's
  // request is cut there (RequestEndOf), and the owner leaves its answer early
  // so that the server sends nothing past the cut. Callers set it from the
  // connections' speed, so that only stretches that would keep the others
  // waiting a while are split, not the last few blocks of a fast connection.
  void SetTakeOverBlocks(int32_t blocks);

  // How many take-overs there have been: a connection whose request may have
  // been cut looks again (RequestEndOf) only when this changed; no lock.
  uint32_t TakeOvers() const { return takeOvers_.load(std::memory_order_acquire); }
  // Where the request of the connection holding block b now ends (the first
  // block it no longer covers), or -1 when none is recorded for b.
  int32_t RequestEndOf(int32_t b);
  // The connection holding block b (with a request recorded) may have up to
  // blocks more already received and waiting to be read: what a throttling
  // server sends in one burst. A take-over leaves the owner at least that
  // much, so that none of it is thrown away.
  void SetLead(int32_t b, int32_t blocks);

 private:
  void CompleteOneBlock(int32_t finished);
  int32_t AssignOneBlock_FastMode(int32_t preferred);
  int32_t AssignOneBlock_Sequential(int32_t preferred);
  // Marks a block the chain handed out as assigned; the next block's slot now
  // references following.
  void TakeFromChain(int32_t index, Fragment* following, const char* op);
  // The block for a connection without one while requests are on their way:
  // the middle of the largest free stretch that no request covers; -1 when
  // none is left.
  int32_t UnrequestedMiddle() const;
  // The block at which a take-over starts (the owner's request is cut there);
  // -1 when no stretch is long enough.
  int32_t TakeOverMiddle();
  int32_t RequestEndLocked(int32_t b, bool othersMaySplit) const;
  // SetRequestEnd with the lock held.
  void RecordRequestLocked(int32_t b, int32_t endBlock);
};
