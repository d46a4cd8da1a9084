// Input: a stored block map (the record's BlockInfo bytes). Restores it over a few
// file sizes and checks that the layout is consistent, that saving and restoring
// again never credits more than was credited, and that connections then fetch
// every cell that is not credited exactly once, without overlap and without
// waiting forever.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/BlockAllocator.h"
#include "recordstore/NameValueList.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The cells the allocator counts as written, per block.
std::vector<uint32_t> CreditedCells(CNewBlockAllocator& a) {
  std::vector<uint32_t> out;
  for (int32_t b = 0; b < a.GetBlockCount(); ++b) {
    const BlockEntry e = a.GetBlockEntry(b);
    const uint32_t count = BlockCellCount(e.length, a.GetCellSize());
    Check(e.cellsDone <= count);
    out.push_back(a.GetBlockState(b) == BlockState::Done ? count : e.cellsDone);
  }
  return out;
}

void Exercise(uint32_t end, const uint8_t* data, size_t size) {
  CNewBlockAllocator a;
  if (!a.Init(end, 0, data, size)) {
    Check(a.GetNextBlock(-1, -1, nullptr) == -1);
    Check(!a.IsComplete());
    return;
  }
  Check(a.IsConsistent());
  const std::vector<uint32_t> credited = CreditedCells(a);

  // Saving and restoring never gains cells.
  NameValueList list;
  Check(a.SaveBlockInfo(list) == 1);
  const std::vector<uint8_t> saved = list.Serialize();
  CNewBlockAllocator again;
  if (a.IsComplete()) {
    Check(saved.empty());
  } else {
    Check(again.Init(end, 0, saved) == 1);
    Check(again.IsConsistent());
    const std::vector<uint32_t> back = CreditedCells(again);
    Check(back.size() == credited.size());
    for (size_t b = 0; b < back.size(); ++b) Check(back[b] <= credited[b]);
  }

  // Three connections fetch the rest, several cells at a time, breaking off now
  // and then. Maps of very many cells are only checked above, to keep runs short.
  const uint32_t cellSize = a.GetCellSize();
  const int32_t blocks = a.GetBlockCount();
  uint64_t totalCells = 0;
  for (int32_t b = 0; b < blocks; ++b) totalCells += BlockCellCount(a.GetBlockEntry(b).length, cellSize);
  if (totalCells > (1u << 20)) return;
  std::vector<std::vector<uint8_t>> written(blocks);
  for (int32_t b = 0; b < blocks; ++b) {
    written[b].assign(BlockCellCount(a.GetBlockEntry(b).length, cellSize), 0);
    for (uint32_t k = 0; k < credited[b]; ++k) written[b][k] = 1;
  }
  struct Conn {
    int32_t block = -1;
    BlockEntry* entry = nullptr;
  } conns[3];
  uint32_t lcg = static_cast<uint32_t>(size) * 2654435761u + end;
  const uint64_t limit = uint64_t(blocks) * 400 + 1000;
  uint64_t rounds = 0;
  while (!a.IsComplete()) {
    Check(++rounds < limit);  // a stuck allocator would spin here
    for (Conn& c : conns) {
      if (c.block < 0) {
        c.block = a.GetNextBlock(-1, -1, &c.entry);
        continue;
      }
      lcg = lcg * 1103515245u + 12345u;
      if (c.entry == nullptr) std::abort();
      if ((lcg >> 16) % 11 == 0) {
        Check(a.UnassignBlock(c.block) == 1);
        c.block = -1;
        continue;
      }
      if (BlockNextCellLength(*c.entry, cellSize) == 0) {
        const int32_t done = c.block;
        c.block = a.GetNextBlock(done, done + 1, &c.entry);
        continue;
      }
      const uint32_t left = BlockCellCount(c.entry->length, cellSize) - c.entry->cellsDone;
      for (uint32_t k = 1 + (lcg >> 8) % left; k > 0; --k) {
        uint8_t& cell = written[c.block][c.entry->cellsDone];
        Check(cell == 0);  // no cell is fetched twice
        cell = 1;
        ++c.entry->cellsDone;
      }
    }
  }
  Check(a.IsConsistent());
  for (const auto& cells : written)
    for (uint8_t w : cells) Check(w == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  Exercise(10 * 65536, data, size);
  Exercise(3 * 65536 + 100, data, size);
  Exercise(64 * 1024 * 1024 + 123, data, size);
  return 0;
}
