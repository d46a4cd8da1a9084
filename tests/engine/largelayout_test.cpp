// The block layout of files of 4 GiB and more, up to 2^63 - 1 bytes, worked
// out without any file: block sizes, the last block, offsets past 4 GiB, and
// the stored progress map in its 32-bit and its 64-bit form.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "downloadlist/SizeValues.h"
#include "engine/BlockAllocator.h"
#include "recordstore/NameValueList.h"

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

uint64_t Le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Fetches block b to its end (as a connection does) and completes it.
void Finish(CNewBlockAllocator& a, int32_t b) {
  BlockEntry* e = nullptr;
  ASSERT_EQ(b, a.GetNextBlock(-1, b == 0 ? -1 : b, &e)) << b;
  e->cellsDone = BlockCellCount(e->length, a.GetCellSize());
}

struct LayoutCase {
  const char* name;
  uint64_t size;
  uint64_t blockSize;
  int32_t blocks;
  uint64_t lastLength;
};

TEST(LargeLayout, BlockSizeGrowsPast64GiBAndTheCountStaysBounded) {
  const std::vector<LayoutCase> cases = {
      {"just over 4 GiB", 4 * kGiB + 1, 65536, 65537, 1},
      {"5 GiB", 5 * kGiB, 65536, 81920, 65536},
      {"64 GiB: the last size with 64 KiB blocks", 64 * kGiB, 65536, 1 << 20, 65536},
      {"64 GiB and a byte", 64 * kGiB + 1, 131072, (1 << 19) + 1, 1},
      {"2^40", uint64_t{1} << 40, uint64_t{1} << 20, 1 << 20, uint64_t{1} << 20},
      {"2^63 - 1", kSizeMax, uint64_t{1} << 43, 1 << 20, (uint64_t{1} << 43) - 1},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    CNewBlockAllocator a;
    ASSERT_EQ(1, a.InitNew(c.size, 0, 4096, 16, CBlockAllocator::kModeFast));
    EXPECT_EQ(c.blockSize, a.GetBlockSize());
    EXPECT_EQ(4096u, a.GetCellSize());
    EXPECT_EQ(c.blocks, a.GetBlockCount());
    EXPECT_EQ(c.lastLength, a.GetBlockEntry(c.blocks - 1).length);
    EXPECT_EQ(c.blockSize, a.GetBlockEntry(0).length);
    EXPECT_TRUE(a.IsConsistent());
  }
  // Nothing beyond the largest size.
  CNewBlockAllocator a;
  EXPECT_EQ(0, a.InitNew(kSizeMax + 1, 0, 4096, 16, CBlockAllocator::kModeFast));
  EXPECT_EQ(0, a.GetBlockCount());
}

TEST(LargeLayout, MapOfA5GiBFileKeepsThe32BitFormAndComesBack) {
  const uint64_t size = 5 * kGiB + 12345;
  CNewBlockAllocator a;
  ASSERT_EQ(1, a.InitNew(size, 0, 4096, 16, CBlockAllocator::kModeFast));
  const int32_t n = a.GetBlockCount();
  // Block 0 done; block 1 taken and given back untouched.
  Finish(a, 0);
  BlockEntry* e = nullptr;
  ASSERT_EQ(1, a.GetNextBlock(0, 1, &e));
  ASSERT_EQ(1, a.UnassignBlock(1));
  NameValueList saved;
  ASSERT_EQ(1, a.SaveBlockInfo(saved));
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(1, saved.Get("Data", data, length));
  ASSERT_EQ(8u, length);
  EXPECT_EQ(0u, Le(data, 4));
  EXPECT_EQ(16u, Le(data + 4, 4));
  uint32_t blockSize = 0;
  ASSERT_EQ(1, saved.GetNumber("BlockSize", blockSize));
  EXPECT_EQ(65536u, blockSize);
  EXPECT_EQ(0, saved.Get("Data64", data, length));
  EXPECT_EQ(0, saved.Get("BlockSize64", data, length));

  // A map as every earlier version wrote it: block 0 done and 3 cells of a
  // block past 4 GiB, whose first cell index still fits 32 bits.
  const int32_t past4 = static_cast<int32_t>(4 * kGiB / 65536) + 7;
  NameValueList old;
  old.SetNumber("BlockSize", 65536);
  old.SetNumber("CellSize", 4096);
  old.SetNumber("Mode", 0);
  const uint32_t firstCell = static_cast<uint32_t>(past4) * 16;
  const uint32_t items[4] = {0, 16, firstCell, 3};
  uint8_t bytes[16];
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 4; ++i) bytes[4 * k + i] = static_cast<uint8_t>(items[k] >> (8 * i));
  old.Set("Data", bytes, 16);
  CNewBlockAllocator b;
  ASSERT_EQ(1, b.Init(size, 0, old.Serialize()));
  EXPECT_EQ(n, b.GetBlockCount());
  EXPECT_EQ(1, b.GetDoneCount());
  EXPECT_EQ(3u, b.GetBlockEntry(past4).cellsDone);
  // Written back, it is the same map, byte for byte.
  NameValueList again;
  ASSERT_EQ(1, b.SaveBlockInfo(again));
  EXPECT_EQ(old.Serialize(), again.Serialize());
}

TEST(LargeLayout, MapNear2To63UsesWideEntriesAndComesBack) {
  CNewBlockAllocator a;
  ASSERT_EQ(1, a.InitNew(kSizeMax, 0, 4096, 16, CBlockAllocator::kModeFast));
  const int32_t n = a.GetBlockCount();
  // Done: block 0; with cells: the last block (8 TiB - 1 bytes long).
  Finish(a, 0);
  NameValueList list;
  ASSERT_EQ(1, a.SaveBlockInfo(list));
  const uint8_t* v = nullptr;
  uint32_t length = 0;
  // Cells per block (2^31) fit 32 bits, the block size (2^43) does not.
  ASSERT_EQ(1, list.Get("BlockSize64", v, length));
  ASSERT_EQ(8u, length);
  EXPECT_EQ(uint64_t{1} << 43, Le(v, 8));
  uint32_t dummy = 0;
  EXPECT_EQ(0, list.GetNumber("BlockSize", dummy));

  // A map with the last block partly written: its first cell lies beyond 2^32.
  NameValueList wide;
  uint8_t size8[8];
  for (int i = 0; i < 8; ++i) size8[i] = static_cast<uint8_t>((uint64_t{1} << 43) >> (8 * i));
  wide.Set("BlockSize64", size8, 8);
  wide.SetNumber("CellSize", 4096);
  wide.SetNumber("Mode", 0);
  const uint64_t cellsPerBlock = uint64_t{1} << 31;
  const uint64_t items[4] = {0, cellsPerBlock * 2, cellsPerBlock * static_cast<uint64_t>(n - 1), 5};
  uint8_t bytes[32];
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 8; ++i) bytes[8 * k + i] = static_cast<uint8_t>(items[k] >> (8 * i));
  wide.Set("Data64", bytes, 32);
  CNewBlockAllocator b;
  ASSERT_EQ(1, b.Init(kSizeMax, 0, wide.Serialize()));
  EXPECT_EQ(n, b.GetBlockCount());
  EXPECT_EQ(2, b.GetDoneCount());
  EXPECT_EQ(5u, b.GetBlockEntry(n - 1).cellsDone);
  EXPECT_TRUE(b.IsConsistent());
  NameValueList again;
  ASSERT_EQ(1, b.SaveBlockInfo(again));
  EXPECT_EQ(wide.Serialize(), again.Serialize());

  // The last block's next cell is its last, short one: 8 TiB - 1 bytes end in 4095.
  BlockEntry last = b.GetBlockEntry(n - 1);
  last.cellsDone = BlockCellCount(last.length, 4096) - 1;
  EXPECT_EQ(4095u, BlockNextCellLength(last, 4096));
}

}  // namespace
