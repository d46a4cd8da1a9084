#include "recordstore/IndexedTable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TableRow Row(uint32_t id, uint32_t cat, const char* url) {
  TableRow r(3);
  r.Set(0, ByteBuffer::FromNumber(id));
  r.Set(1, ByteBuffer::FromNumber(cat));
  r.Set(2, ByteBuffer::FromText(url));
  return r;
}

TEST(ByteBufferTest, ConventionsAndEquality) {
  const ByteBuffer n = ByteBuffer::FromNumber(0x04030201);
  ASSERT_EQ(n.Length(), 4u);
  EXPECT_EQ(n.Bytes()[0], 1);
  EXPECT_EQ(n.Bytes()[3], 4);
  EXPECT_EQ(n.AsNumber(), 0x04030201u);
  const ByteBuffer t = ByteBuffer::FromText("ab");
  EXPECT_EQ(t.Length(), 3u);  // the terminating zero travels too
  EXPECT_EQ(t.AsText(), "ab");
  EXPECT_EQ(ByteBuffer(), ByteBuffer::Zeroed(0));
  EXPECT_FALSE(ByteBuffer("ab", 2) == t);

  ByteBuffer r("xyz", 3);
  r.Resize(3);
  EXPECT_EQ(r, ByteBuffer("xyz", 3));  // same length keeps the contents
  r.Resize(2);
  EXPECT_EQ(r, ByteBuffer::Zeroed(2));
  EXPECT_EQ(ByteBuffer::Concat(ByteBuffer("a", 1), ByteBuffer("bc", 2)), ByteBuffer("abc", 3));
  ByteBuffer sub;
  sub.AssignRange("hello", 1, 3);
  EXPECT_EQ(sub, ByteBuffer("ell", 3));
}

// Short values live inside the buffer, long ones on the heap: copies, moves,
// reassignment across that line and assignment from its own bytes keep the
// contents.
TEST(ByteBufferTest, ContentsSurviveCopyMoveAndReassignAcrossSizes) {
  const uint32_t lengths[] = {0, 1, 15, 16, 17, 64, 300};
  for (uint32_t a : lengths) {
    for (uint32_t b : lengths) {
      SCOPED_TRACE(std::to_string(a) + " -> " + std::to_string(b));
      std::vector<uint8_t> pa(a), pb(b);
      for (uint32_t k = 0; k < a; ++k) pa[k] = static_cast<uint8_t>(k * 7 + 1);
      for (uint32_t k = 0; k < b; ++k) pb[k] = static_cast<uint8_t>(k * 13 + 2);
      const ByteBuffer A(pa.data(), a), B(pb.data(), b);
      ASSERT_EQ(A.Length(), a);
      EXPECT_EQ(A.Empty(), a == 0);
      EXPECT_EQ(A.Bytes() == nullptr, a == 0);
      if (a != 0) {
        EXPECT_EQ(std::vector<uint8_t>(A.Bytes(), A.Bytes() + a), pa);
      }

      ByteBuffer x = A;  // copy
      x = B;             // copy-assign over another size
      EXPECT_EQ(x, B);
      ByteBuffer y = std::move(x);  // move
      EXPECT_EQ(y, B);
      EXPECT_TRUE(x.Empty());  // a moved-from buffer is left empty
      y = ByteBuffer(A);       // move-assign over another size
      EXPECT_EQ(y, A);
      y.Assign(pb.data(), b);
      EXPECT_EQ(y, B);
      // From its own bytes: the tail of itself.
      if (b > 1) {
        y.AssignRange(y.Bytes(), 1, b - 1);
        EXPECT_EQ(y, ByteBuffer(pb.data() + 1, b - 1));
      }
      EXPECT_EQ(A == B, a == b && pa == pb);
    }
  }
}

TEST(IndexedTableTest, BucketIsPositionWeighted) {
  const uint8_t ab[] = {1, 2}, ba[] = {2, 1};
  EXPECT_EQ(IndexedTable::Bucket(ByteBuffer(ab, 2), 1999), (1u * 1 + 2u * 2) % 1999);
  EXPECT_NE(IndexedTable::Bucket(ByteBuffer(ab, 2), 1999), IndexedTable::Bucket(ByteBuffer(ba, 2), 1999));
  EXPECT_EQ(IndexedTable::Bucket(ByteBuffer(), 1999), 0u);
  // Wrap-around in 32 bits before the modulo.
  const ByteBuffer big = ByteBuffer::Zeroed(100000);
  std::vector<uint8_t> ff(100000, 0xff);
  uint32_t expect = 0;
  for (uint32_t k = 1; k <= ff.size(); ++k) expect += k * 0xffu;
  EXPECT_EQ(IndexedTable::Bucket(ByteBuffer(ff.data(), static_cast<uint32_t>(ff.size())), 3989), expect % 3989);
  EXPECT_EQ(IndexedTable::Bucket(big, 3989), 0u);
}

TEST(IndexedTableTest, DuplicatesComeEarliestFirst) {
  IndexedTable t(3, 7);
  ASSERT_EQ(t.Insert(Row(1, 5, "http://a")), 1);
  ASSERT_EQ(t.Insert(Row(2, 6, "http://b")), 1);
  ASSERT_EQ(t.Insert(Row(3, 5, "http://c")), 1);
  EXPECT_EQ(t.Insert(TableRow(2)), 0);  // wrong column count
  EXPECT_EQ(t.Count(), 3u);

  std::vector<const TableRow*> refs;
  ASSERT_EQ(t.FindAllRefs(1, ByteBuffer::FromNumber(5), nullptr, refs), 2u);
  EXPECT_EQ(refs[0]->Column(0).AsNumber(), 1u);
  EXPECT_EQ(refs[1]->Column(0).AsNumber(), 3u);
  EXPECT_EQ(t.FindFirst(1, ByteBuffer::FromNumber(5)).Column(0).AsNumber(), 1u);

  ASSERT_EQ(t.AllRefs(nullptr, refs), 3u);
  EXPECT_EQ(refs[2]->Column(2).AsText(), "http://c");
}

TEST(IndexedTableTest, KeyOfOtherLengthNeverMatches) {
  IndexedTable t(3);
  t.Insert(Row(1, 0, "http://a"));
  // "http://a" without its terminating zero is a prefix of the stored value.
  EXPECT_TRUE(t.FindFirst(2, ByteBuffer("http://a", 8)).Empty());
  EXPECT_FALSE(t.FindFirst(2, ByteBuffer::FromText("http://a")).Empty());
  EXPECT_TRUE(t.FindFirst(9, ByteBuffer::FromText("http://a")).Empty());
}

TEST(IndexedTableTest, UpdateColumnMovesOnlyThatIndex) {
  IndexedTable t(3, 11);
  t.Insert(Row(1, 5, "http://a"));
  t.Insert(Row(2, 7, "http://b"));
  const TableRow r = t.UpdateColumn(0, ByteBuffer::FromNumber(1), 1, ByteBuffer::FromNumber(7));
  ASSERT_EQ(r.ColumnCount(), 3u);
  EXPECT_EQ(r.Column(1).AsNumber(), 7u);
  EXPECT_TRUE(t.FindFirst(1, ByteBuffer::FromNumber(5)).Empty());
  // The updated row joins the end of its new bucket.
  std::vector<const TableRow*> refs;
  ASSERT_EQ(t.FindAllRefs(1, ByteBuffer::FromNumber(7), nullptr, refs), 2u);
  EXPECT_EQ(refs[0]->Column(0).AsNumber(), 2u);
  EXPECT_EQ(refs[1]->Column(0).AsNumber(), 1u);
  EXPECT_EQ(t.FindFirst(2, ByteBuffer::FromText("http://a")).Column(1).AsNumber(), 7u);
  EXPECT_TRUE(t.UpdateColumn(0, ByteBuffer::FromNumber(99), 1, ByteBuffer::FromNumber(1)).Empty());
}

TEST(IndexedTableTest, RemovalsAndTakeAll) {
  IndexedTable t(3);
  for (uint32_t i = 1; i <= 5; ++i) t.Insert(Row(i, i % 2, "http://x"));
  const TableRow first = t.RemoveFirst(1, ByteBuffer::FromNumber(1));
  EXPECT_EQ(first.Column(0).AsNumber(), 1u);
  EXPECT_TRUE(t.FindFirst(0, ByteBuffer::FromNumber(1)).Empty());
  std::vector<TableRow> out;
  EXPECT_EQ(t.RemoveAll(1, ByteBuffer::FromNumber(1), out), 2u);  // ids 3 and 5
  EXPECT_EQ(t.Count(), 2u);
  EXPECT_TRUE(t.FindFirst(2, ByteBuffer::FromText("http://x")).Column(0).AsNumber() == 2u);
  EXPECT_EQ(t.TakeAll(out), 2u);
  EXPECT_EQ(out[0].Column(0).AsNumber(), 2u);
  EXPECT_EQ(out[1].Column(0).AsNumber(), 4u);
  EXPECT_EQ(t.TakeAll(out), 0u);
  EXPECT_EQ(t.Insert(Row(9, 0, "http://y")), 1);
  EXPECT_EQ(t.Count(), 1u);
}

TEST(IndexedTableTest, AbortFlagDropsTheResult) {
  IndexedTable t(3, 1);  // one bucket: every lookup walks all rows
  for (uint32_t i = 1; i <= 1000; ++i) t.Insert(Row(i, 0, "http://x"));
  AbortFlag abort{1};
  std::vector<const TableRow*> refs;
  EXPECT_EQ(t.FindAllRefs(1, ByteBuffer::FromNumber(0), &abort, refs), 0u);
  EXPECT_TRUE(refs.empty());
  EXPECT_EQ(t.AllRefs(&abort, refs), 0u);
  abort = 0;
  EXPECT_EQ(t.FindAllRefs(1, ByteBuffer::FromNumber(0), &abort, refs), 1000u);
}

// A column without an index answers every lookup as an indexed one would:
// found by walking the rows, earliest first, through updates and removals.
TEST(IndexedTableTest, ColumnsWithoutIndexAnswerTheSame) {
  IndexedTable all(3);
  IndexedTable some(3, std::vector<uint32_t>{0});
  for (IndexedTable* t : {&all, &some}) {
    SCOPED_TRACE(t == &all ? "every column indexed" : "only the id indexed");
    for (uint32_t i = 1; i <= 6; ++i) t->Insert(Row(i, i % 3, i % 2 ? "http://odd" : "http://even"));
    std::vector<const TableRow*> refs;
    ASSERT_EQ(t->FindAllRefs(2, ByteBuffer::FromText("http://odd"), nullptr, refs), 3u);
    EXPECT_EQ(refs[0]->Column(0).AsNumber(), 1u);
    EXPECT_EQ(refs[2]->Column(0).AsNumber(), 5u);
    EXPECT_EQ(t->FindFirstRef(1, ByteBuffer::FromNumber(0))->Column(0).AsNumber(), 3u);
    // A changed value is found under the new one only.
    ASSERT_FALSE(t->UpdateColumn(0, ByteBuffer::FromNumber(1), 2, ByteBuffer::FromText("http://new")).Empty());
    EXPECT_EQ(t->FindFirst(2, ByteBuffer::FromText("http://new")).Column(0).AsNumber(), 1u);
    EXPECT_EQ(t->FindFirst(2, ByteBuffer::FromText("http://odd")).Column(0).AsNumber(), 3u);
    std::vector<TableRow> out;
    EXPECT_EQ(t->RemoveAll(1, ByteBuffer::FromNumber(2), out), 2u);  // ids 2 and 5
    EXPECT_EQ(t->RemoveFirst(2, ByteBuffer::FromText("http://even")).Column(0).AsNumber(), 4u);
    EXPECT_EQ(t->FindAllRefs(2, ByteBuffer::FromText("http://odd"), nullptr, refs), 1u);
    EXPECT_EQ(t->Count(), 3u);
    EXPECT_TRUE(t->FindFirst(1, ByteBuffer::FromNumber(7)).Empty());
  }
}

// Readers and writers together: every reader sees whole rows and the table
// ends with exactly the rows the writers left.
TEST(IndexedTableTest, ConcurrentReadersAndWriters) {
  IndexedTable t(3, 13);
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<long> bad{0};
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      // Row pointers are only good while writers are kept out, so readers
      // here look at copies.
      while (!stop) {
        const TableRow byCat = t.FindFirst(1, ByteBuffer::FromNumber(1));
        if (!byCat.Empty() && byCat.Column(1).AsNumber() != 1) ++bad;
        const TableRow f = t.FindFirst(2, ByteBuffer::FromText("http://x"));
        if (!f.Empty() && (f.ColumnCount() != 3 || f.Column(2).AsText() != "http://x")) ++bad;
        if (t.Count() > 2000) ++bad;
      }
    });
  std::thread writer([&] {
    for (uint32_t i = 1; i <= 2000; ++i) {
      t.Insert(Row(i, i % 3, "http://x"));
      if (i % 2 == 0) t.RemoveFirst(0, ByteBuffer::FromNumber(i));
      if (i % 5 == 0) t.UpdateColumn(0, ByteBuffer::FromNumber(i), 1, ByteBuffer::FromNumber(1));
    }
  });
  writer.join();
  stop = true;
  for (auto& th : readers) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(t.Count(), 1000u);
}

}  // namespace
