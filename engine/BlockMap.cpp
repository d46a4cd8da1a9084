// The stored progress map: Data items (first cell, cell count) made from the block
// states, and the layout rebuilt from them.
#include <algorithm>
#include <cstring>

#include "engine/BlockAllocator.h"
#include "platform/Diag.h"
#include "recordstore/NameValueList.h"

namespace {

constexpr const char* kCls = "CBlockAllocator";

uint64_t ReadLe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void WriteLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint64_t> CBlockAllocator::DataItems() const {
  std::vector<uint64_t> items;
  const uint64_t cellsPerBlock = blockSize_ / cellSize_;
  int32_t runStart = -1;
  uint64_t runCells = 0;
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
      items.push_back(static_cast<uint64_t>(runStart) * cellsPerBlock);
      items.push_back(runCells);
      runStart = -1;
    }
    if (i < blockCount_ && blocks_[i].cellsDone > 0) {
      items.push_back(static_cast<uint64_t>(i) * cellsPerBlock);
      items.push_back(blocks_[i].cellsDone);
    }
  }
  return items;
}

int CBlockAllocator::Restore(uint64_t end, uint64_t begin, uint64_t blockSize, uint32_t cellSize,
                             uint32_t mode, const uint8_t* data, size_t dataLength, bool wide) {
  Reset();
  // Maps this allocator writes always have whole cells per block; anything else
  // cannot say which bytes are written, so the download starts afresh instead.
  if (end < begin || blockSize % cellSize != 0 || blockSize / cellSize > UINT32_MAX ||
      (end - begin) / blockSize + ((end - begin) % blockSize != 0 ? 1 : 0) > uint64_t(kMaxStoredBlocks)) {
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
  const uint64_t c = blockSize / cellSize;
  const int half = wide ? 8 : 4;  // bytes per value
  const size_t itemCount = data == nullptr ? 0 : dataLength / (2 * half);
  for (size_t k = 0; k < itemCount; ++k) {
    const uint64_t firstCell = ReadLe(data + 2 * half * k, half);
    const uint64_t cells = ReadLe(data + 2 * half * k + half, half);
    // Cells done count from a block's start: an item that begins inside a block
    // says nothing about that block's first cells.
    if (firstCell % c != 0) continue;
    const uint64_t i = firstCell / c;
    if (i >= static_cast<uint64_t>(blockCount_)) continue;
    if (cells < c) {
      if (slots_[i].state != BlockState::Done)
        blocks_[i].cellsDone =
            static_cast<uint32_t>(std::min<uint64_t>(cells, BlockCellCount(blocks_[i].length, cellSize)));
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

int CBlockAllocator::Init(uint64_t end, uint64_t begin, const uint8_t* blockInfo, size_t length) {
  SemaphoreGuard guard(lock_);
  Reset();
  NameValueList list;
  // A map cut short is rejected as a whole and reads as an empty one.
  if (length > 0 && blockInfo != nullptr) list.Parse(blockInfo, length);
  uint32_t blockSize32 = 0;
  uint64_t blockSize = 0;
  uint32_t cellSize = 0;
  uint32_t mode = 0;
  const uint8_t* wideSize = nullptr;
  uint32_t wideSizeLength = 0;
  if (list.Get("BlockSize64", wideSize, wideSizeLength) && wideSizeLength == 8) {
    blockSize = ReadLe(wideSize, 8);
  } else if (list.GetNumber("BlockSize", blockSize32)) {
    blockSize = blockSize32;
  } else {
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
  bool wide = true;
  if (!list.Get("Data64", data, dataLength)) {
    wide = false;
    if (!list.Get("Data", data, dataLength)) data = nullptr;
  }
  return Restore(end, begin, blockSize, cellSize, mode, data, dataLength, wide);
}

int CBlockAllocator::Init(uint64_t end, uint64_t begin, const ByteBuffer& blockInfo) {
  return Init(end, begin, blockInfo.Bytes(), blockInfo.Length());
}

int CBlockAllocator::SaveBlockInfo(NameValueList& out) {
  SemaphoreGuard guard(lock_);
  if (!initialised_) return 0;
  out.Clear();
  // A finished download needs no map: the record's BlockInfo becomes empty.
  if (doneCount_ == blockCount_) return 1;
  const std::vector<uint64_t> items = DataItems();
  // The 32-bit form whenever it holds the values, as every map of a file
  // under 16 TiB does: such maps read the same as ever.
  uint8_t wideSize[8];
  if (blockSize_ <= UINT32_MAX) {
    out.SetNumber("BlockSize", static_cast<uint32_t>(blockSize_));
  } else {
    WriteLe(wideSize, blockSize_, 8);
    out.Set("BlockSize64", wideSize, 8);
  }
  out.SetNumber("CellSize", cellSize_);
  out.SetNumber("Mode", mode_);
  if (!items.empty()) {
    const bool wide = *std::max_element(items.begin(), items.end()) > UINT32_MAX;
    const int half = wide ? 8 : 4;
    std::vector<uint8_t> bytes(items.size() * half);
    for (size_t k = 0; k < items.size(); ++k) WriteLe(&bytes[half * k], items[k], half);
    out.Set(wide ? "Data64" : "Data", bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  return 1;
}
