#include "downloadlist/ListFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "tests/recordstore/TempDir.h"

namespace {

NameValueList Record(uint32_t key, const std::string& text) {
  NameValueList l;
  l.SetNumber("URLID", key);
  l.SetText("Data", text);
  return l;
}

class ListFileWriterTest : public ::testing::Test {
 public:
  void OpenReady(RecordFile& f) {
    int created = 0;
    f.SetDurable(false);
    ASSERT_EQ(f.Open(created, dir.Path(), "ZVURLs", "ZelvoDM", 3, 0, 1, 1024, 8192), kRfOk);
    ASSERT_EQ(f.BeginScan("URLID"), kRfOk);
    NameValueList l;
    while (f.ReadNext(l) == kRfOk) {
    }
    ASSERT_EQ(f.EndScan(), kRfOk);
  }
  std::string Stored(RecordFile& f, uint32_t key) {
    NameValueList l;
    std::string text;
    if (f.Read(key, l) != kRfOk || !l.GetText("Data", text)) return "<none>";
    return text;
  }

  TempDir dir;
};

// Changes handed over to be encoded later are encoded when their batch is
// written: the file gets the latest state of each record, a record changed
// many times between two batches is encoded far fewer times than it changed,
// and a removal after such a change leaves nothing.
TEST_F(ListFileWriterTest, EncodedChangesStoreTheLatestStateOnce) {
  RecordFile f;
  OpenReady(f);
  ListFileWriter w;
  ASSERT_EQ(w.Start(f), 1);
  auto encodes = std::make_shared<std::atomic<int>>(0);
  auto put = [&](uint32_t key, const std::string& text) {
    w.PutEncoded(key, [encodes, key, text](NameValueList& out) {
      ++*encodes;
      out = Record(key, text);
      return 1;
    });
  };
  constexpr int kChanges = 50;
  for (int k = 0; k < kChanges; ++k) put(1, "state " + std::to_string(k));
  put(2, "kept");
  w.Put(3, Record(3, "plain"));
  put(4, "dropped");
  w.Remove(4);
  ASSERT_EQ(w.Flush(), 1);
  // Batches start at most a few times a second: the fifty quick changes of
  // record 1 cannot each have had one.
  EXPECT_LT(encodes->load(), kChanges);
  put(1, "after the flush");
  ASSERT_EQ(w.Stop(), 1);
  EXPECT_EQ(Stored(f, 1), "after the flush");
  EXPECT_EQ(Stored(f, 2), "kept");
  EXPECT_EQ(Stored(f, 3), "plain");
  EXPECT_EQ(f.Exists(4), kRfNoSuchKey);
  EXPECT_EQ(f.Close(false), kRfOk);
}

// An encoder may find nothing to write (the record went meanwhile: what the
// file holds stays, nothing is added, nothing fails) or be unable to make the
// record now: then the change counts as failed and is tried again until it
// can be made.
TEST_F(ListFileWriterTest, EncoderWithNothingToWriteOrNotNowIsLeftOrTriedAgain) {
  RecordFile f;
  OpenReady(f);
  ListFileWriter w;
  ASSERT_EQ(w.Start(f), 1);
  w.Put(1, Record(1, "stored"));
  ASSERT_EQ(w.Flush(), 1);
  auto nothing = [](NameValueList&) { return 0; };
  w.PutEncoded(1, nothing);
  w.PutEncoded(2, nothing);
  ASSERT_EQ(w.Flush(), 1);
  EXPECT_FALSE(w.Failing());
  EXPECT_EQ(Stored(f, 1), "stored");
  EXPECT_EQ(f.Exists(2), kRfNoSuchKey);

  auto ready = std::make_shared<std::atomic<bool>>(false);
  auto tries = std::make_shared<std::atomic<int>>(0);
  w.PutEncoded(3, [ready, tries](NameValueList& out) {
    ++*tries;
    if (!*ready) return -1;
    out = Record(3, "at last");
    return 1;
  });
  EXPECT_EQ(w.Flush(), 0);
  EXPECT_TRUE(w.Failing());
  EXPECT_EQ(f.Exists(3), kRfNoSuchKey);
  *ready = true;
  // Tried again by itself after a pause (a flush cuts it short).
  ASSERT_EQ(w.Flush(), 1);
  EXPECT_FALSE(w.Failing());
  EXPECT_GE(tries->load(), 2);
  ASSERT_EQ(w.Stop(), 1);
  EXPECT_EQ(Stored(f, 3), "at last");
  EXPECT_EQ(f.Close(false), kRfOk);
}

}  // namespace
