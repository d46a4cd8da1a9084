// The stored progress map: Data items (first cell, cell count) made from the block
// states, and the layout rebuilt from them.
#include <algorithm>
#include <cstring>

#include "engine/BlockAllocator.h"
#include "platform/Diag.h"

namespace {

constexpr const char* kCls = "CBlockAllocator";

uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

std::vector<uint32_t> CBlockAllocator::DataItems() const {
  std::vector<uint32_t> items;
  const uint32_t cellsPerBlock = blockSize_ / cellSize_;
  int32_t runStart = -1;
  uint32_t runCells = 0;
  for (int32_t i = 0; i <= blockCount_; ++i) {
    const bool done = i < blockCount_ && slots_[i].state == BlockState::Done;
    if (done) {
      if (runStart < 0) {
        runStart = i;
        runCells = 0;
      }
      runCells += blocks_[i].cellsDone;
      continue;
    }
    if (runStart >= 0) {
      items.push_back(static_cast<uint32_t>(runStart) * cellsPerBlock);
      items.push_back(runCells);
      runStart = -1;
    }
    if (i < blockCount_ && blocks_[i].cellsDone > 0) {
      items.push_back(static_cast<uint32_t>(i) * cellsPerBlock);
      items.push_back(blocks_[i].cellsDone);
    }
  }
  return items;
}

int CBlockAllocator::Restore(uint32_t end, uint32_t begin, uint32_t blockSize, uint32_t cellSize,
                             uint32_t mode, const uint8_t* data, size_t dataLength) {
  Reset();
  // Maps this allocator writes always have whole cells per block; anything else
  // cannot say which bytes are written, so the download starts afresh instead.
  if (end < begin || blockSize % cellSize != 0 ||
      (uint64_t{end - begin} + blockSize - 1) / blockSize > uint64_t(kMaxStoredBlocks)) {
    platform::Diag(kCls, "Init", 4);
    return 0;
  }
  if (mode > kModeSequential) {
    platform::Diag(kCls, "Init", 5);
    return 0;
  }
  if (!LayOut(end, begin, blockSize, cellSize, mode)) {
    Reset();
    return 0;
  }
  const uint32_t c = blockSize / cellSize;
  const size_t itemCount = data == nullptr ? 0 : dataLength / 8;
  for (size_t k = 0; k < itemCount; ++k) {
    const uint32_t firstCell = ReadLe32(data + 8 * k);
    const uint32_t cells = ReadLe32(data + 8 * k + 4);
    // Cells done count from a block's start: an item that begins inside a block
    // says nothing about that block's first cells.
    if (firstCell % c != 0) continue;
    const uint32_t i = firstCell / c;
    if (i >= static_cast<uint32_t>(blockCount_)) continue;
    if (cells < c) {
      if (slots_[i].state != BlockState::Done)
        blocks_[i].cellsDone = std::min(cells, BlockCellCount(blocks_[i].length, cellSize));
      continue;
    }
    // Whole blocks only: a run that ended in a short last block brings that block
    // back empty, and it is fetched again.
    const uint64_t whole = cells / c;
    for (uint64_t j = 0; j < whole && i + j < static_cast<uint64_t>(blockCount_); ++j) {
      BlockEntry& e = blocks_[i + j];
      slots_[i + j].state = BlockState::Done;
      e.cellsDone = BlockCellCount(e.length, cellSize);
    }
  }
  if (!RebuildChain()) {
    Reset();
    return 0;
  }
  contiguousDone_ = mode == kModeSequential ? PrefixDoneIndex() : -1;
  initialised_ = 1;
  return 1;
}
