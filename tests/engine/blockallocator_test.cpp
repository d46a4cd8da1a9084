#include "engine/BlockAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Diag.h"
#include "recordstore/NameValueList.h"

namespace {

// Collects the diagnostic lines written while it lives.
class DiagCapture {
 public:
  DiagCapture() {
    platform::SetDiagSink([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(m_);
      lines_.emplace_back(line);
    });
  }
  ~DiagCapture() { platform::SetDiagSink({}); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_);
    return lines_;
  }
  bool Saw(const std::string& text) {
    for (const auto& l : Lines())
      if (l == text + "\r\n") return true;
    return false;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

struct Span {
  int32_t first;
  int32_t last;
  uint32_t active;
  bool operator==(const Span&) const = default;
};

std::vector<Span> Spans(CBlockAllocator& a) {
  std::vector<Span> out;
  for (const Fragment& f : a.GetFragments()) out.push_back({f.first, f.last, f.active});
  return out;
}

// A fresh layout of n blocks of 4 cells of 16 bytes.
void LayOutBlocks(CNewBlockAllocator& a, int32_t n) {
  ASSERT_EQ(a.InitNew(static_cast<uint32_t>(n) * 64, 0, 16, 4, 0), 1);
  ASSERT_EQ(a.GetBlockCount(), n);
}

// Writes all remaining cells of a block, the way a connection does.
void FinishCells(BlockEntry* e, uint32_t cellSize) {
  while (BlockNextCellLength(*e, cellSize) != 0) ++e->cellsDone;
}

}  // namespace

TEST(BlockAllocatorLayout, BlocksAndCellsFollowTheRange) {
  struct Case {
    uint32_t end, begin;
    int32_t blocks;
    uint32_t lastLength, lastCells, lastCellLength;
  };
  const Case cases[] = {
      {65536 * 3 + 100, 0, 4, 100, 1, 100},
      {65536 * 3, 0, 3, 65536, 16, 4096},
      {1, 0, 1, 1, 1, 1},
      {65535, 0, 1, 65535, 16, 4095},
      {65537, 0, 2, 1, 1, 1},
      {65536 + 5000, 0, 2, 5000, 2, 904},
      {1000 + 65536, 1000, 1, 65536, 16, 4096},  // a stream header before the blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    CNewBlockAllocator a;
    ASSERT_EQ(a.InitNew(c.end, c.begin, 4096, 16, 0), 1);
    EXPECT_EQ(a.GetBlockSize(), 65536u);
    EXPECT_EQ(a.GetCellSize(), 4096u);
    ASSERT_EQ(a.GetBlockCount(), c.blocks);
    for (int32_t i = 0; i + 1 < c.blocks; ++i) EXPECT_EQ(a.GetBlockEntry(i).length, 65536u);
    BlockEntry last = a.GetBlockEntry(c.blocks - 1);
    EXPECT_EQ(last.length, c.lastLength);
    EXPECT_EQ(BlockCellCount(last.length, 4096), c.lastCells);
    last.cellsDone = c.lastCells - 1;
    EXPECT_EQ(BlockNextCellLength(last, 4096), c.lastCellLength);
    last.cellsDone = c.lastCells;
    EXPECT_EQ(BlockNextCellLength(last, 4096), 0u);
    EXPECT_EQ(Spans(a), (std::vector<Span>{{0, c.blocks - 1, 0}}));
    EXPECT_FALSE(a.IsComplete());
    EXPECT_TRUE(a.IsConsistent());
  }
}

TEST(BlockAllocatorLayout, EmptyRangeIsCompleteAndBadGeometryFails) {
  CNewBlockAllocator a;
  ASSERT_EQ(a.InitNew(0, 0, 4096, 16, 0), 1);
  EXPECT_EQ(a.GetBlockCount(), 0);
  EXPECT_TRUE(a.IsComplete());
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), -1);

  DiagCapture diag;
  CNewBlockAllocator b;
  EXPECT_EQ(b.InitNew(10, 20, 4096, 16, 0), 0);  // end before begin
  EXPECT_EQ(b.InitNew(100, 0, 0, 16, 0), 0);
  EXPECT_EQ(b.InitNew(100, 0, 4096, 0, 0), 0);
  EXPECT_EQ(b.InitNew(100, 0, 0x10000, 0x10000, 0), 0);  // block size beyond 32 bits
  EXPECT_EQ(b.InitNew(100, 0, 4096, 16, 7), 0);  // no such mode
  EXPECT_TRUE(diag.Saw("CBlockAllocator::InitNew-1"));
  EXPECT_FALSE(b.IsComplete());
  EXPECT_EQ(b.GetNextBlock(-1, -1, nullptr), -1);
}

TEST(BlockAllocatorFastMode, SecondConnectionSplitsTheGapAtItsMiddle) {
  CNewBlockAllocator a;
  LayOutBlocks(a, 10);
  BlockEntry* e = nullptr;
  EXPECT_EQ(a.GetNextBlock(-1, -1, &e), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->length, 64u);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{1, 9, 1}}));
  EXPECT_EQ(a.GetNextBlock(-1, -1, &e), 5);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{1, 4, 1}, {6, 9, 1}}));
  // Both connections run on into the blocks after their own.
  FinishCells(e, 16);
  EXPECT_EQ(a.GetNextBlock(5, 6, &e), 6);
  EXPECT_EQ(a.GetNextBlock(0, 1, &e), 1);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{2, 4, 1}, {7, 9, 1}}));
  EXPECT_EQ(a.GetDoneCount(), 2);
  EXPECT_EQ(a.GetUnassignedCount(), 6);
  EXPECT_TRUE(a.IsConsistent());
}

TEST(BlockAllocatorFastMode, SplitPointOfTheLargestGap) {
  // Block 0 is taken first; the next request splits the gap 1..n-1.
  struct Case {
    int32_t blocks;
    int32_t expected;
    std::vector<Span> after;
  };
  const Case cases[] = {
      {2, 1, {}},                                  // gap of one block: taken whole
      {3, 2, {{1, 1, 1}}},                         // gap of two: its last block
      {4, 2, {{1, 1, 1}, {3, 3, 1}}},              // gap of three: h = 1
      {1026, 513, {{1, 512, 1}, {514, 1025, 1}}},  // gap of 1025 > 1024: 512 in
      {1025, 513, {{1, 512, 1}, {514, 1024, 1}}},  // gap of 1024: its middle
      {2001, 513, {{1, 512, 1}, {514, 2000, 1}}},  // gap of 2000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    CNewBlockAllocator a;
    LayOutBlocks(a, c.blocks);
    ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 0);
    EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), c.expected);
    EXPECT_EQ(Spans(a), c.after);
    EXPECT_TRUE(a.IsConsistent());
  }
}

// A request that starts in block 0 stops, when other connections may come,
// at the middle of its gap: where the next one would split it, or before, as
// the gap shrinks while the request runs. Alone, or in a short gap, it asks
// for the whole gap.
TEST(BlockAllocatorFastMode, RequestEndsWhereTheNextConnectionWouldStart) {
  for (const int32_t blocks : {40, 1025, 1026, 2001}) {
    SCOPED_TRACE(blocks);
    CNewBlockAllocator a;
    LayOutBlocks(a, blocks);
    BlockEntry* e = nullptr;
    ASSERT_EQ(a.GetNextBlock(-1, -1, &e), 0);
    EXPECT_EQ(a.RequestEndBlock(0, false), blocks);
    const int32_t end = a.RequestEndBlock(0, true);
    EXPECT_LT(end, blocks);
    // The first connection runs on a few blocks before the next one comes.
    int32_t b = 0;
    for (int i = 0; i < 3; ++i) {
      FinishCells(e, 16);
      b = a.GetNextBlock(b, b + 1, &e);
    }
    ASSERT_EQ(b, 3);
    const int32_t next = a.GetNextBlock(-1, -1, nullptr);
    EXPECT_GE(next, end);
    // Having fetched up to its request's end, it asks on up to the newcomer.
    EXPECT_EQ(a.RequestEndBlock(b, false), next);
  }
  CNewBlockAllocator small;
  LayOutBlocks(small, 11);
  ASSERT_EQ(small.GetNextBlock(-1, -1, nullptr), 0);
  EXPECT_EQ(small.RequestEndBlock(0, true), 11);
  CNewBlockAllocator none;
  EXPECT_EQ(none.RequestEndBlock(0, true), 0);  // no layout: no blocks
  LayOutBlocks(none, 10);
  EXPECT_EQ(none.RequestEndBlock(12, false), 10);
}

// Blocks already asked for by the connection heading into them are not
// split off for a newcomer: it takes the middle of what no request covers,
// and nothing while every free block is on its way to someone.
TEST(BlockAllocatorFastMode, NewcomersStartBeyondWhatOthersAskedFor) {
  CNewBlockAllocator a;
  LayOutBlocks(a, 40);
  BlockEntry* e = nullptr;
  ASSERT_EQ(a.GetNextBlock(-1, -1, &e), 0);
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 20);  // gaps 1..19, 21..39
  a.SetRequestEnd(0, 19);
  a.SetRequestEnd(20, 36);
  // Without the requests the middle of 1..19 (block 10) would be taken.
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 38);  // middle of 36..39
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 37);  // middle of 36..37
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 19);  // 19 alone is left of the first gap
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 36);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 39);  // beyond everything asked for
  EXPECT_EQ(Spans(a), (std::vector<Span>{{1, 18, 1}, {21, 35, 1}}));
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), -1);  // the rest is on its way
  EXPECT_EQ(a.GetUnassignedCount(), 33);
  // The request goes on with its connection from block to block.
  FinishCells(e, 16);
  ASSERT_EQ(a.GetNextBlock(0, 1, &e), 1);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), -1);
  // A request that ends at its own block leaves the rest of its gap free.
  a.SetRequestEnd(20, 21);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 28);  // middle of 21..35
  // A block given back ends its connection's request too.
  ASSERT_EQ(a.UnassignBlock(1), 1);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{1, 18, 0}, {21, 27, 1}, {29, 35, 1}}));
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 1);  // the gap nobody heads for first
  EXPECT_TRUE(a.IsConsistent());
}

// A request asked for and recorded in one step, no longer than it may be.
TEST(BlockAllocatorFastMode, ReservedRequestIsCappedAndRecorded) {
  CNewBlockAllocator a;
  LayOutBlocks(a, 40);
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 0);
  EXPECT_EQ(a.ReserveRequest(0, true, 5), 6);      // the middle of 1..39 (block 20), capped
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 23);  // the middle of 6..39
  EXPECT_EQ(a.ReserveRequest(23, true, 4), 28);    // 24..39 is short enough to ask whole, but capped
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 14);  // the middle of 6..22 (28..39 is shorter)
  EXPECT_EQ(a.ReserveRequest(23, false, 2), 40);   // alone: the whole gap, whatever the cap
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 10);  // the middle of 6..13; 24..39 is asked for
  EXPECT_TRUE(a.IsConsistent());
}

// Once every free block is asked for, a newcomer takes over the far half of
// the longest request with enough left of it, and the owner's request ends
// there; shorter ones, or any while take-over is off, stay their owners'.
TEST(BlockAllocatorFastMode, IdleConnectionTakesOverTheFarPartOfALongRequest) {
  CNewBlockAllocator a;
  LayOutBlocks(a, 41);
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 0);
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 21);
  a.SetRequestEnd(0, 21);   // 1..20 on their way to the first
  a.SetRequestEnd(21, 41);  // 22..40 to the second
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), -1);  // take-over off
  a.SetTakeOverBlocks(11);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), -1);  // 20 left of the longest: under 2 x 11
  a.SetTakeOverBlocks(4);
  const uint32_t before = a.TakeOvers();
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 11);  // 1..20 split at its middle
  EXPECT_EQ(a.TakeOvers(), before + 1);
  EXPECT_EQ(a.RequestEndOf(0), 11);  // the first's request is cut there
  a.SetRequestEnd(11, 21);
  a.SetTakeOverBlocks(6);
  // The second may have 13 blocks past its place already: it keeps 14 of
  // 22..40, which leaves under 6. With 11 it keeps 12, more than half.
  a.SetLead(21, 13);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), -1);
  a.SetLead(21, 11);
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 34);
  EXPECT_EQ(a.RequestEndOf(21), 34);
  a.SetRequestEnd(34, 41);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), -1);  // 10, 9, 12 and 6 left: all under 2 x 6
  // The first's request ends at the cut: with 11 given back, what lies past
  // the cut is nobody's again, and a newcomer takes its middle.
  ASSERT_EQ(a.UnassignBlock(11), 1);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 16);
  EXPECT_TRUE(a.IsConsistent());
}

TEST(BlockAllocatorFastMode, EqualGapsSplitTheEarlierOne) {
  CNewBlockAllocator a;
  LayOutBlocks(a, 11);
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 0);  // gap 1..10
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 6);  // gaps 1..5, 7..10
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 3);  // gaps 1..2, 4..5, 7..10
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 9);  // gaps 1..2, 4..5, 7..8, 10
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 2);  // three two-block gaps: the first
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 5);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 8);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{1, 1, 1}, {4, 4, 1}, {7, 7, 1}, {10, 10, 1}}));
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 1);  // four one-block gaps: the first
  EXPECT_TRUE(a.IsConsistent());
}

TEST(BlockAllocatorFastMode, ContinuationNeedsAnActiveGapStartingThere) {
  DiagCapture diag;
  CNewBlockAllocator a;
  LayOutBlocks(a, 6);
  BlockEntry* e = nullptr;
  ASSERT_EQ(a.GetNextBlock(-1, -1, &e), 0);
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 3);  // gaps 1..2 (active), 4..5 (active)
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 2);  // gap 1..2 gives its last block
  // Block 3 is given back and 4..5 becomes an inactive gap led by 3.
  ASSERT_EQ(a.UnassignBlock(3), 1);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{1, 1, 1}, {3, 5, 0}}));
  // The holder of 2 finishes it: block 3 leads an inactive gap, so it gets nothing
  // even though blocks are free, and block 2 is complete all the same.
  EXPECT_EQ(a.GetNextBlock(2, 3, nullptr), -1);
  EXPECT_TRUE(diag.Saw("CUnassignedChain::AssignedOneBlock-2"));
  EXPECT_TRUE(diag.Saw("CNewBlockAllocator::AssignOneBlock_FastMode--2"));
  EXPECT_EQ(a.GetBlockState(2), BlockState::Done);
  // Asking again without a preference takes the inactive gap's first block.
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 3);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{1, 1, 1}, {4, 5, 1}}));
  // A preferred block already taken is no continuation: the chain decides.
  EXPECT_EQ(a.GetNextBlock(0, 3, nullptr), 5);
  EXPECT_TRUE(a.IsConsistent());
}

TEST(BlockAllocatorUnassign, FourWaysBack) {
  CNewBlockAllocator a;
  LayOutBlocks(a, 10);
  for (int32_t i = 0; i < 10; ++i) ASSERT_GE(a.GetNextBlock(-1, -1, nullptr), 0);
  EXPECT_TRUE(a.GetFragments().empty());

  ASSERT_EQ(a.UnassignBlock(4), 1);  // both neighbours taken: a new inactive fragment
  EXPECT_EQ(Spans(a), (std::vector<Span>{{4, 4, 0}}));
  ASSERT_EQ(a.UnassignBlock(5), 1);  // previous free: attached to it
  EXPECT_EQ(Spans(a), (std::vector<Span>{{4, 5, 0}}));
  ASSERT_EQ(a.UnassignBlock(3), 1);  // next free: the fragment starts earlier
  EXPECT_EQ(Spans(a), (std::vector<Span>{{3, 5, 0}}));
  ASSERT_EQ(a.UnassignBlock(0), 1);  // no previous block at all
  ASSERT_EQ(a.UnassignBlock(9), 1);  // no next block at all
  ASSERT_EQ(a.UnassignBlock(7), 1);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{0, 0, 0}, {3, 5, 0}, {7, 7, 0}, {9, 9, 0}}));
  DiagCapture diag;
  ASSERT_EQ(a.UnassignBlock(8), 1);  // both neighbours free: three pieces become one
  EXPECT_EQ(Spans(a), (std::vector<Span>{{0, 0, 0}, {3, 5, 0}, {7, 9, 0}}));
  // The absorbed piece was a returned block nobody was heading for.
  EXPECT_EQ(diag.Lines(), std::vector<std::string>{"CUnassignedChain::UnassignOneBlock_Join-4\r\n"});
  EXPECT_EQ(a.GetUnassignedCount(), 7);
  EXPECT_TRUE(a.IsConsistent());
  // Idle connections take the returned pieces, lowest first, before any split.
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 0);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 3);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 7);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{4, 5, 1}, {8, 9, 1}}));
  EXPECT_TRUE(a.IsConsistent());
}

TEST(BlockAllocatorUnassign, JoinAbsorbsAnActiveGapAndRefusesBadIndexes) {
  DiagCapture diag;
  CNewBlockAllocator a;
  LayOutBlocks(a, 10);
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 0);
  ASSERT_EQ(a.GetNextBlock(-1, -1, nullptr), 5);  // gaps 1..4, 6..9 (active)
  ASSERT_EQ(a.UnassignBlock(5), 1);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{1, 9, 1}}));
  EXPECT_FALSE(diag.Saw("CUnassignedChain::UnassignOneBlock_Join-4"));
  EXPECT_TRUE(a.IsConsistent());

  EXPECT_EQ(a.UnassignBlock(5), 0);   // not assigned any more
  EXPECT_EQ(a.UnassignBlock(-1), 0);
  EXPECT_EQ(a.UnassignBlock(10), 0);
  EXPECT_TRUE(diag.Saw("CBlockAllocator::UnassignBlock-1"));
  EXPECT_TRUE(a.IsConsistent());
}

TEST(BlockAllocatorUnassign, ReturnedBlockKeepsItsWrittenCells) {
  CNewBlockAllocator a;
  LayOutBlocks(a, 3);
  BlockEntry* e = nullptr;
  ASSERT_EQ(a.GetNextBlock(-1, -1, &e), 0);
  e->cellsDone = 3;  // three of four cells written, then the connection broke
  ASSERT_EQ(a.UnassignBlock(0), 1);
  BlockEntry* again = nullptr;
  ASSERT_EQ(a.GetNextBlock(-1, -1, &again), 0);
  EXPECT_EQ(again, e);
  EXPECT_EQ(again->cellsDone, 3u);
  EXPECT_EQ(BlockNextCellLength(*again, 16), 16u);  // only the last cell is left
}

TEST(UnassignedChain, RefusesMismatchedRequestsWithoutChangingAnything) {
  // Chain: 2..3 (active), 6..6 (inactive), 9..12 (active); blocks 4-5, 7-8 are held.
  struct Case {
    const char* diag;
    std::function<int(CUnassignedChain&, Fragment* f0, Fragment* f1, Fragment* f2)> call;
  };
  const Case cases[] = {
      {"CUnassignedChain::InsertTail-1",
       [](CUnassignedChain& c, Fragment*, Fragment*, Fragment*) { return c.InsertTail(0, 15, 14) != nullptr; }},
      {"UnassignOneBlock_AttachtoNext-1",
       [](CUnassignedChain& c, Fragment*, Fragment*, Fragment*) { return c.UnassignOneBlock_AttachtoNext(5, nullptr); }},
      {"UnassignOneBlock_AttachtoNext-2",
       [](CUnassignedChain& c, Fragment*, Fragment*, Fragment* f2) { return c.UnassignOneBlock_AttachtoNext(7, f2); }},
      {"CUnassignedChain::UnassignOneBlock_AttachtoPre-1",
       [](CUnassignedChain& c, Fragment*, Fragment*, Fragment*) { return c.UnassignOneBlock_AttachtoPre(1); }},
      {"CUnassignedChain::UnassignOneBlock_AttachtoPre-2",
       [](CUnassignedChain& c, Fragment*, Fragment*, Fragment*) { return c.UnassignOneBlock_AttachtoPre(5); }},
      {"CUnassignedChain::UnassignOneBlock_Join-1",
       [](CUnassignedChain& c, Fragment*, Fragment*, Fragment*) { return c.UnassignOneBlock_Join(4, nullptr); }},
      {"CUnassignedChain::UnassignOneBlock_Join-2",
       [](CUnassignedChain& c, Fragment* f0, Fragment*, Fragment*) { return c.UnassignOneBlock_Join(1, f0); }},
      {"CUnassignedChain::UnassignOneBlock_Join-3",
       [](CUnassignedChain& c, Fragment*, Fragment* f1, Fragment*) { return c.UnassignOneBlock_Join(4, f1); }},
      {"CUnassignedChain::AssignedOneBlock-1",
       [](CUnassignedChain& c, Fragment*, Fragment*, Fragment*) { return c.AssignedOneBlock(nullptr, 2); }},
      {"CUnassignedChain::AssignedOneBlock-2",
       [](CUnassignedChain& c, Fragment*, Fragment* f1, Fragment*) { return c.AssignedOneBlock(f1, 6); }},
      {"CUnassignedChain::AssignedOneBlock-2",
       [](CUnassignedChain& c, Fragment* f0, Fragment*, Fragment*) { return c.AssignedOneBlock(f0, 3); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.diag);
    CUnassignedChain chain;
    Fragment* f0 = chain.InsertTail(1, 2, 3);
    Fragment* f1 = chain.InsertTail(0, 6, 6);
    Fragment* f2 = chain.InsertTail(1, 9, 12);
    ASSERT_TRUE(f0 && f1 && f2);
    DiagCapture diag;
    EXPECT_EQ(k.call(chain, f0, f1, f2), 0);
    EXPECT_EQ(diag.Lines(), std::vector<std::string>{std::string(k.diag) + "\r\n"});
    std::vector<Span> spans;
    for (const Fragment& f : chain.Fragments()) spans.push_back({f.first, f.last, f.active});
    EXPECT_EQ(spans, (std::vector<Span>{{2, 3, 1}, {6, 6, 0}, {9, 12, 1}}));
    EXPECT_EQ(chain.InactiveCount(), 1u);
  }
  CUnassignedChain empty;
  DiagCapture diag;
  Fragment* following = nullptr;
  int32_t index = 0;
  EXPECT_EQ(empty.AssignOneBlock_FastMode(following, index), 0);
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(diag.Saw("CUnassignedChain::AssignOneBlock_FastMode-no Fragments"));
}

TEST(BlockAllocatorCompletion, CountsEachBlockOnce) {
  DiagCapture diag;
  CNewBlockAllocator a;
  LayOutBlocks(a, 3);
  int32_t b0 = a.GetNextBlock(-1, -1, nullptr);
  int32_t b1 = a.GetNextBlock(-1, -1, nullptr);
  int32_t b2 = a.GetNextBlock(-1, -1, nullptr);
  ASSERT_EQ(b0 + b1 + b2, 0 + 1 + 2);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), -1);  // nothing left to hand out
  EXPECT_EQ(a.GetNextBlock(b0, b0 + 1, nullptr), -1);
  EXPECT_EQ(a.GetNextBlock(b0, -1, nullptr), -1);  // the same block again: refused
  EXPECT_TRUE(diag.Saw("CNewBlockAllocator::CompleteOneBlock--2"));
  EXPECT_EQ(a.GetDoneCount(), 1);
  EXPECT_EQ(a.GetNextBlock(7, -1, nullptr), -1);  // no such block
  EXPECT_FALSE(a.IsComplete());
  EXPECT_EQ(a.GetNextBlock(b1, -1, nullptr), -1);
  EXPECT_EQ(a.GetNextBlock(b2, -1, nullptr), -1);
  EXPECT_EQ(a.GetDoneCount(), 3);
  EXPECT_TRUE(a.IsComplete());
  EXPECT_EQ(a.GetNextBlock(b2, -1, nullptr), -1);
  EXPECT_TRUE(diag.Saw("CNewBlockAllocator::CompleteOneBlock-1"));
  EXPECT_EQ(a.GetDoneCount(), 3);
  EXPECT_TRUE(a.IsConsistent());
}

TEST(BlockAllocatorSequential, HandsOutBlocksInOrderAndTracksTheDonePrefix) {
  CNewBlockAllocator a;
  ASSERT_EQ(a.InitNew(5 * 64, 0, 16, 4, 1), 1);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 0);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 1);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 2);
  EXPECT_EQ(a.GetContiguousDone(), -1);
  EXPECT_EQ(a.GetNextBlock(1, 2, nullptr), 3);  // 2 is taken: the lowest free block
  EXPECT_EQ(a.GetContiguousDone(), -1);
  EXPECT_EQ(a.GetNextBlock(0, 1, nullptr), 4);
  EXPECT_EQ(a.GetContiguousDone(), 1);  // 0 and 1 are done
  EXPECT_EQ(a.GetNextBlock(3, 4, nullptr), -1);
  EXPECT_EQ(a.GetNextBlock(2, -1, nullptr), -1);
  EXPECT_EQ(a.GetContiguousDone(), 3);
  EXPECT_EQ(a.GetNextBlock(4, -1, nullptr), -1);
  EXPECT_EQ(a.GetContiguousDone(), 4);
  EXPECT_TRUE(a.IsComplete());
}

// Simulated connections take blocks, write cells, break off and come back in random
// order, counting how often each byte of the range is written.
namespace {

struct Connection {
  int32_t block = -1;
  BlockEntry* entry = nullptr;
};

class Simulation {
 public:
  Simulation(uint32_t end, uint32_t begin, uint32_t cellSize, uint32_t cellsPerBlock, int connections,
             uint32_t seed)
      : end_(end), begin_(begin), cellSize_(cellSize), blockSize_(cellSize * cellsPerBlock),
        written_(end - begin, 0), conns_(connections), rng_(seed) {}

  CNewBlockAllocator& allocator() { return *a_; }
  std::vector<uint8_t>& written() { return written_; }

  // One random action of one connection.
  void Step() {
    Connection& c = conns_[rng_() % conns_.size()];
    if (c.block < 0) {
      c.block = a_->GetNextBlock(-1, -1, &c.entry);
      return;
    }
    if (rng_() % 8 == 0) {  // the connection breaks: the block goes back
      ASSERT_EQ(a_->UnassignBlock(c.block), 1);
      c.block = -1;
      return;
    }
    const uint32_t n = BlockNextCellLength(*c.entry, cellSize_);
    if (n == 0) {  // finished: run on into the next block
      const int32_t done = c.block;
      c.block = a_->GetNextBlock(done, done + 1, &c.entry);
      return;
    }
    const uint64_t at =
        static_cast<uint64_t>(c.block) * blockSize_ + uint64_t{c.entry->cellsDone} * cellSize_;
    ASSERT_LE(at + n, written_.size());
    for (uint64_t i = at; i < at + n; ++i) ++written_[i];
    ++c.entry->cellsDone;
  }

  void RunToCompletion() {
    for (long guard = 0; !a_->IsComplete(); ++guard) {
      ASSERT_LT(guard, 10'000'000L) << "no progress";
      ASSERT_NO_FATAL_FAILURE(Step());
      ASSERT_TRUE(a_->IsConsistent());
    }
    for (const Connection& c : conns_) EXPECT_EQ(c.block, -1);
    EXPECT_EQ(a_->GetDoneCount(), a_->GetBlockCount());
    EXPECT_EQ(a_->GetNextBlock(-1, -1, nullptr), -1);
  }

  // Every connection gives its block back, as stopped connections do.
  void StopAll() {
    for (Connection& c : conns_) {
      if (c.block >= 0) {
        ASSERT_EQ(a_->UnassignBlock(c.block), 1);
      }
      c.block = -1;
    }
  }

  // The next run of the download: a new allocator from the saved map.
  void Restart(const std::vector<uint8_t>& blockInfo) {
    a_ = std::make_unique<CNewBlockAllocator>();
    ASSERT_EQ(a_->Init(end_, begin_, blockInfo.data(), blockInfo.size()), 1);
    ASSERT_TRUE(a_->IsConsistent());
  }

  // Which bytes the allocator counts as written.
  std::vector<uint8_t> Credited() {
    std::vector<uint8_t> out(written_.size(), 0);
    for (int32_t b = 0; b < a_->GetBlockCount(); ++b) {
      const BlockEntry e = a_->GetBlockEntry(b);
      const uint64_t from = static_cast<uint64_t>(b) * blockSize_;
      const uint64_t bytes = a_->GetBlockState(b) == BlockState::Done
                                 ? e.length
                                 : std::min<uint64_t>(uint64_t{e.cellsDone} * cellSize_, e.length);
      for (uint64_t i = from; i < from + bytes; ++i) out[i] = 1;
    }
    return out;
  }

 private:
  uint32_t end_, begin_, cellSize_, blockSize_;
  std::unique_ptr<CNewBlockAllocator> a_ = std::make_unique<CNewBlockAllocator>();
  std::vector<uint8_t> written_;
  std::vector<Connection> conns_;
  std::mt19937 rng_;
};

void RunRandomConnections(uint32_t end, uint32_t begin, uint32_t cellSize, uint32_t cellsPerBlock,
                          uint32_t mode, int connections, uint32_t seed) {
  SCOPED_TRACE(::testing::Message() << "end=" << end << " begin=" << begin << " cell=" << cellSize
                                    << " cpb=" << cellsPerBlock << " mode=" << mode
                                    << " seed=" << seed);
  Simulation sim(end, begin, cellSize, cellsPerBlock, connections, seed);
  ASSERT_EQ(sim.allocator().InitNew(end, begin, cellSize, cellsPerBlock, mode), 1);
  ASSERT_NO_FATAL_FAILURE(sim.RunToCompletion());
  const auto& w = sim.written();
  for (size_t i = 0; i < w.size(); ++i) {
    ASSERT_EQ(w[i], 1) << "byte " << i << " written " << int(w[i]) << " times";
  }
}

}  // namespace

TEST(BlockAllocatorProperty, EveryByteIsWrittenExactlyOnce) {
  const uint32_t cell = 16, cpb = 4, block = cell * cpb;
  const uint32_t sizes[] = {0, 1, cell - 1, cell, cell + 1, block - 1, block, block + 1,
                            3 * block + 36, 10 * block, 37 * block + 7, 1000 * block + 33};
  uint32_t seed = 1;
  for (uint32_t size : sizes)
    for (int conns : {1, 3, 8})
      for (uint32_t mode : {0u, 1u}) RunRandomConnections(size, 0, cell, cpb, mode, conns, seed++);
  // The real geometry, with a header before the blocks.
  RunRandomConnections(65536 * 20 + 4095, 512, 4096, 16, 0, 6, 99);
  // Cells of one byte: the cell size equals the block size.
  RunRandomConnections(77, 0, 8, 1, 0, 4, 100);
}

TEST(BlockAllocatorProperty, ConnectionThreadsShareOneAllocator) {
  // Real threads against one allocator; every cell is claimed exactly once.
  const uint32_t cell = 16, cpb = 4, blocks = 3000;
  CNewBlockAllocator a;
  ASSERT_EQ(a.InitNew(blocks * cell * cpb - 9, 0, cell, cpb, 0), 1);
  const uint32_t cells = (blocks * cell * cpb - 9 + cell - 1) / cell;
  std::vector<std::atomic<int>> written(cells);
  std::vector<std::thread> threads;
  // A broken allocator would leave the threads waiting for blocks forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(1000 + t);
      BlockEntry* e = nullptr;
      int32_t b = -1;
      while (!a.IsComplete() && std::chrono::steady_clock::now() < deadline) {
        if (b < 0) {
          b = a.GetNextBlock(-1, -1, &e);
          if (b < 0) std::this_thread::yield();
          continue;
        }
        if (rng() % 16 == 0) {
          a.UnassignBlock(b);
          b = -1;
          continue;
        }
        if (BlockNextCellLength(*e, cell) == 0) {
          b = a.GetNextBlock(b, b + 1, &e);
          continue;
        }
        written[b * cpb + e->cellsDone].fetch_add(1);
        ++e->cellsDone;
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(a.IsComplete());
  EXPECT_TRUE(a.IsConsistent());
  for (uint32_t i = 0; i < cells; ++i) ASSERT_EQ(written[i].load(), 1) << "cell " << i;
}

// The stored map.
namespace {

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutEntry(std::vector<uint8_t>& out, const std::string& name, const std::vector<uint8_t>& value) {
  PutLe32(out, static_cast<uint32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  PutLe32(out, static_cast<uint32_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

std::vector<uint8_t> Le32s(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) PutLe32(out, v);
  return out;
}

// A map with the usual geometry (64 KiB blocks of 16 cells) and the given items.
std::vector<uint8_t> Map(std::initializer_list<uint32_t> items, uint32_t mode = 0) {
  std::vector<uint8_t> out;
  PutEntry(out, "BlockSize", Le32s({65536}));
  PutEntry(out, "CellSize", Le32s({4096}));
  PutEntry(out, "Mode", Le32s({mode}));
  if (items.size() > 0) PutEntry(out, "Data", Le32s(items));
  return out;
}

std::vector<uint8_t> Save(CBlockAllocator& a) {
  NameValueList list;
  EXPECT_EQ(a.SaveBlockInfo(list), 1);
  return list.Serialize();
}

}  // namespace

TEST(BlockInfo, SaveWritesDoneRunsAndPartialBlocks) {
  CNewBlockAllocator a;
  ASSERT_EQ(a.InitNew(4 * 65536, 0, 4096, 16, 0), 1);
  BlockEntry* e = nullptr;
  ASSERT_EQ(a.GetNextBlock(-1, -1, &e), 0);
  FinishCells(e, 4096);
  ASSERT_EQ(a.GetNextBlock(0, 1, &e), 1);
  FinishCells(e, 4096);
  ASSERT_EQ(a.GetNextBlock(1, 2, &e), 2);
  e->cellsDone = 5;
  EXPECT_EQ(Save(a), Map({0, 32, 32, 5}));

  // A block that was handed out but got no cell is not mentioned.
  CNewBlockAllocator b;
  ASSERT_EQ(b.InitNew(4 * 65536, 0, 4096, 16, 0), 1);
  ASSERT_EQ(b.GetNextBlock(-1, -1, nullptr), 0);
  EXPECT_EQ(Save(b), Map({}));
}

TEST(BlockInfo, SaveNeedsALayoutAndWritesNothingWhenDone) {
  CNewBlockAllocator a;
  NameValueList list;
  EXPECT_EQ(a.SaveBlockInfo(list), 0);
  ASSERT_EQ(a.InitNew(65536 + 10, 0, 4096, 16, 0), 1);
  BlockEntry* e = nullptr;
  int32_t b = a.GetNextBlock(-1, -1, &e);
  while (b >= 0) {
    FinishCells(e, 4096);
    b = a.GetNextBlock(b, b + 1, &e);
  }
  ASSERT_TRUE(a.IsComplete());
  list.SetNumber("Stale", 1);
  EXPECT_EQ(a.SaveBlockInfo(list), 1);
  EXPECT_EQ(list.Count(), 0u);
}

TEST(BlockInfo, RestoreResumesTheStoredProgress) {
  CNewBlockAllocator a;
  ASSERT_EQ(a.Init(4 * 65536, 0, Map({0, 32, 32, 5})), 1);
  EXPECT_EQ(a.GetBlockState(0), BlockState::Done);
  EXPECT_EQ(a.GetBlockState(1), BlockState::Done);
  EXPECT_EQ(a.GetDoneCount(), 2);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{2, 3, 0}}));
  BlockEntry* e = nullptr;
  ASSERT_EQ(a.GetNextBlock(-1, -1, &e), 2);
  EXPECT_EQ(e->cellsDone, 5u);
  EXPECT_EQ(a.GetNextBlock(-1, -1, &e), 3);
  EXPECT_EQ(e->cellsDone, 0u);
  EXPECT_TRUE(a.IsConsistent());
}

TEST(BlockInfo, AfterARestartTheStoredGapsAreTakenLowestFirst) {
  // Blocks 0-1 and 4-5 done out of 10: gaps 2..3 and 6..9.
  CNewBlockAllocator a;
  ASSERT_EQ(a.Init(10 * 65536, 0, Map({0, 32, 64, 32})), 1);
  EXPECT_EQ(Spans(a), (std::vector<Span>{{2, 3, 0}, {6, 9, 0}}));
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 2);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 6);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 8);  // only now is a gap split: 7..9 at its middle
  EXPECT_EQ(a.GetNextBlock(2, 3, nullptr), 3);
  EXPECT_TRUE(a.IsConsistent());
}

TEST(BlockInfo, ShortLastBlockOfADoneRunIsFetchedAgain) {
  // Four blocks, the last of 100 bytes (one cell). Blocks 1-3 done, block 0 has 3 cells.
  const uint32_t size = 3 * 65536 + 100;
  CNewBlockAllocator a;
  ASSERT_EQ(a.InitNew(size, 0, 4096, 16, 0), 1);
  BlockEntry* e0 = nullptr;
  ASSERT_EQ(a.GetNextBlock(-1, -1, &e0), 0);
  BlockEntry* e = nullptr;
  int32_t b = a.GetNextBlock(-1, -1, &e);
  ASSERT_EQ(b, 2);
  while (b >= 0) {  // 2, then on into 3, then the gap at 1
    FinishCells(e, 4096);
    b = a.GetNextBlock(b, b + 1, &e);
  }
  ASSERT_EQ(a.GetDoneCount(), 3);
  e0->cellsDone = 3;
  ASSERT_EQ(a.UnassignBlock(0), 1);
  const std::vector<uint8_t> saved = Save(a);
  EXPECT_EQ(saved, Map({0, 3, 16, 16 + 16 + 1}));

  CNewBlockAllocator r;
  ASSERT_EQ(r.Init(size, 0, saved), 1);
  EXPECT_EQ(r.GetBlockEntry(0).cellsDone, 3u);
  EXPECT_EQ(r.GetBlockState(1), BlockState::Done);
  EXPECT_EQ(r.GetBlockState(2), BlockState::Done);
  EXPECT_EQ(r.GetBlockState(3), BlockState::Unassigned);
  EXPECT_EQ(r.GetBlockEntry(3).cellsDone, 0u);
  EXPECT_EQ(Spans(r), (std::vector<Span>{{0, 0, 0}, {3, 3, 0}}));
  EXPECT_TRUE(r.IsConsistent());
}

TEST(BlockInfo, SaveThenRestoreResumesExactlyTheUnwrittenCells) {
  struct Case {
    uint32_t end, cell, cpb;
  };
  const Case cases[] = {{64 * 40 + 7, 16, 4}, {64 * 40, 16, 4}, {65536 * 9 + 5000, 4096, 16},
                        {1, 16, 4}, {64 * 3 - 1, 16, 4}};
  uint32_t seed = 500;
  int restarted = 0;
  for (const Case& c : cases) {
    const int cells = static_cast<int>((c.end + c.cell - 1) / c.cell);
    for (int round = 0; round < 8; ++round, ++seed) {
      SCOPED_TRACE(::testing::Message() << "end=" << c.end << " seed=" << seed);
      Simulation sim(c.end, 0, c.cell, c.cpb, 4, seed);
      ASSERT_EQ(sim.allocator().InitNew(c.end, 0, c.cell, c.cpb, 0), 1);
      // Stop anywhere from the start to about the end of the download.
      const int steps = cells * round / 6;
      for (int i = 0; i < steps && !sim.allocator().IsComplete(); ++i)
        ASSERT_NO_FATAL_FAILURE(sim.Step());
      ASSERT_NO_FATAL_FAILURE(sim.StopAll());
      if (sim.allocator().IsComplete()) continue;
      ++restarted;
      const std::vector<uint8_t> before = sim.written();
      ASSERT_NO_FATAL_FAILURE(sim.Restart(Save(sim.allocator())));
      const std::vector<uint8_t> credited = sim.Credited();
      // Nothing unwritten is taken as written; everything written is taken, but
      // for the short last block of a done run, which is fetched again.
      const int32_t blocks = sim.allocator().GetBlockCount();
      const uint64_t lastStart = static_cast<uint64_t>(blocks - 1) * c.cell * c.cpb;
      for (size_t i = 0; i < before.size(); ++i) {
        ASSERT_LE(credited[i], before[i]) << "byte " << i;
        if (i < lastStart) {
          ASSERT_EQ(credited[i], before[i]) << "byte " << i;
        }
      }
      ASSERT_NO_FATAL_FAILURE(sim.RunToCompletion());
      for (size_t i = 0; i < before.size(); ++i) {
        ASSERT_GE(sim.written()[i], 1) << "byte " << i;
        if (i < lastStart) {
          ASSERT_EQ(sim.written()[i], 1) << "byte " << i;
        }
      }
    }
  }
  EXPECT_GT(restarted, 20);  // most runs stopped part-way
}

TEST(BlockInfo, UnreadableMapsFailAndAFreshLayoutStillWorks) {
  const uint32_t kEnd = 4'000'000'000u;
  auto without = [](const std::string& name) {
    std::vector<uint8_t> out;
    if (name != "BlockSize") PutEntry(out, "BlockSize", Le32s({65536}));
    if (name != "CellSize") PutEntry(out, "CellSize", Le32s({4096}));
    if (name != "Mode") PutEntry(out, "Mode", Le32s({0}));
    return out;
  };
  auto with = [](uint32_t blockSize, uint32_t cellSize, uint32_t mode) {
    std::vector<uint8_t> out;
    PutEntry(out, "BlockSize", Le32s({blockSize}));
    PutEntry(out, "CellSize", Le32s({cellSize}));
    PutEntry(out, "Mode", Le32s({mode}));
    return out;
  };
  std::vector<uint8_t> shortBlockSize;
  PutEntry(shortBlockSize, "BlockSize", {0, 0});
  PutEntry(shortBlockSize, "CellSize", Le32s({4096}));
  PutEntry(shortBlockSize, "Mode", Le32s({0}));
  std::vector<uint8_t> cutShort = Map({0, 16});
  cutShort.pop_back();

  struct Case {
    const char* what;
    std::vector<uint8_t> map;
    const char* diag;  // empty: none
  };
  const Case cases[] = {
      {"empty", {}, "CBlockAllocator::Init-1"},
      {"block size of 2 bytes", shortBlockSize, "CBlockAllocator::Init-1"},
      {"no block size", without("BlockSize"), "CBlockAllocator::Init-1"},
      {"no cell size", without("CellSize"), "CBlockAllocator::Init-2"},
      {"zero block size", with(0, 4096, 0), "CBlockAllocator::Init-3"},
      {"zero cell size", with(65536, 0, 0), "CBlockAllocator::Init-3"},
      {"no mode", without("Mode"), ""},
      {"last entry cut short", cutShort, "CBlockAllocator::Init-1"},
      {"cell larger than block", with(4096, 65536, 0), "CBlockAllocator::Init-4"},
      {"block not whole cells", with(65536, 5000, 0), "CBlockAllocator::Init-4"},
      {"far too many blocks", with(1, 1, 0), "CBlockAllocator::Init-4"},
      {"unknown mode", with(65536, 4096, 9), "CBlockAllocator::Init-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiagCapture diag;
    CNewBlockAllocator a;
    EXPECT_EQ(a.Init(kEnd, 0, c.map.data(), c.map.size()), 0);
    const std::vector<std::string> lines = diag.Lines();
    if (*c.diag) {
      EXPECT_EQ(lines, std::vector<std::string>{std::string(c.diag) + "\r\n"});
    } else {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_EQ(a.GetBlockCount(), 0);
    EXPECT_FALSE(a.IsComplete());
    EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), -1);
    // The job falls back to a fresh layout.
    ASSERT_EQ(a.InitNew(kEnd, 0, 4096, 16, 0), 1);
    EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 0);
  }
  // A failed restore also drops an earlier layout.
  CNewBlockAllocator a;
  ASSERT_EQ(a.InitNew(10 * 65536, 0, 4096, 16, 0), 1);
  ASSERT_EQ(a.Init(10 * 65536, 0, nullptr, 0), 0);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), -1);
}

TEST(BlockInfo, ForeignItemsNeverCreditUnwrittenCells) {
  // 4 blocks of 16 cells.
  struct Case {
    const char* what;
    std::initializer_list<uint32_t> items;
    std::vector<BlockState> states;
    std::vector<uint32_t> cells;
  };
  using S = BlockState;
  const Case cases[] = {
      {"run inside a block", {8, 40}, {S::Unassigned, S::Unassigned, S::Unassigned, S::Unassigned},
       {0, 0, 0, 0}},
      {"same run twice", {16, 32, 16, 32}, {S::Unassigned, S::Done, S::Done, S::Unassigned},
       {0, 16, 16, 0}},
      {"partial after done", {0, 16, 0, 3}, {S::Done, S::Unassigned, S::Unassigned, S::Unassigned},
       {16, 0, 0, 0}},
      {"beyond the last block", {48, 64, 128, 16}, {S::Unassigned, S::Unassigned, S::Unassigned, S::Done},
       {0, 0, 0, 16}},
      {"more cells than the file", {0, 0xFFFFFFFF}, {S::Done, S::Done, S::Done, S::Done},
       {16, 16, 16, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CNewBlockAllocator a;
    ASSERT_EQ(a.Init(4 * 65536, 0, Map(c.items)), 1);
    int32_t done = 0;
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(a.GetBlockState(i), c.states[i]) << "block " << i;
      EXPECT_EQ(a.GetBlockEntry(i).cellsDone, c.cells[i]) << "block " << i;
      done += c.states[i] == S::Done;
    }
    EXPECT_EQ(a.GetDoneCount(), done);
    EXPECT_EQ(a.IsComplete(), done == 4);
    EXPECT_TRUE(a.IsConsistent());
  }
}

TEST(BlockInfo, SequentialModeSurvivesARestart) {
  CNewBlockAllocator a;
  ASSERT_EQ(a.Init(6 * 65536, 0, Map({0, 32, 48, 16}, 1)), 1);
  EXPECT_EQ(a.GetMode(), 1u);
  EXPECT_EQ(a.GetContiguousDone(), 1);
  BlockEntry* e = nullptr;
  EXPECT_EQ(a.GetNextBlock(-1, -1, &e), 2);
  FinishCells(e, 4096);
  EXPECT_EQ(a.GetNextBlock(-1, -1, nullptr), 4);
  EXPECT_EQ(a.GetNextBlock(2, 3, nullptr), 5);
  EXPECT_EQ(a.GetContiguousDone(), 3);
  EXPECT_EQ(Save(a), Map({0, 64}, 1));
}
