// The stored progress map: Data items (first cell, cell count) made from the block
// states, and the layout rebuilt from them.
#include <algorithm>
#include <cstring>

#include "engine/BlockAllocator.h"
#include "platform/Diag.h"
#include "recordstore/NameValueList.h"

namespace {

constexpr const char* kCls = "CBlockAllocator";

uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void WriteLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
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

int CBlockAllocator::Init(uint32_t end, uint32_t begin, const uint8_t* blockInfo, size_t length) {
  SemaphoreGuard guard(lock_);
  Reset();
  NameValueList list;
  // A map cut short is rejected as a whole and reads as an empty one.
  if (length > 0 && blockInfo != nullptr) list.Parse(blockInfo, length);
  uint32_t blockSize = 0;
  uint32_t cellSize = 0;
  uint32_t mode = 0;
  if (!list.GetNumber("BlockSize", blockSize)) {
    platform::Diag(kCls, "Init", 1);
    return 0;
  }
  if (!list.GetNumber("CellSize", cellSize)) {
    platform::Diag(kCls, "Init", 2);
    return 0;
  }
  if (blockSize == 0 || cellSize == 0) {
    platform::Diag(kCls, "Init", 3);
    return 0;
  }
  if (!list.GetNumber("Mode", mode)) return 0;
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
  if (!list.Get("Data", data, dataLength)) data = nullptr;
  return Restore(end, begin, blockSize, cellSize, mode, data, dataLength);
}

int CBlockAllocator::Init(uint32_t end, uint32_t begin, const ByteBuffer& blockInfo) {
  return Init(end, begin, blockInfo.Bytes(), blockInfo.Length());
}

int CBlockAllocator::SaveBlockInfo(NameValueList& out) {
  SemaphoreGuard guard(lock_);
  if (!initialised_) return 0;
  out.Clear();
  // A finished download needs no map: the record's BlockInfo becomes empty.
  if (doneCount_ == blockCount_) return 1;
  const std::vector<uint32_t> items = DataItems();
  out.SetNumber("BlockSize", blockSize_);
  out.SetNumber("CellSize", cellSize_);
  out.SetNumber("Mode", mode_);
  if (!items.empty()) {
    std::vector<uint8_t> bytes(items.size() * 4);
    for (size_t k = 0; k < items.size(); ++k) WriteLe32(&bytes[4 * k], items[k]);
    out.Set("Data", bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  return 1;
}
