/*
 * Cuts a byte range into blocks and cells and keeps three views of it in step: the states in
 * slots_, the chain of free runs, and the counters. InitNew checks the sizes, lets LayOut fill the
 * arrays and RebuildChain derive chain and counters from the states; initialised_ is set last, so
 * a failed layout stays uninitialised. UnassignBlock changes the views together, and
 * CheckConsistency recomputes them to compare. The public operations here take lock_, while the
 * protected helpers rely on the caller holding it.
 */
#include "engine/BlockAllocator.h"

#include <algorithm>
#include <new>

#include "downloadlist/SizeValues.h"
#include "platform/Diag.h"

namespace {
constexpr const char* kCls = "CBlockAllocator";
}

// Rounds up: 10000 bytes in cells of 4096 give 2 whole cells and a rest, so 3.
uint32_t BlockCellCount(uint64_t length, uint32_t cellSize) {
  if (cellSize == 0) return 0;
  // Layouts keep blocks to at most UINT32_MAX cells.
  const uint64_t cells = length / cellSize + (length % cellSize != 0 ? 1 : 0);
  return cells > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cells);
}

// With 10000 bytes, cells of 4096 and 2 cells done, the next cell is the third and last, so its
// length is 10000 % 4096 = 1808. A rest of 0 means the last cell is a full one.
uint32_t BlockNextCellLength(const BlockEntry& entry, uint32_t cellSize) {
  const uint32_t count = BlockCellCount(entry.length, cellSize);
  const uint64_t next = uint64_t{entry.cellsDone} + 1;
  if (next < count) return cellSize;
  if (next > count) return 0;
  const uint32_t rest = static_cast<uint32_t>(entry.length % cellSize);
  return rest == 0 ? cellSize : rest;
}

// Releases the semaphore once so that the first SemaphoreGuard can take it.
CBlockAllocator::CBlockAllocator() { lock_.Release(); }

CBlockAllocator::~CBlockAllocator() = default;

// The geometry (end_, begin_, blockSize_, cellSize_, mode_) keeps its old values; LayOut
// overwrites it on success.
void CBlockAllocator::Reset() {
  initialised_ = 0;
  chain_.Clear();
  blocks_.clear();
  blocks_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
  blockCount_ = 0;
  doneCount_ = 0;
  unassignedCount_ = 0;
  contiguousDone_ = -1;
  requestEnds_.clear();
}

// Needs nonzero blockSize and cellSize, as both are divisors. It leaves chain and counters empty,
// so RebuildChain has to follow.
int CBlockAllocator::LayOut(uint64_t end, uint64_t begin, uint64_t blockSize, uint32_t cellSize, uint32_t mode) {
  Reset();
  const uint64_t range = end - begin;  // callers check end >= begin
  const uint64_t count = range / blockSize + (range % blockSize != 0 ? 1 : 0);
  if (count > static_cast<uint64_t>(kMaxStoredBlocks) || blockSize / cellSize > UINT32_MAX) return 0;
  try {
    blocks_.resize(count);
    slots_.resize(count);
  } catch (const std::bad_alloc&) {
    Reset();
    return 0;
  }
  end_ = end;
  begin_ = begin;
  blockSize_ = blockSize;
  cellSize_ = cellSize;
  mode_ = mode;
  blockCount_ = static_cast<int32_t>(count);
  // A range of 150000 with blocks of 65536 gives 3 blocks; the last is then cut to 150000 - 131072
  // = 18928 bytes.
  for (int32_t i = 0; i < blockCount_; ++i) blocks_[i].length = blockSize;
  // The last block holds the remainder, or a whole block when the range divides.
  if (blockCount_ > 0) blocks_[blockCount_ - 1].length = range - (count - 1) * blockSize;
  return 1;
}

// Only Done survives from the old states; an Assigned block becomes free again, its cellsDone
// untouched. States U U D U give the fragments 0-1 and 3-3.
int CBlockAllocator::RebuildChain() {
  chain_.Clear();
  doneCount_ = 0;
  unassignedCount_ = 0;
  for (int32_t i = 0; i < blockCount_; ++i) {
    slots_[i].fragment = nullptr;
    if (slots_[i].state == BlockState::Done) {
      ++doneCount_;
      continue;
    }
    slots_[i].state = BlockState::Unassigned;
    ++unassignedCount_;
    // Slot i - 1 was settled by the previous pass, so if it is free, block i already lies in the
    // fragment inserted for that run.
    if (i > 0 && slots_[i - 1].state == BlockState::Unassigned) continue;
    int32_t last = i;
    while (last + 1 < blockCount_ && slots_[last + 1].state != BlockState::Done) ++last;
    Fragment* f = chain_.InsertTail(0, i, last);
    if (f == nullptr) return 0;
    slots_[i].fragment = f;
  }
  return 1;
}

int32_t CBlockAllocator::PrefixDoneIndex() const {
  int32_t i = -1;
  while (i + 1 < blockCount_ && slots_[i + 1].state == BlockState::Done) ++i;
  return i;
}

int CBlockAllocator::InitNew(uint64_t end, uint64_t begin, uint32_t cellSize, uint32_t cellsPerBlock, uint32_t mode) {
  SemaphoreGuard guard(lock_);
  // Multiplied in 64 bits so that an oversized product is seen by the UINT32_MAX test instead of
  // wrapping.
  uint64_t blockSize = uint64_t{cellSize} * cellsPerBlock;
  if (end < begin || end > kSizeMax || cellSize == 0 || cellsPerBlock == 0 || blockSize > UINT32_MAX ||
      mode > kModeSequential) {
    platform::Diag(kCls, "InitNew", 1);
    Reset();
    return 0;
  }
  // A large file gets larger blocks (whole cells still), so that the count
  // stays bounded: 2^63 - 1 bytes come to 2^20 blocks of 8 TiB.
  while ((end - begin) / blockSize + ((end - begin) % blockSize != 0 ? 1 : 0) > static_cast<uint64_t>(kMaxStoredBlocks))
    blockSize *= 2;
  if (!LayOut(end, begin, blockSize, cellSize, mode) || !RebuildChain()) {
    Reset();
    return 0;
  }
  contiguousDone_ = -1;
  initialised_ = 1;
  return 1;
}

int CBlockAllocator::AdvanceCells(int32_t index, uint32_t cells) {
  SemaphoreGuard guard(lock_);
  if (!initialised_ || !ValidIndex(index) || slots_[index].state != BlockState::Assigned) return 0;
  BlockEntry& e = blocks_[index];
  const uint32_t total = BlockCellCount(e.length, cellSize_);
  e.cellsDone = e.cellsDone + cells > total ? total : e.cellsDone + cells;
  return 1;
}

// Which neighbours are free decides how the chain takes the block back, and in each case only the
// first slot of the resulting fragment may reference it. State and counter change last, after the
// chain operation has succeeded.
int CBlockAllocator::UnassignBlock(int32_t index) {
  SemaphoreGuard guard(lock_);
  if (!initialised_ || !ValidIndex(index) || slots_[index].state != BlockState::Assigned) {
    platform::Diag(kCls, "UnassignBlock", 1);
    return 0;
  }
  requestEnds_.erase(index);
  const bool prevFree = IsFree(index - 1);
  const bool nextFree = IsFree(index + 1);
  // With 3-4 and 6-8 free, returning 5 makes one run 3-8: slot 3 keeps its reference and slot 6
  // must lose its own.
  if (prevFree && nextFree) {
    if (!chain_.UnassignOneBlock_Join(index, slots_[index + 1].fragment)) return 0;
    slots_[index].fragment = nullptr;
    slots_[index + 1].fragment = nullptr;
  } else if (prevFree) {
    if (!chain_.UnassignOneBlock_AttachtoPre(index)) return 0;
    slots_[index].fragment = nullptr;
  } else if (nextFree) {
    // The following fragment now starts one block earlier, so its reference moves from slot index
    // + 1 to slot index.
    Fragment* next = slots_[index + 1].fragment;
    if (!chain_.UnassignOneBlock_AttachtoNext(index, next)) return 0;
    slots_[index].fragment = next;
    slots_[index + 1].fragment = nullptr;
  } else {
    Fragment* made = chain_.UnassignOneBlock_Insert(index);
    if (made == nullptr) return 0;
    slots_[index].fragment = made;
  }
  slots_[index].state = BlockState::Unassigned;
  ++unassignedCount_;
  return 1;
}

bool CBlockAllocator::IsComplete() {
  SemaphoreGuard guard(lock_);
  // An empty range has 0 blocks and 0 done, so it is complete as soon as it is initialised.
  return initialised_ && doneCount_ == blockCount_;
}

int32_t CBlockAllocator::GetBlockCount() {
  SemaphoreGuard guard(lock_);
  return blockCount_;
}

int32_t CBlockAllocator::GetDoneCount() {
  SemaphoreGuard guard(lock_);
  return doneCount_;
}

int32_t CBlockAllocator::GetUnassignedCount() {
  SemaphoreGuard guard(lock_);
  return unassignedCount_;
}

int32_t CBlockAllocator::GetContiguousDone() {
  SemaphoreGuard guard(lock_);
  return contiguousDone_;
}

uint32_t CBlockAllocator::GetMode() {
  SemaphoreGuard guard(lock_);
  return mode_;
}

BlockState CBlockAllocator::GetBlockState(int32_t index) {
  SemaphoreGuard guard(lock_);
  return ValidIndex(index) ? slots_[index].state : BlockState::Unassigned;
}

BlockEntry CBlockAllocator::GetBlockEntry(int32_t index) {
  SemaphoreGuard guard(lock_);
  return ValidIndex(index) ? blocks_[index] : BlockEntry{};
}

std::vector<Fragment> CBlockAllocator::GetFragments() {
  SemaphoreGuard guard(lock_);
  // Returns copies, so the caller can walk them after the lock is gone while the chain changes.
  return {chain_.Fragments().begin(), chain_.Fragments().end()};
}

bool CBlockAllocator::IsConsistent() {
  SemaphoreGuard guard(lock_);
  return CheckConsistency();
}

bool CBlockAllocator::CheckConsistency() const {
  if (static_cast<size_t>(blockCount_) != blocks_.size() || blocks_.size() != slots_.size()) return false;
  // Fragments are maximal runs: ascending, apart from each other, referenced from
  // their first block's slot and from no other slot.
  std::vector<const Fragment*> expected(blocks_.size(), nullptr);
  std::vector<char> covered(blocks_.size(), 0);
  uint32_t inactive = 0;
  int64_t total = 0;
  // Starting at -2 lets the first fragment begin at block 0, since 0 <= -1 is false.
  int64_t previousLast = -2;
  for (const Fragment& f : chain_.Fragments()) {
    // Requires a gap between runs: after 0-3 the next may start at 5, as a start at 4 should have
    // been merged. It also bounds first and last before they index the arrays below.
    if (f.first > f.last || f.first <= previousLast + 1 || f.last >= blockCount_) return false;
    previousLast = f.last;
    if (!f.active) ++inactive;
    total += int64_t{f.last} - f.first + 1;
    expected[f.first] = &f;
    for (int32_t i = f.first; i <= f.last; ++i) covered[i] = 1;
  }
  int32_t done = 0;
  int32_t unassigned = 0;
  for (int32_t i = 0; i < blockCount_; ++i) {
    const BlockSlot& s = slots_[i];
    if (s.state == BlockState::Done) ++done;
    if (s.state == BlockState::Unassigned) ++unassigned;
    if ((s.state == BlockState::Unassigned) != (covered[i] != 0)) return false;
    if (s.fragment != expected[i]) return false;
  }
  return inactive == chain_.InactiveCount() && total == unassigned && done == doneCount_ &&
         unassigned == unassignedCount_;
}
