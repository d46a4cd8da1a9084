#include "recordstore/RecordFile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "tests/recordstore/TempDir.h"

namespace {

constexpr uint32_t kHeader = 1024;
constexpr uint32_t kBlock = 8192;
constexpr uint32_t kRoom = kBlock - 16;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// A record of exactly `size` serialised bytes: the key entry plus one filler.
NameValueList Record(uint32_t key, size_t size, char fill = 'x') {
  NameValueList l;
  l.SetNumber("URLID", key);
  const size_t used = (4 + 5 + 4 + 4) + (4 + 4 + 4);  // the "URLID" entry, then "Data" without its text
  std::string data(size - used, fill);
  l.SetText("Data", data);
  return l;
}

class RecordFileTest : public ::testing::Test {
 public:
  int Open(RecordFile& f, int& created, const std::string& name = "ZVURLs",
           const std::string& sig = "ZelvoDM", uint32_t version = 3) {
    f.SetDurable(false);
    return f.Open(created, dir.Path(), name, sig, version, 0, 1, kHeader, kBlock);
  }
  // Opens and scans; the records found, by key.
  std::map<uint32_t, NameValueList> OpenScan(RecordFile& f) {
    int created = 0;
    EXPECT_EQ(Open(f, created), kRfOk);
    EXPECT_EQ(f.BeginScan("URLID"), kRfOk);
    std::map<uint32_t, NameValueList> found;
    NameValueList l;
    int r;
    while ((r = f.ReadNext(l)) == kRfOk) {
      uint32_t key = 0;
      l.GetNumber("URLID", key);
      found[key] = l;
    }
    EXPECT_EQ(r, kRfNoMoreBlocks);
    EXPECT_EQ(f.EndScan(), kRfOk);
    return found;
  }
  std::string FilePath() const { return dir.Path() + "/ZVURLs.zdb"; }
  std::vector<uint8_t> Bytes() const { return TempDir::ReadFile(FilePath()); }

  TempDir dir;
};

TEST_F(RecordFileTest, NewFileHeaderBytes) {
  RecordFile f;
  int created = 0;
  ASSERT_EQ(Open(f, created), kRfOk);
  EXPECT_EQ(created, 1);
  ASSERT_EQ(f.Close(false), kRfOk);
  const std::vector<uint8_t> b = Bytes();
  ASSERT_EQ(b.size(), kHeader);
  EXPECT_EQ(Le32(b, 0), 3u);
  EXPECT_EQ(Le32(b, 4), 0u);
  EXPECT_EQ(Le32(b, 8), 1u);
  for (size_t i = 12; i < 28; ++i) EXPECT_EQ(b[i], 0) << i;
  NameValueList list;
  list.SetText("DBName", "ZVURLs");
  list.SetText("Signature", "ZelvoDM");
  const std::vector<uint8_t> expect = list.Serialize();
  ASSERT_EQ(Le32(b, 28), expect.size());
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), b.begin() + 32));
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 42), "DBName");
  for (size_t i = 32 + expect.size(); i < kHeader; ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST_F(RecordFileTest, OpenResultCodes) {
  {
    RecordFile f;
    int created = 0;
    ASSERT_EQ(Open(f, created), kRfOk);
    EXPECT_EQ(Open(f, created), kRfAlreadyOpen);
    // A second owner of the same file is refused while the first holds it.
    RecordFile second;
    EXPECT_EQ(Open(second, created), kRfInUse);
    EXPECT_EQ(second.State(), RecordFile::kClosed);
    EXPECT_EQ(RecordFile::IsHeldElsewhere(FilePath()), 1);
  }
  EXPECT_EQ(RecordFile::IsHeldElsewhere(FilePath()), 0);
  const std::vector<uint8_t> good = Bytes();
  RecordFile f;
  int created = 0;
  EXPECT_EQ(Open(f, created, "ZVURLs", "OtherApp"), kRfWrongName);
  EXPECT_EQ(Open(f, created, "ZVURLs", "zelvodm"), kRfWrongName);  // case counts
  EXPECT_EQ(Open(f, created, "ZVURLs", "ZelvoDM", 2), kRfWrongVersion);
  EXPECT_EQ(f.State(), RecordFile::kClosed);
  EXPECT_EQ(Bytes(), good);  // refused files are left untouched

  // A header list that is cut short reads as empty names.
  std::vector<uint8_t> cut = good;
  PutLe32(cut, 28, kHeader);  // longer than the header area
  TempDir::WriteFile(FilePath(), cut);
  EXPECT_EQ(Open(f, created), kRfWrongName);
  // A file of another version as stored on disk.
  std::vector<uint8_t> v2 = good;
  PutLe32(v2, 0, 2);
  TempDir::WriteFile(FilePath(), v2);
  EXPECT_EQ(Open(f, created), kRfWrongVersion);

  EXPECT_EQ(f.Open(created, dir.Path() + "/missing/folder", "ZVURLs", "ZelvoDM", 3, 0, 1, kHeader, kBlock),
            kRfCannotOpen);
  EXPECT_EQ(f.Open(created, dir.Path(), "../escape", "ZelvoDM", 3, 0, 1, kHeader, kBlock), kRfCannotOpen);
}

TEST_F(RecordFileTest, EmptyFileIsMadeAfresh) {
  TempDir::WriteFile(FilePath(), {});
  RecordFile f;
  int created = 0;
  ASSERT_EQ(Open(f, created), kRfOk);
  EXPECT_EQ(created, 1);
}

TEST_F(RecordFileTest, RecordSizesAndChains) {
  RecordFile f;
  OpenScan(f);
  ASSERT_EQ(f.Insert(1, Record(1, kRoom)), kRfOk);
  EXPECT_EQ(f.BlockCount(), 1u);
  ASSERT_EQ(f.Insert(2, Record(2, kRoom + 1)), kRfOk);
  EXPECT_EQ(f.BlockCount(), 3u);
  EXPECT_EQ(f.Insert(2, Record(2, 10 + 21)), kRfKeyExists);
  EXPECT_EQ(f.BlockCount(), 3u);
  f.Close(false);

  const std::vector<uint8_t> b = Bytes();
  ASSERT_EQ(b.size(), kHeader + 3 * kBlock);
  const size_t b0 = kHeader, b1 = kHeader + kBlock, b2 = kHeader + 2 * kBlock;
  EXPECT_EQ(Le32(b, b0), 1u);
  EXPECT_EQ(Le32(b, b0 + 4), kRoom);
  EXPECT_EQ(Le32(b, b0 + 8), 1u);
  EXPECT_EQ(Le32(b, b0 + 12), 0u);
  EXPECT_EQ(Le32(b, b1 + 4), kRoom);
  EXPECT_EQ(Le32(b, b1 + 8), 1u);
  EXPECT_EQ(Le32(b, b1 + 12), b2);
  EXPECT_EQ(Le32(b, b2), 1u);
  EXPECT_EQ(Le32(b, b2 + 4), 1u);
  EXPECT_EQ(Le32(b, b2 + 8), 0u);
  EXPECT_EQ(Le32(b, b2 + 12), 0u);
  for (size_t i = b2 + 17; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;  // zero padding

  RecordFile g;
  auto found = OpenScan(g);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[2].Serialize(), Record(2, kRoom + 1).Serialize());
  NameValueList r;
  ASSERT_EQ(g.Read(1, r), kRfOk);
  EXPECT_EQ(r.Serialize(), Record(1, kRoom).Serialize());
}

TEST_F(RecordFileTest, UnknownKeysGiveNine) {
  RecordFile f;
  OpenScan(f);
  NameValueList l;
  EXPECT_EQ(f.Read(5, l), kRfNoSuchKey);
  EXPECT_EQ(f.Exists(5), kRfNoSuchKey);
  EXPECT_EQ(f.Delete(5), kRfNoSuchKey);
  EXPECT_EQ(f.Replace(5, Record(5, 100)), kRfNoSuchKey);
  ASSERT_EQ(f.Insert(5, Record(5, 100)), kRfOk);
  EXPECT_EQ(f.Exists(5), kRfOk);
}

TEST_F(RecordFileTest, DeletedBlocksAreReused) {
  RecordFile f;
  OpenScan(f);
  ASSERT_EQ(f.Insert(1, Record(1, 500)), kRfOk);
  ASSERT_EQ(f.Insert(2, Record(2, 500)), kRfOk);
  const uint32_t off1 = f.OffsetOf(1);
  ASSERT_EQ(f.Delete(1), kRfOk);
  ASSERT_EQ(f.Insert(3, Record(3, 500)), kRfOk);
  EXPECT_EQ(f.OffsetOf(3), off1);
  EXPECT_EQ(f.BlockCount(), 2u);
  f.Close(false);
  EXPECT_EQ(Bytes().size(), kHeader + 2 * kBlock);
}

TEST_F(RecordFileTest, ReplaceStaysInPlace) {
  RecordFile f;
  OpenScan(f);
  ASSERT_EQ(f.Insert(1, Record(1, 300)), kRfOk);
  ASSERT_EQ(f.Insert(2, Record(2, kRoom + 5)), kRfOk);
  const uint32_t off1 = f.OffsetOf(1), off2 = f.OffsetOf(2);
  ASSERT_EQ(f.Replace(1, Record(1, 400, 'y')), kRfOk);
  EXPECT_EQ(f.OffsetOf(1), off1);
  ASSERT_EQ(f.Replace(2, Record(2, kRoom + 9, 'z')), kRfOk);
  EXPECT_EQ(f.OffsetOf(2), off2);
  // Repeated rewrites do not make the file grow.
  const uint32_t blocks = f.BlockCount();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(f.Replace(1, Record(1, 200 + i)), kRfOk);
  EXPECT_EQ(f.BlockCount(), blocks);
  // A record that shrinks to one block keeps its head block.
  ASSERT_EQ(f.Replace(2, Record(2, 100, 'w')), kRfOk);
  EXPECT_EQ(f.OffsetOf(2), off2);
  f.Close(false);

  RecordFile g;
  auto found = OpenScan(g);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].Serialize(), Record(1, 204).Serialize());
  EXPECT_EQ(found[2].Serialize(), Record(2, 100, 'w').Serialize());
}

// Blocks inside the file get their header and data only; a block that makes
// the file longer is written whole. The file stays a whole number of blocks,
// and a shorter record over a longer one's blocks reads back as itself.
TEST_F(RecordFileTest, RewritesInsideTheFileWriteOnlyWhatTheRecordHolds) {
  RecordFile f;
  OpenScan(f);
  std::vector<RecordFile::TraceEntry> trace;
  f.SetTrace(&trace);
  ASSERT_EQ(f.Insert(1, Record(1, 3000, 'x')), kRfOk);  // appended: the whole block
  size_t largest = 0;
  for (const auto& e : trace) largest = std::max(largest, e.bytes.size());
  EXPECT_EQ(largest, kRoom);
  // A replace writes a copy first, then the record in place: the first two
  // copies go to new blocks (the block a copy leaves is free again only
  // after the next barrier), later ones to blocks inside the file.
  ASSERT_EQ(f.Replace(1, Record(1, 100, 'y')), kRfOk);
  ASSERT_EQ(f.Replace(1, Record(1, 70, 'w')), kRfOk);
  const uint32_t blocks = f.BlockCount();
  trace.clear();
  ASSERT_EQ(f.Replace(1, Record(1, 50, 'z')), kRfOk);
  const size_t record = Record(1, 50, 'z').Serialize().size();
  for (const auto& e : trace) EXPECT_LE(e.bytes.size(), std::max<size_t>(16, record)) << e.offset;
  EXPECT_EQ(f.BlockCount(), blocks);
  f.SetTrace(nullptr);
  f.Close(false);
  EXPECT_EQ((Bytes().size() - kHeader) % kBlock, 0u);

  RecordFile g;
  auto found = OpenScan(g);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[1].Serialize(), Record(1, 50, 'z').Serialize());
}

TEST_F(RecordFileTest, ReopenFindsFreeBlocksInFileOrder) {
  {
    RecordFile f;
    OpenScan(f);
    for (uint32_t k = 1; k <= 4; ++k) ASSERT_EQ(f.Insert(k, Record(k, 100)), kRfOk);
    ASSERT_EQ(f.Delete(3), kRfOk);
    ASSERT_EQ(f.Delete(1), kRfOk);
  }
  RecordFile f;
  auto found = OpenScan(f);
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(f.FreeBlocks(), (std::vector<uint32_t>{kHeader, kHeader + 2 * kBlock}));
  EXPECT_EQ(f.BlockCount(), 4u);
  ASSERT_EQ(f.Insert(5, Record(5, 100)), kRfOk);
  ASSERT_EQ(f.Insert(6, Record(6, 100)), kRfOk);
  ASSERT_EQ(f.Insert(7, Record(7, 100)), kRfOk);
  EXPECT_EQ(f.OffsetOf(5), kHeader);
  EXPECT_EQ(f.OffsetOf(7), kHeader + 4 * kBlock);  // after the last block
}

TEST_F(RecordFileTest, IdCounterIsWrittenThrough) {
  {
    RecordFile f;
    OpenScan(f);
    EXPECT_EQ(f.NextId(), 1u);
    EXPECT_EQ(f.NextId(), 2u);
    f.Close(true);  // as after a crash: no header rewrite at close
  }
  EXPECT_EQ(Le32(Bytes(), 8), 3u);
  RecordFile f;
  OpenScan(f);
  EXPECT_EQ(f.NextId(), 3u);
}

// The states a crash can leave between the steps of a write.
TEST_F(RecordFileTest, ScanResolvesInterruptedWrites) {
  {
    RecordFile f;
    OpenScan(f);
    ASSERT_EQ(f.Insert(1, Record(1, 100, 'a')), kRfOk);
    ASSERT_EQ(f.Insert(2, Record(2, kRoom + 50, 'b')), kRfOk);  // blocks 1 and 2
  }
  std::vector<uint8_t> b = Bytes();
  const size_t blk = kBlock;
  // (a) A committed copy of record 1 in block 3 next to the original: a
  //     rewrite that was cut off between its steps.
  std::vector<uint8_t> copy(b.begin() + kHeader, b.begin() + kHeader + blk);
  b.insert(b.end(), copy.begin(), copy.end());
  // (b) An orphan continuation in block 4: a chain whose head was never
  //     committed.
  std::vector<uint8_t> orphan(blk, 0);
  PutLe32(orphan, 0, 1);
  PutLe32(orphan, 4, 3);
  b.insert(b.end(), orphan.begin(), orphan.end());
  // (c) Half a block at the end: an append cut off while writing data.
  b.insert(b.end(), 100, 0);
  TempDir::WriteFile(FilePath(), b);

  RecordFile f;
  auto found = OpenScan(f);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].Serialize(), Record(1, 100, 'a').Serialize());
  EXPECT_EQ(found[2].Serialize(), Record(2, kRoom + 50, 'b').Serialize());
  EXPECT_EQ(f.OffsetOf(1), kHeader);
  const uint32_t b3 = kHeader + 3 * kBlock, b4 = kHeader + 4 * kBlock, b5 = kHeader + 5 * kBlock;
  EXPECT_EQ(f.FreeBlocks(), (std::vector<uint32_t>{b3, b4, b5}));
  f.Close(false);
  const std::vector<uint8_t> after = Bytes();
  EXPECT_EQ(Le32(after, b3), 0u);  // released on disk too
  EXPECT_EQ(Le32(after, b4), 0u);
}

TEST_F(RecordFileTest, DamagedChainsFailTheScan) {
  {
    RecordFile f;
    OpenScan(f);
    ASSERT_EQ(f.Insert(1, Record(1, kRoom * 2 + 1)), kRfOk);
  }
  const std::vector<uint8_t> good = Bytes();
  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const size_t b0 = kHeader, b1 = kHeader + kBlock;
  const Damage cases[] = {
      {"loop back to the head", b1 + 12, static_cast<uint32_t>(b0)},
      {"next not on a block boundary", b0 + 12, static_cast<uint32_t>(b1 + 3)},
      {"next beyond the file", b0 + 12, 0x7fff0000u + kHeader},
      {"link to a free block", b1, 0},
      {"length beyond the block", b0 + 4, kBlock},
      {"record cut short", b0 + 4, 10},
  };
  for (const Damage& d : cases) {
    std::vector<uint8_t> b = good;
    PutLe32(b, d.at, d.value);
    TempDir::WriteFile(FilePath(), b);
    RecordFile f;
    int created = 0;
    ASSERT_EQ(Open(f, created), kRfOk);
    f.BeginScan("URLID");
    NameValueList l;
    EXPECT_EQ(f.ReadNext(l), 0) << d.what;
    f.Close(true);
  }
}

// A batch runs the steps of its changes side by side: the records come out as
// if the changes had been made one by one, records that keep their size stay
// where they were, and the batch costs as many barriers as one replace.
TEST_F(RecordFileTest, BatchMatchesChangesOneByOne) {
  {
    RecordFile f;
    OpenScan(f);
    for (uint32_t k = 1; k <= 6; ++k)
      ASSERT_EQ(f.Insert(k, Record(k, k % 2 == 0 ? kRoom + 40 * k : 100 * k)), kRfOk);
  }
  const std::vector<uint8_t> start = Bytes();
  auto changes = [] {
    std::vector<RecordChange> c(8);
    const auto set = [&](size_t i, RecordChange::Kind kind, uint32_t key, size_t size, char fill) {
      c[i].kind = kind;
      c[i].key = key;
      if (size != 0) c[i].list = Record(key, size, fill);
    };
    set(0, RecordChange::kInsert, 7, 300, 'g');
    set(1, RecordChange::kInsert, 8, 2 * kRoom + 5, 'h');  // three blocks
    set(2, RecordChange::kReplace, 1, kRoom + 1, 'i');     // grows to two blocks
    set(3, RecordChange::kReplace, 2, 50, 'j');            // shrinks to one
    set(4, RecordChange::kDelete, 4, 0, 0);
    set(5, RecordChange::kReplace, 5, 500, 'k');           // same size
    set(6, RecordChange::kReplace, 6, kRoom + 10, 'l');
    set(7, RecordChange::kDelete, 3, 0, 0);
    return c;
  };

  std::map<uint32_t, NameValueList> oneByOne;
  {
    RecordFile f;
    OpenScan(f);
    for (RecordChange& c : changes()) {
      const int r = c.kind == RecordChange::kInsert    ? f.Insert(c.key, c.list)
                    : c.kind == RecordChange::kReplace ? f.Replace(c.key, c.list)
                                                       : f.Delete(c.key);
      ASSERT_EQ(r, kRfOk) << c.key;
    }
    f.Close(false);
    RecordFile g;
    oneByOne = OpenScan(g);
  }

  TempDir::WriteFile(FilePath(), start);
  RecordFile f;
  OpenScan(f);
  const uint32_t off2 = f.OffsetOf(2), off5 = f.OffsetOf(5), off6 = f.OffsetOf(6);
  std::vector<RecordChange> batch = changes();
  batch.push_back(batch[3]);  // the same key twice: the second is refused
  const uint64_t before = f.BarrierCount();
  EXPECT_EQ(f.Apply(batch), 0);
  EXPECT_EQ(f.BarrierCount() - before, 5u);
  for (size_t i = 0; i + 1 < batch.size(); ++i) EXPECT_EQ(batch[i].result, kRfOk) << i;
  EXPECT_EQ(batch.back().result, 0);
  EXPECT_EQ(f.OffsetOf(2), off2);
  EXPECT_EQ(f.OffsetOf(5), off5);
  EXPECT_EQ(f.OffsetOf(6), off6);
  // Result codes as the single calls give them.
  std::vector<RecordChange> wrong(3);
  wrong[0].kind = RecordChange::kInsert;
  wrong[0].key = 7;
  wrong[1].kind = RecordChange::kReplace;
  wrong[1].key = 4;
  wrong[2].kind = RecordChange::kDelete;
  wrong[2].key = 3;
  EXPECT_EQ(f.Apply(wrong), 0);
  EXPECT_EQ(wrong[0].result, kRfKeyExists);
  EXPECT_EQ(wrong[1].result, kRfNoSuchKey);
  EXPECT_EQ(wrong[2].result, kRfNoSuchKey);
  f.Close(false);

  RecordFile g;
  const auto batched = OpenScan(g);
  ASSERT_EQ(batched.size(), oneByOne.size());
  for (const auto& [key, rec] : oneByOne) {
    ASSERT_TRUE(batched.count(key)) << key;
    EXPECT_EQ(batched.at(key).Serialize(), rec.Serialize()) << key;
  }
}

// The id counter raised for a batch is on the disk with the batch's records.
TEST_F(RecordFileTest, RaisedCounterIsWrittenWithTheBatch) {
  {
    RecordFile f;
    OpenScan(f);
    EXPECT_EQ(f.PeekNextId(), 1u);
    f.RaiseNextId(5);
    std::vector<RecordChange> c(1);
    c[0].key = 4;
    c[0].list = Record(4, 100);
    ASSERT_EQ(f.Apply(c), kRfOk);
    f.RaiseNextId(3);  // lower: ignored
    f.Close(true);
  }
  EXPECT_EQ(Le32(Bytes(), 8), 5u);
}

using States = std::map<uint32_t, std::vector<uint8_t>>;  // key -> record; absent: no record
struct Change {
  RecordChange::Kind kind;
  uint32_t key;
  size_t size;
  char fill;
};
using Batch = std::vector<Change>;

States Model(States st, const Batch& cs) {
  for (const Change& c : cs) {
    if (c.kind == RecordChange::kDelete)
      st.erase(c.key);
    else
      st[c.key] = Record(c.key, c.size, c.fill).Serialize();
  }
  return st;
}

std::vector<RecordChange> Changes(const Batch& cs) {
  std::vector<RecordChange> out(cs.size());
  for (size_t i = 0; i < cs.size(); ++i) {
    out[i].kind = cs[i].kind;
    out[i].key = cs[i].key;
    if (cs[i].kind != RecordChange::kDelete) out[i].list = Record(cs[i].key, cs[i].size, cs[i].fill);
  }
  return out;
}

// Runs the batches on a file holding `base`, then replays what a power cut at
// any point could leave: every barrier before it was kept, and of the writes
// since the last one any part of any of them reached the disk, sector by
// sector. The file must still scan, and every record must be whole: as before
// or after the batch under way.
void CheckPowerCuts(RecordFileTest& t, const States& base, const std::vector<Batch>& batches, unsigned seed,
                    int trials) {
  {
    RecordFile f;
    t.OpenScan(f);
    for (const auto& [k, rec] : base) {
      NameValueList l;
      ASSERT_TRUE(l.Parse(rec.data(), rec.size()));
      ASSERT_EQ(f.Insert(k, l), kRfOk);
    }
  }
  const std::vector<uint8_t> start = t.Bytes();
  std::vector<States> states{base};  // before each batch, and after the last
  std::vector<size_t> ends;          // barriers issued by the end of each batch
  std::vector<RecordFile::TraceEntry> trace;
  {
    RecordFile f;
    t.OpenScan(f);
    f.SetTrace(&trace);
    for (const Batch& b : batches) {
      std::vector<RecordChange> c = Changes(b);
      ASSERT_EQ(f.Apply(c), kRfOk);
      states.push_back(Model(states.back(), b));
      size_t n = 0;
      for (const auto& e : trace) n += e.barrier ? 1 : 0;
      ends.push_back(n);
    }
    f.SetTrace(nullptr);
    f.Close(true);
  }
  std::vector<size_t> barriers;
  for (size_t i = 0; i < trace.size(); ++i)
    if (trace[i].barrier) barriers.push_back(i);

  constexpr size_t kSector = 512;
  std::mt19937 rng(seed);
  for (size_t e = 0; e <= barriers.size(); ++e) {
    const size_t from = e == 0 ? 0 : barriers[e - 1] + 1;
    const size_t to = e < barriers.size() ? barriers[e] : trace.size();
    // The batch under way: the first whose barriers are not all behind.
    size_t under = 0;
    while (under < ends.size() && ends[under] <= e) ++under;
    const States& older = states[std::min(under, states.size() - 1)];
    const States& newer = states[std::min(under + 1, states.size() - 1)];
    for (int trial = 0; trial < trials; ++trial) {
      SCOPED_TRACE("after barrier " + std::to_string(e) + ", trial " + std::to_string(trial));
      std::vector<uint8_t> img = start;
      const auto put = [&](uint64_t off, const uint8_t* p, size_t n) {
        if (img.size() < off + n) img.resize(off + n, 0);
        std::memcpy(img.data() + off, p, n);
      };
      for (size_t i = 0; i < from; ++i)
        if (!trace[i].barrier) put(trace[i].offset, trace[i].bytes.data(), trace[i].bytes.size());
      // Trial 0 keeps none of the pending writes, trial 1 all of them.
      for (size_t i = from; i < to; ++i) {
        const auto& w = trace[i];
        for (size_t at = 0; at < w.bytes.size();) {
          const size_t n = std::min(w.bytes.size() - at, kSector - (w.offset + at) % kSector);
          if (trial == 1 || (trial > 1 && rng() % 2 == 0)) put(w.offset + at, w.bytes.data() + at, n);
          at += n;
        }
      }
      TempDir::WriteFile(t.FilePath(), img);
      RecordFile f;
      int created = 0;
      ASSERT_EQ(t.Open(f, created), kRfOk);
      ASSERT_EQ(f.BeginScan("URLID"), kRfOk);
      States got;
      NameValueList l;
      int r;
      while ((r = f.ReadNext(l)) == kRfOk) {
        uint32_t key = 0;
        l.GetNumber("URLID", key);
        got[key] = l.Serialize();
      }
      ASSERT_EQ(r, kRfNoMoreBlocks);
      f.EndScan();
      f.Close(true);
      std::set<uint32_t> keys;
      for (const States* st : {&older, &newer, static_cast<const States*>(&got)})
        for (const auto& [k, v] : *st) keys.insert(k);
      for (uint32_t k : keys) {
        const auto state = [&](const States& st) { return st.count(k) ? st.at(k) : std::vector<uint8_t>(); };
        const std::vector<uint8_t> have = state(got);
        EXPECT_TRUE(have == state(older) || have == state(newer)) << "record " << k << " is torn or lost";
      }
    }
  }
}

TEST_F(RecordFileTest, PowerCutAnywhereLeavesWholeRecords) {
  States base;
  for (uint32_t k = 1; k <= 6; ++k)
    base[k] = Record(k, k % 2 == 0 ? kRoom + 40 * k : 100 * k, static_cast<char>('a' + k)).Serialize();
  const Batch first = {{RecordChange::kInsert, 7, 300, 'g'},        {RecordChange::kInsert, 8, 2 * kRoom + 5, 'h'},
                       {RecordChange::kReplace, 1, kRoom + 1, 'i'}, {RecordChange::kReplace, 2, 50, 'j'},
                       {RecordChange::kDelete, 4, 0, 0},            {RecordChange::kReplace, 6, kRoom + 10, 'l'}};
  // Reuses what the first one released, its scratch copies included.
  const Batch second = {{RecordChange::kReplace, 1, 200, 'm'}, {RecordChange::kReplace, 7, kRoom + 3, 'n'},
                        {RecordChange::kDelete, 8, 0, 0},      {RecordChange::kInsert, 9, kRoom * 2, 'o'},
                        {RecordChange::kReplace, 3, 80, 'p'}};
  CheckPowerCuts(*this, base, {first, second}, 99, 16);
}

// The same over random batches: sizes of one to three blocks, any mix.
TEST_F(RecordFileTest, PowerCutsInRandomBatches) {
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto size = [&] { return rng() % 3 == 0 ? 30 + rng() % (3 * kRoom - 30) : 30 + rng() % 500; };
    States base;
    for (uint32_t k = 1; k <= 6; ++k) base[k] = Record(k, size(), 'a').Serialize();
    States now = base;
    std::vector<Batch> batches;
    for (int n = 0; n < 3; ++n) {
      Batch b;
      for (uint32_t k = 1; k <= 10; ++k) {
        if (rng() % 2 != 0) continue;
        const char fill = static_cast<char>('b' + rng() % 24);
        if (!now.count(k))
          b.push_back({RecordChange::kInsert, k, size(), fill});
        else if (rng() % 4 == 0)
          b.push_back({RecordChange::kDelete, k, 0, 0});
        else
          b.push_back({RecordChange::kReplace, k, size(), fill});
      }
      std::shuffle(b.begin(), b.end(), rng);
      now = Model(now, b);
      batches.push_back(b);
    }
    std::filesystem::remove(FilePath());
    CheckPowerCuts(*this, base, batches, 100 + round, 6);
    if (HasFatalFailure() || HasFailure()) return;
  }
}

}  // namespace
