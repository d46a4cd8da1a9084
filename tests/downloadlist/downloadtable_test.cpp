// The in-memory table of the downloads: lookups by id and by address, groups
// by status in the order their members took it, categories in the order
// added, and the address index after the download it was keyed on is gone.
#include "downloadlist/DownloadTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

DownloadRecord Rec(uint32_t id, const std::string& url, int32_t status, uint32_t category) {
  DownloadRecord r;
  r.URLID = id;
  r.URLorg = r.URL = url;
  r.Status = status;
  r.CatID = category;
  return r;
}

std::vector<uint32_t> All(const DownloadTable& t) {
  std::vector<uint32_t> ids;
  t.ForEach([&](const DownloadRecord& r) {
    ids.push_back(r.URLID);
    return true;
  });
  return ids;
}

std::vector<uint32_t> WithStatus(const DownloadTable& t, int32_t s) {
  std::vector<uint32_t> ids;
  t.ForEachWithStatus(s, [&](const DownloadRecord& r) {
    ids.push_back(r.URLID);
    return true;
  });
  return ids;
}

std::vector<uint32_t> InCategory(const DownloadTable& t, uint32_t c) {
  std::vector<uint32_t> ids;
  t.ForEachInCategory(c, [&](const DownloadRecord& r) {
    ids.push_back(r.URLID);
    return true;
  });
  return ids;
}

TEST(DownloadTable, GroupsKeepTheOrderTheirMembersJoined) {
  DownloadTable t;
  for (uint32_t id = 1; id <= 4; ++id)
    ASSERT_NE(t.Insert(Rec(id, "http://h.test/" + std::to_string(id), kStatusManual, id % 2 + 2)), nullptr);
  EXPECT_EQ(t.Insert(Rec(2, "http://other.test/", kStatusManual, 2)), nullptr);  // id taken
  EXPECT_EQ(t.Count(), 4u);
  EXPECT_EQ(All(t), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(InCategory(t, 3), (std::vector<uint32_t>{1, 3}));

  // Setting a status again moves the download to the end of its group.
  t.SetStatus(t.Find(1), kStatusQueued);
  t.SetStatus(t.Find(3), kStatusQueued);
  t.SetStatus(t.Find(1), kStatusQueued);
  EXPECT_EQ(WithStatus(t, kStatusQueued), (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(WithStatus(t, kStatusManual), (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(t.Find(1)->Status, kStatusQueued);
  t.SetCategory(t.Find(1), 2);
  EXPECT_EQ(InCategory(t, 2), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(InCategory(t, 3), (std::vector<uint32_t>{3}));

  // A visitor that returns false stops the walk.
  int seen = 0;
  t.ForEach([&](const DownloadRecord&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);

  EXPECT_TRUE(t.Remove(3));
  EXPECT_FALSE(t.Remove(3));
  EXPECT_EQ(All(t), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_TRUE(WithStatus(t, kStatusQueued) == std::vector<uint32_t>{1});
  EXPECT_TRUE(InCategory(t, 3).empty());
  EXPECT_EQ(t.Find(3), nullptr);
  t.Clear();
  EXPECT_EQ(t.Count(), 0u);
  EXPECT_TRUE(All(t).empty());
}

// Several downloads may share an address (a new recording of a live stream):
// the earliest is found, and once it is gone the next one is, even though
// the index was keyed on the first one's text.
TEST(DownloadTable, SharedAddressesOutliveTheirFirstDownload) {
  DownloadTable t;
  const std::string url = "http://live.test/stream-with-a-long-enough-address";
  ASSERT_NE(t.Insert(Rec(1, url, kStatusManual, 0)), nullptr);
  ASSERT_NE(t.Insert(Rec(2, "http://x.test/", kStatusManual, 0)), nullptr);
  ASSERT_NE(t.Insert(Rec(3, url, kStatusManual, 0)), nullptr);
  ASSERT_NE(t.Insert(Rec(4, url, kStatusManual, 0)), nullptr);
  EXPECT_EQ(t.FindUrl(url)->URLID, 1u);
  EXPECT_TRUE(t.Remove(1));
  EXPECT_EQ(t.FindUrl(url)->URLID, 3u);
  EXPECT_TRUE(t.Remove(4));
  EXPECT_EQ(t.FindUrl(url)->URLID, 3u);
  EXPECT_TRUE(t.Remove(3));
  EXPECT_EQ(t.FindUrl(url), nullptr);
  EXPECT_EQ(t.FindUrl("http://x.test/")->URLID, 2u);
  // Many more on one address, removed from the front: every step finds the next.
  for (uint32_t id = 10; id < 200; ++id) ASSERT_NE(t.Insert(Rec(id, url, kStatusManual, 0)), nullptr);
  for (uint32_t id = 10; id < 199; ++id) {
    ASSERT_TRUE(t.Remove(id));
    ASSERT_NE(t.FindUrl(url), nullptr);
    ASSERT_EQ(t.FindUrl(url)->URLID, id + 1);
  }
}

}  // namespace
