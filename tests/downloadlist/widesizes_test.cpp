// Sizes of 4 GiB and more in the download list: records of smaller downloads
// keep exactly the entries and bytes they always had; only values that do not
// fit 32 bits add "Size64" / "TotalBytesReceived64". A list written by the
// previous version of the program opens and reads the same.
#include <gtest/gtest.h>

#include <filesystem>

#include "downloadlist/ListService.h"
#include "foundation/DisplayText.h"
#include "recordstore/RecordFile.h"
#include "tests/downloadlist/StoreFixture.h"

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

uint64_t Le(const uint8_t* p, uint32_t n) {
  uint64_t v = 0;
  for (uint32_t i = n; i > 0; --i) v = v << 8 | p[i - 1];
  return v;
}

struct SizeCase {
  const char* name;
  uint64_t size;
  uint64_t received;
  uint32_t size32;      // the "Size" entry
  uint32_t received32;  // the "TotalBytesReceived" entry
  bool sizeWide;        // "Size64" written
  bool receivedWide;    // "TotalBytesReceived64" written
};

TEST(WideSizes, RecordsCarryWideValuesOnlyWhenTheyDoNotFit) {
  const std::vector<SizeCase> cases = {
      {"small", 123456, 77, 123456, 77, false, false},
      {"below the chunked marker", 0xFFFFFFF6u, 0xFFFFFFFEu, 0xFFFFFFF6u, 0xFFFFFFFEu, false, false},
      {"chunked", kSizeChunked, 5000, kStoredSizeChunked, 5000, false, false},
      {"the marker's own value as a size", 0xFFFFFFF7u, 0, 0xFFFFFFFFu, 0, true, false},
      {"4 GiB exactly; 4 GiB - 1 received (the wide marker itself)", 4 * kGiB, 4 * kGiB - 1, 0xFFFFFFFFu, 0xFFFFFFFFu,
       true, true},
      {"5 GiB, half received", 5 * kGiB, 2 * kGiB + 1, 0xFFFFFFFFu, static_cast<uint32_t>(2 * kGiB + 1), true, false},
      {"the largest", kSizeMax, kSizeMax, 0xFFFFFFFFu, 0xFFFFFFFFu, true, true},
  };
  const std::vector<uint8_t> key(16, 7);
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadRecord r;
    r.URLID = 5;
    r.URLorg = r.URL = "http://host.test/big.iso";
    r.Size = c.size;
    r.TotalBytesReceived = c.received;
    const NameValueList l = EncodeDownload(r, key);
    uint32_t v = 0;
    ASSERT_EQ(1, l.GetNumber("Size", v));
    EXPECT_EQ(c.size32, v);
    ASSERT_EQ(1, l.GetNumber("TotalBytesReceived", v));
    EXPECT_EQ(c.received32, v);
    const uint8_t* wide = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(c.sizeWide, l.Get("Size64", wide, n) == 1);
    if (c.sizeWide) {
      EXPECT_EQ(c.size, Le(wide, n));
    }
    EXPECT_EQ(c.receivedWide, l.Get("TotalBytesReceived64", wide, n) == 1);
    if (c.receivedWide) {
      EXPECT_EQ(c.received, Le(wide, n));
    }
    // The 25 entries of every record, and one more per wide value, at the end.
    EXPECT_EQ(25u + (c.sizeWide ? 1 : 0) + (c.receivedWide ? 1 : 0), l.Count());
    DownloadRecord back;
    DecodeDownload(l, key, back);
    EXPECT_EQ(c.size, back.Size);
    EXPECT_EQ(c.received, back.TotalBytesReceived);
  }
}

TEST(WideSizes, UnreadableWideValuesLeaveThe32BitOnes) {
  NameValueList l;
  l.SetNumber("Size", 1000);
  l.SetNumber("TotalBytesReceived", 10);
  const uint8_t tooLarge[8] = {0, 0, 0, 0, 0, 0, 0, 0x80};  // 2^63
  const uint8_t shortValue[4] = {1, 2, 3, 4};
  l.Set("Size64", tooLarge, 8);
  l.Set("TotalBytesReceived64", shortValue, 4);
  DownloadRecord r;
  DecodeDownload(l, {}, r);
  EXPECT_EQ(1000u, r.Size);
  EXPECT_EQ(10u, r.TotalBytesReceived);
}

// Lists written by the version before sizes went 64-bit (tests/downloadlist/
// fixtures/list-32bit, written by its zvget: a completed download, a stopped
// one with its progress map, a completed chunked one and a failed one). Each stored record reads, and encodes
// back to exactly the bytes it was read from.
TEST_F(StoreTest, ListOfThePreviousVersionOpensUnchanged) {
  Stop();
  std::filesystem::remove_all(options.folder);
  std::filesystem::create_directories(options.folder);
  for (const char* table : {"ZVURLs.zdb", "ZVCats.zdb"})
    std::filesystem::copy_file(std::string(ZV_SOURCE_DIR) + "/tests/downloadlist/fixtures/list-32bit/" + table,
                               options.folder + "/" + table);
  const std::vector<uint8_t> fileBefore = TempDir::ReadFile(FilePath("ZVURLs"));

  // The raw records, as the earlier version wrote them.
  std::map<uint32_t, std::vector<uint8_t>> raw;
  {
    RecordFile f;
    f.SetDurable(false);
    int created = 0;
    ASSERT_EQ(kRfOk, f.Open(created, options.folder, "ZVURLs", "ZelvoDM", 3, 0, 1, 1024, 8192));
    f.BeginScan("URLID");
    NameValueList l;
    while (f.ReadNext(l) == kRfOk) {
      uint32_t id = 0;
      l.GetNumber("URLID", id);
      raw[id] = l.Serialize();
    }
    f.EndScan();
    f.Close(true);
  }
  ASSERT_EQ(4u, raw.size());
  EXPECT_EQ(fileBefore, TempDir::ReadFile(FilePath("ZVURLs")));

  // Its completed download must not be purged for its age.
  options.daysToKeep = 1000000;
  Start();
  std::map<std::string, DownloadRecord> byName;
  for (uint32_t id : store->AllIds(nullptr)) {
    const DownloadRecord r = Get(id);
    byName[r.FileName.substr(r.FileName.rfind('/') + 1)] = r;
  }
  ASSERT_EQ(4u, byName.size());
  EXPECT_EQ(kStatusCompleted, byName["done.bin"].Status);
  EXPECT_EQ(1234u, byName["done.bin"].Size);
  EXPECT_EQ(1234u, byName["done.bin"].TotalBytesReceived);
  EXPECT_EQ("1.21 KB", CellTextOf(byName["done.bin"], kColSize));
  EXPECT_EQ(kStatusStopped, byName["stall.bin"].Status);
  EXPECT_EQ(300000u, byName["stall.bin"].Size);
  EXPECT_GT(byName["stall.bin"].TotalBytesReceived, 0u);
  EXPECT_FALSE(byName["stall.bin"].BlockInfo.empty());
  // A chunked body's size is what arrived once it completed.
  EXPECT_EQ(kStatusCompleted, byName["chunked.bin"].Status);
  EXPECT_EQ(100u, byName["chunked.bin"].Size);
  EXPECT_EQ(kStatusFailed, byName["missing.bin"].Status);

  // Each record encodes back to the bytes it was read from (no passwords in
  // it, so the key does not matter).
  const std::vector<uint8_t> key(16, 1);
  for (const auto& [name, r] : byName) {
    SCOPED_TRACE(name);
    ASSERT_EQ(1u, raw.count(r.URLID));
    DownloadRecord stored = r;
    EXPECT_EQ(raw[r.URLID], EncodeDownload(stored, key).Serialize());
  }
}

}  // namespace
