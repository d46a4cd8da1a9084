/*
 * Follows preview rows and harvested links on their way into the download list. BatchRecords and
 * LeechRecords combine them with one shared AddOptions into download records, and AddRecords puts
 * those into an opened CDownloadListStore, sorting the outcome into added, existing and failed.
 * ChooseCategoryByName is checked on its own, as it only picks a category id and folder from a
 * list.
 */
#include "webanalysis/BatchRecords.h"

#include <gtest/gtest.h>

#include "downloadlist/DownloadListStore.h"
#include "tests/support/TempDir.h"

using namespace batch;

TEST(BatchRecords, StartModesGiveTheirStatus) {
  EXPECT_EQ(StatusForStartMode(1), kStatusQueued);
  EXPECT_EQ(StatusForStartMode(2), kStatusManual);
  EXPECT_EQ(StatusForStartMode(3), kStatusScheduled);
  // A start mode outside 1 to 3 falls back to manual.
  EXPECT_EQ(StatusForStartMode(7), kStatusManual);
}

TEST(BatchRecords, RowsBecomeRecordsWithTheSharedOptions) {
  BatchSettings s;
  s.pattern = "http://h.test/pics/img##.jpg";
  s.from = 1;
  s.to = 3;
  s.name_pattern = "holiday#.jpg";
  s.first_name = 5;
  BatchPreview pv = GeneratePreview(s);
  ASSERT_EQ(pv.rows.size(), 3u);
  // An unchecked row is skipped without renumbering the rest: img03 keeps holiday7, the name it
  // was given in the preview.
  pv.rows[1].checked = false;
  AddOptions o;
  o.downloadDir = "/home/u/Downloads";
  o.comment = "trip";
  o.categoryId = 3;
  o.connections = 40;  // more than allowed
  o.priority = 1;
  o.startMode = 3;
  o.login = false;
  o.userName = "ignored";
  auto recs = BatchRecords(pv, o);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].URLorg, "http://h.test/pics/img01.jpg");
  EXPECT_EQ(recs[0].FileName, "/home/u/Downloads/holiday5.jpg");
  EXPECT_EQ(recs[1].URLorg, "http://h.test/pics/img03.jpg");
  EXPECT_EQ(recs[1].FileName, "/home/u/Downloads/holiday7.jpg");
  EXPECT_EQ(recs[0].Status, kStatusScheduled);
  // The 40 connections asked for are cut to 10.
  EXPECT_EQ(recs[0].SplitDownloadNum, 10u);
  EXPECT_EQ(recs[0].Priority, 1u);
  EXPECT_EQ(recs[0].CatID, 3u);
  EXPECT_EQ(recs[0].Comment, "trip");
  // The user name is copied only when login is set, as the second half of this test shows.
  EXPECT_TRUE(recs[0].UserName.empty());

  // Without a name pattern the address's own name is kept; a folder of its own wins.
  s.name_pattern.clear();
  o.folder = "/data/in";
  o.login = true;
  o.password = "pw";
  // A newly generated preview has all its rows checked again, so index 2 is img03 here.
  auto plain = BatchRecords(GeneratePreview(s), o);
  EXPECT_EQ(plain[2].FileName, "/data/in/img03.jpg");
  EXPECT_EQ(plain[2].UserName, "ignored");
  EXPECT_EQ(plain[2].Passwd, "pw");
}

// Blanks around the address are trimmed, but its %2F codes stay as they are. In the name each
// slash becomes an underscore, so a/../x.zip turns into a single file name, and a bare .. is
// replaced by index.html.
TEST(BatchRecords, HarvestedNamesStayInsideTheFolder) {
  AddOptions o;
  o.downloadDir = "/dl";
  o.cookie = "sid=1";
  auto recs = LeechRecords({{" http://h.test/a%2F..%2Fx.zip ", "a/../x.zip"}, {"http://h.test/..", ".."}}, o);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].URLorg, "http://h.test/a%2F..%2Fx.zip");
  EXPECT_EQ(recs[0].FileName, "/dl/a_.._x.zip");
  EXPECT_EQ(recs[0].Cookie, "sid=1");
  EXPECT_EQ(recs[1].FileName, "/dl/index.html");
}

TEST(BatchRecords, AddingReportsNewListedAndRefusedRows) {
  zvtest::TempDir dir;
  DownloadListOptions lo;
  lo.folder = dir.Path() + "/data";
  lo.downloadDir = dir.Path() + "/dl/";
  lo.durable = false;
  CDownloadListStore store;
  ASSERT_EQ(store.Open(false, lo), 1);
  AddOptions o;
  o.downloadDir = dir.Path() + "/dl";
  o.startMode = 2;
  auto recs = LeechRecords({{"http://h.test/a.zip", "a.zip"}, {"http://h.test/b.zip", "b.zip"}}, o);
  AddOutcome first = AddRecords(store, recs);
  EXPECT_EQ(first.added.size(), 2u);
  EXPECT_TRUE(first.existing.empty());
  DownloadRecord back;
  // The ids in added follow the order of the records passed in, so added[0] is a.zip.
  ASSERT_EQ(store.GetDownload(first.added[0], back), 1);
  EXPECT_EQ(back.Status, kStatusManual);
  EXPECT_EQ(back.FileName, dir.Path() + "/dl/a.zip");

  o.categoryId = 999;  // no such category: refused, the others still go in
  auto more = LeechRecords({{"http://h.test/c.zip", "c.zip"}}, o);
  // The record for b.zip, already listed, goes in front of the refused one, so a single call meets
  // both cases.
  more.insert(more.begin(), recs[1]);
  AddOutcome second = AddRecords(store, more);
  // A row already in the list is reported by the id it got on the first add, and the store still
  // counts two.
  EXPECT_EQ(second.existing, (std::vector<uint32_t>{first.added[1]}));
  EXPECT_EQ(second.failed, 1u);
  EXPECT_EQ(store.Count(), 2u);
  store.Close();
}

// The trailing blank keeps the first entry from matching; of the two equal names the earlier one
// wins, so id 4 is chosen over 9. An empty or unknown name gives id 0 and the default folder.
TEST(BatchRecords, FilterCategoryTakesTheFirstExactNameAndItsFolder) {
  std::vector<CategoryRecord> cats(3);
  cats[0].CATEGORYID = 2;
  cats[0].Name = "Videos ";
  cats[0].Dir = "/v1";
  cats[1].CATEGORYID = 4;
  cats[1].Name = "Videos";
  cats[1].Dir = "/v2";
  cats[2].CATEGORYID = 9;
  cats[2].Name = "Videos";
  cats[2].Dir = "/v3";
  CategoryChoice c = ChooseCategoryByName(cats, "Videos", "/dl");
  EXPECT_EQ(c.categoryId, 4u);
  EXPECT_EQ(c.folder, "/v2");
  for (const char* name : {"", "Music"}) {
    c = ChooseCategoryByName(cats, name, "/dl");
    EXPECT_EQ(c.categoryId, 0u) << name;
    EXPECT_EQ(c.folder, "/dl") << name;
  }
}
