// The operations on downloads and categories, what they store and what they
// announce.
#include <thread>

#include "platform/Diag.h"
#include "tests/downloadlist/StoreFixture.h"

namespace {

// Holds only the fields of a ListNotification that the tests compare, so a run of announcements
// can be checked against a literal vector, in order and with no extra entries.
struct Note {
  int32_t kind;
  uint32_t id;
  uint32_t category;
  int32_t status;
};

// Adds a draining view of the fixture's recorder. Notes() hands over what has been seen and
// empties the record, so a bare call to it after the setup steps keeps their announcements out of
// the next comparison.
class StoreOpsTest : public StoreTest {
 protected:
  // The announcements since the last call.
  std::vector<Note> Notes() {
    std::vector<Note> out;
    for (const ListNotification& n : recorder.seen) out.push_back({n.kind, n.downloadId, n.categoryId, n.status});
    recorder.seen.clear();
    return out;
  }
};

// Comparing two vectors of Note with EXPECT_EQ needs this operator, and it must sit in the
// namespace of Note to be found by argument-dependent lookup.
bool operator==(const Note& a, const Note& b) {
  return a.kind == b.kind && a.id == b.id && a.category == b.category && a.status == b.status;
}
// GoogleTest finds this by the same lookup and uses it in failure messages, which would otherwise
// show a Note as raw bytes.
void PrintTo(const Note& n, std::ostream* os) {
  *os << "{kind " << n.kind << ", id " << n.id << ", cat " << n.category << ", status " << n.status << "}";
}

// Add answers 0 for a stored download, 1 for an address already in the list and 2 for a refused
// record. The id argument then holds the new id, the existing download's id or 0 respectively.
TEST_F(StoreOpsTest, AddChecksAddressesDuplicatesAndCategories) {
  uint32_t id = 0;
  ASSERT_EQ(store->Add(Rec("http://h.test/a", kStatusQueued, 3), id), 0);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(Notes(), (std::vector<Note>{{1, 1, 3, kStatusQueued}}));
  // Starts at a value no download here has, so the 1 read below must have been written by Add.
  uint32_t dup = 99;
  EXPECT_EQ(store->Add(Rec("http://h.test/a", kStatusManual), dup), 1);
  EXPECT_EQ(dup, 1u);
  EXPECT_EQ(store->Count(), 1u);
  EXPECT_TRUE(Notes().empty());

  DownloadRecord noUrl = Rec("http://h.test/b");
  noUrl.URL.clear();
  EXPECT_EQ(store->Add(noUrl, id), 2);
  EXPECT_EQ(store->Add(Rec("http://h.test/c", kStatusManual, 9), id), 2);  // no category 9
  // The variable still held 1 from the first add, so a refusal clears it rather than leaving it
  // alone.
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(store->Add(Rec("http://h.test/d", kStatusManual, 0), id), 0);
  EXPECT_EQ(store->Add(Rec("http://h.test/e", kStatusManual, 1), id), 0);
  EXPECT_EQ(id, 3u);  // refused adds took no id
  // Duplicates must also be recognised against a list read back from disk, not just against adds
  // of the same session.
  Restart();
  EXPECT_EQ(store->Add(Rec("http://h.test/a"), dup), 1);
  EXPECT_EQ(dup, 1u);
}

// Walks one download through its states and checks which calls each state accepts. A call that
// does not fit the current state returns 0 and announces nothing, which the full list of notes
// further down confirms.
TEST_F(StoreOpsTest, StatusLifeOfADownload) {
  const uint32_t id = AddOk(Rec("http://h.test/a", kStatusManual, 2));
  // Drops the announcement of the add, so that the later comparison starts with the first Queue.
  Notes();
  DownloadProgress p{500, 100, 7, 3, 1, 5};

  EXPECT_EQ(store->MarkConnecting(id), 0);  // only from queued
  ASSERT_EQ(store->Queue(id), 1);
  EXPECT_TRUE(Get(id).StartDate.IsSet());
  ASSERT_EQ(store->MarkConnecting(id), 1);
  EXPECT_EQ(store->Queue(id), 0);  // running downloads are not queued again
  ASSERT_EQ(store->MarkReceiving(id), 1);
  EXPECT_EQ(store->MarkReceiving(id), 0);
  ASSERT_EQ(store->UpdateProgress(id, p), 1);
  DownloadRecord r = Get(id);
  EXPECT_EQ(r.TotalBytesReceived, 500u);
  EXPECT_EQ(r.Speed, 100u);
  EXPECT_EQ(r.RetryLimit, 5u);
  // Stop is given the same progress as before, with a speed of 100, yet the stored record must
  // show no speed and no retries. The byte count and block map are what a later resume needs.
  ASSERT_EQ(store->Stop(id, {9, 9}, p), 1);
  r = Get(id);
  EXPECT_EQ(r.Status, kStatusStopped);
  EXPECT_EQ(r.BlockInfo, (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(r.Speed, 0u);
  EXPECT_EQ(r.Retries, 0u);
  // The return value is 1 although nothing is announced, so 1 does not prove that a change took
  // place.
  EXPECT_EQ(store->Stop(id, {}, p), 1);  // stopped already: nothing happens
  ASSERT_EQ(store->Fail(id, 3), 1);
  EXPECT_EQ(Get(id).ErrorReason, 3u);
  ASSERT_EQ(store->Queue(id), 1);
  ASSERT_EQ(store->Complete(id, DownloadProgress{800, 0, 9, 0, 0, 0}, "/done/a"), 1);
  // Kind 4 is a status change and kind 5 a progress update. The statuses run queued 3, connecting
  // 6, downloading 7, stopped 1, failed 0, queued 3, completed 2. The second Stop and the two
  // rejected calls have no entry.
  EXPECT_EQ(Notes(), (std::vector<Note>{{4, id, 2, 3},
                                         {4, id, 2, 6},
                                         {4, id, 2, 7},
                                         {5, id, 2, 7},
                                         {4, id, 2, 1},
                                         {4, id, 2, 0},
                                         {4, id, 2, 3},
                                         {4, id, 2, 2}}));
  r = Get(id);
  // The size comes from the 800 received bytes in the progress handed to Complete.
  EXPECT_EQ(r.Size, 800u);
  EXPECT_EQ(r.FileName, "/done/a");
  // Stop had stored the map {9, 9}; completion drops it, as there is nothing left to resume.
  EXPECT_TRUE(r.BlockInfo.empty());
  EXPECT_TRUE(r.CompleteDate.IsSet());
  // Queueing a completed download starts it over.
  ASSERT_EQ(store->Queue(id), 1);
  r = Get(id);
  EXPECT_EQ(r.TotalBytesReceived, 0u);
  EXPECT_FALSE(r.CompleteDate.IsSet());
  EXPECT_TRUE(r.StartDate.IsSet());
}

// The first answer's facts arrive in one change and one announcement, and
// are on the disk.
TEST_F(StoreOpsTest, AnswerOfTheFirstConnectionIsOneChange) {
  // Both downloads start out alike, so the differences checked at the end come from their answers.
  const uint32_t resumable = AddOk(Rec("http://h.test/a", kStatusManual, 2));
  const uint32_t stream = AddOk(Rec("http://h.test/b", kStatusManual, 2));
  for (uint32_t id : {resumable, stream}) {
    ASSERT_EQ(store->Queue(id), 1);
    ASSERT_EQ(store->MarkConnecting(id), 1);
  }
  Notes();
  CDownloadListStore::Answer a;
  a.serverSupportResume = 1;
  a.canBeResumed = 1;
  // This is 20 GiB, and its low 32 bits are all zero, so a size cut to 32 bits anywhere on the way
  // to disk would come back as 0.
  a.size = uint64_t{5} << 32;
  ASSERT_EQ(store->MarkAnswered(resumable, a), 1);
  // The resume fields are left at their defaults, which must end up in the record as no resume
  // support.
  CDownloadListStore::Answer s;
  s.isStreaming = 1;
  s.expectedMinutes = 30;
  ASSERT_EQ(store->MarkAnswered(stream, s), 1);
  // MarkAnswered also moves the download from connecting to downloading, so no separate
  // MarkReceiving, with a second announcement, is needed.
  EXPECT_EQ(Notes(), (std::vector<Note>{{4, resumable, 2, kStatusDownloading}, {4, stream, 2, kStatusDownloading}}));
  Restart();
  DownloadRecord r = Get(resumable);
  EXPECT_EQ(r.ServerSupportResume, 1u);
  EXPECT_EQ(r.Size, uint64_t{5} << 32);
  r = Get(stream);
  EXPECT_EQ(r.ServerSupportResume, 0u);
  EXPECT_EQ(r.SplitDownloadNum, 1u);  // no ranges: one connection
  EXPECT_EQ(r.CanbeResumed, 0u);
  EXPECT_EQ(r.IsStreaming, 1u);
  EXPECT_EQ(r.ExpectedRecordingMinutes, 30u);
}

// Where Stop leads depends on the record. A download that began as scheduled returns to scheduled,
// and one that cannot be resumed counts as completed with what has arrived so far.
TEST_F(StoreOpsTest, StopDependsOnResumeAndStartStatus) {
  DownloadRecord scheduled = Rec("http://h.test/s", kStatusScheduled);
  const uint32_t s = AddOk(scheduled);
  DownloadRecord once = Rec("http://h.test/n", kStatusQueued);
  once.CanbeResumed = 0;
  const uint32_t n = AddOk(once);
  const DownloadProgress p{4321, 10, 5, 0, 0, 0};

  ASSERT_EQ(store->Queue(s), 1);
  ASSERT_EQ(store->Stop(s, {}, p), 1);
  EXPECT_EQ(Get(s).Status, kStatusScheduled);  // back to waiting for the schedule

  // This record was added as queued, so it can go to connecting without a call to Queue.
  ASSERT_EQ(store->MarkConnecting(n), 1);
  ASSERT_EQ(store->MarkReceiving(n), 1);
  ASSERT_EQ(store->Stop(n, {1}, p), 1);
  DownloadRecord r = Get(n);
  EXPECT_EQ(r.Status, kStatusCompleted);
  // The received count of p becomes the final size, since the rest will not be fetched.
  EXPECT_EQ(r.Size, 4321u);
  EXPECT_TRUE(r.CompleteDate.IsSet());
  // A later fresh fetch does not inherit the old block map.
  DownloadRecord again = r;
  // The copy still carries the finished record's size of 4321. Redownload must reset it instead of
  // storing it as passed, and must make the download resumable again.
  again.Status = kStatusQueued;
  ASSERT_EQ(store->Redownload(n, again, false), 1);
  r = Get(n);
  EXPECT_EQ(r.Status, kStatusQueued);
  EXPECT_TRUE(r.BlockInfo.empty());
  EXPECT_EQ(r.Size, 0u);
  EXPECT_EQ(r.CanbeResumed, 1u);
  EXPECT_EQ(store->Redownload(n, again, false), 0);  // only completed ones
}

TEST_F(StoreOpsTest, CompleteWritesItsDiagnosticForUnexpectedStates) {
  std::vector<std::string> lines;
  // The sink keeps a reference to the local vector, so it has to be replaced before this test
  // returns.
  platform::SetDiagSink([&](std::string_view l) { lines.emplace_back(l); });
  const uint32_t id = AddOk(Rec("http://h.test/a", kStatusManual));
  ASSERT_EQ(store->Complete(id, {}, "/x"), 1);
  platform::SetDiagSink({});
  // The number 4 is the manual status. Completing from there is reported but still carried out, as
  // the return value of 1 shows.
  EXPECT_EQ(lines, std::vector<std::string>{"currentstatus = 4\r\n"});
}

// Each setter must announce a change of kind 3 and store it so that it survives a restart.
TEST_F(StoreOpsTest, ChangesAreSavedAndAnnounced) {
  const uint32_t id = AddOk(Rec("http://h.test/a"));
  Notes();
  uint32_t old = 0;
  ASSERT_EQ(store->SetPriority(id, 1, old), 1);
  EXPECT_EQ(old, 5u);
  ASSERT_EQ(store->SetConnections(id, 0), 1);
  ASSERT_EQ(store->SetComment(id, std::string(20000, 'x')), 1);  // several blocks
  ASSERT_EQ(store->SetCredentials(id, "u", "p"), 1);
  ASSERT_EQ(store->SetStreamInfo(id, 0, 1, 45), 1);
  ASSERT_EQ(store->SetSizeInfo(id, 999, 1), 1);
  // Returns the download's status instead of 1 for success. Since 0 is itself a status, failed, an
  // unknown id has to be reported as -1, as the end of this test checks.
  EXPECT_EQ(store->SetServerSupportResume(id, 0), kStatusManual);
  ASSERT_EQ(store->MoveToCategory(id, 4), 1);
  EXPECT_EQ(store->MoveToCategory(id, 42), 0);
  ASSERT_EQ(store->SetFileNames(id, "/new/name", true, "/new/name.zv#"), 1);
  ASSERT_EQ(store->SetFileNames(id, "/new/name", true, "/other.zv#"), 1);  // temp only: silent
  std::vector<Note> notes = Notes();
  // Eleven calls were made. The move to the missing category 42 and the change of the temporary
  // name alone are silent, which leaves nine, with the successful move at index 7.
  ASSERT_EQ(notes.size(), 9u);
  for (const Note& n : notes) EXPECT_EQ(n.kind, 3);
  EXPECT_EQ(notes[7].category, 4u);  // the move announces the new category
  EXPECT_EQ(store->IdsOfCategory(4), std::vector<uint32_t>{id});

  Restart();
  const DownloadRecord r = Get(id);
  EXPECT_EQ(r.Priority, 1u);
  EXPECT_EQ(r.SplitDownloadNum, 1u);
  EXPECT_EQ(r.Comment.size(), 20000u);
  EXPECT_EQ(r.Passwd, "p");
  EXPECT_EQ(r.CanbeResumed, 0u);
  EXPECT_EQ(r.ExpectedRecordingMinutes, 45u);
  EXPECT_EQ(r.Size, 999u);
  EXPECT_EQ(r.ServerSupportResume, 0u);
  EXPECT_EQ(r.CatID, 4u);
  EXPECT_EQ(r.FileName, "/new/name");
  EXPECT_EQ(r.TempFileName, "/other.zv#");

  // Starting over forgets the size of 999 and the temporary file name stored above.
  ASSERT_EQ(store->ResetForRestart(id), 1);
  const DownloadRecord z = Get(id);
  EXPECT_EQ(z.Size, 0u);
  EXPECT_TRUE(z.TempFileName.empty());

  // Unknown ids: failure and silence.
  Notes();
  EXPECT_EQ(store->SetComment(777, "x"), 0);
  EXPECT_EQ(store->Delete(777), 0);
  EXPECT_EQ(store->SetServerSupportResume(777, 1), -1);
  EXPECT_TRUE(Notes().empty());
}

TEST_F(StoreOpsTest, DeleteAndRemoveCompleted) {
  const uint32_t a = AddOk(Rec("http://h.test/a", kStatusManual, 3));
  const uint32_t b = AddOk(Rec("http://h.test/b"));
  const uint32_t c = AddOk(Rec("http://h.test/c"));
  ASSERT_EQ(store->Complete(b, {}, "/b"), 1);
  ASSERT_EQ(store->Complete(c, {}, "/c"), 1);
  Notes();
  ASSERT_EQ(store->Delete(a), 1);
  // The announcement carries the category and status the download had, which can no longer be
  // looked up by its id.
  EXPECT_EQ(Notes(), (std::vector<Note>{{2, a, 3, kStatusManual}}));
  // Unlike Delete, this removes both completed downloads without an announcement for either.
  ASSERT_EQ(store->RemoveCompleted(), 1);
  EXPECT_TRUE(Notes().empty());
  EXPECT_EQ(store->Count(), 0u);
  Restart();
  EXPECT_EQ(store->Count(), 0u);
  // The URL may be added again and gets a new id.
  EXPECT_EQ(AddOk(Rec("http://h.test/a")), 4u);
}

// Deleting a category keeps its downloads and moves them to category 0. Sub-categories survive
// with their own downloads and are attached one level higher.
TEST_F(StoreOpsTest, DeletingACategoryFreesItsDownloads) {
  uint32_t cat = 0, sub = 0;
  ASSERT_EQ(store->AddCategory(1, cat, "Mine", "/m", 1, ""), 1);
  ASSERT_EQ(store->AddCategory(cat, sub, "Sub", "/m/s", 1, ""), 1);
  const uint32_t a = AddOk(Rec("http://h.test/a", kStatusManual, cat));
  const uint32_t b = AddOk(Rec("http://h.test/b", kStatusManual, cat));
  const uint32_t c = AddOk(Rec("http://h.test/c", kStatusManual, sub));
  Notes();
  ASSERT_EQ(store->DeleteCategory(cat), 1);
  // A single note of kind 6 stands for both freed downloads, with id 0 and status -1 because it
  // concerns no particular one.
  EXPECT_EQ(Notes(), (std::vector<Note>{{6, 0, cat, -1}}));
  EXPECT_EQ(Get(a).CatID, 0u);
  EXPECT_EQ(Get(b).CatID, 0u);
  EXPECT_EQ(Get(c).CatID, sub);
  CategoryRecord s;
  ASSERT_EQ(store->GetCategory(sub, s), 1);
  // The sub-category moved up to the deleted one's parent.
  EXPECT_EQ(s.ParentID, 1u);
  EXPECT_EQ(store->IdsOfCategory(0), (std::vector<uint32_t>{a, b}));
  EXPECT_EQ(store->DeleteCategory(cat), 0);
  uint32_t empty = 0;
  ASSERT_EQ(store->AddCategory(1, empty, "Empty", "/e", 1, ""), 1);
  ASSERT_EQ(store->DeleteCategory(empty), 1);
  // Covers three calls since the last drain: the failed second deletion, the adding of a category
  // and the deletion of one without downloads. None of them announces anything.
  EXPECT_TRUE(Notes().empty());
  Restart();
  EXPECT_EQ(Get(a).CatID, 0u);
  EXPECT_EQ(store->GetCategory(cat, s), 0);
  ASSERT_EQ(store->GetCategory(sub, s), 1);
  EXPECT_EQ(s.ParentID, 1u);
  EXPECT_EQ(Get(c).CatID, sub);
}

TEST_F(StoreOpsTest, QueriesGroupByStatus) {
  // ids 1..7 with statuses chosen to interleave
  const int32_t statuses[] = {kStatusManual, kStatusQueued, kStatusScheduled, kStatusQueued,
                              kStatusManual, kStatusScheduled, kStatusManual};
  std::vector<uint32_t> ids;
  // The size of ids is read before the push, so the addresses end in 0 to 6 and none is refused as
  // a duplicate.
  for (int32_t s : statuses) ids.push_back(AddOk(Rec("http://h.test/" + std::to_string(ids.size()), s)));
  ASSERT_EQ(store->MarkConnecting(ids[1]), 1);  // 2: connecting
  ASSERT_EQ(store->MarkConnecting(ids[3]), 1);
  ASSERT_EQ(store->MarkReceiving(ids[3]), 1);  // 4: downloading
  ASSERT_EQ(store->Fail(ids[4], 1), 1);        // 5: failed
  ASSERT_EQ(store->Complete(ids[6], {}, "/x"), 1);  // 7: completed

  EXPECT_EQ(store->AllIds(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  // The order goes by status group before id: download 4 is downloading and comes ahead of 2,
  // which is still connecting.
  EXPECT_EQ(store->IdsActive(), (std::vector<uint32_t>{4, 2}));
  EXPECT_EQ(store->IdsWaiting(), (std::vector<uint32_t>{3, 6}));
  // failed, stopped, queued, manual, scheduled, connecting, downloading
  EXPECT_EQ(store->IdsNotCompleted(), (std::vector<uint32_t>{5, 1, 3, 6, 2, 4}));
  EXPECT_EQ(store->IdsWithStatus(kStatusManual), (std::vector<uint32_t>{1}));
  EXPECT_EQ(store->IdsCompletedWithin(1), (std::vector<uint32_t>{7}));
  EXPECT_EQ(store->IdsCompletedWithin(0), (std::vector<uint32_t>{7}));

  // The flag is raised before the calls. AllIds gave seven ids a moment ago, so an aborted query
  // gives an empty result and not a partial one.
  AbortFlag abort{1};
  EXPECT_TRUE(store->AllIds(&abort).empty());
  EXPECT_TRUE(store->IdsNotCompleted(&abort).empty());
  EXPECT_TRUE(store->IdsOfCategory(0, &abort).empty());
}

// The argument of IdsCompletedWithin selects a period and is not a number of days: 1 takes in the
// age of 0.5 days, 2 also 3 days, 3 also 20 days, and 0 sets no limit.
TEST_F(StoreOpsTest, CompletedWithinAPeriod) {
  const time_t now = time(nullptr);
  const double ages[] = {0.5, 3, 20, 100};  // days
  std::map<uint32_t, double> byId;
  for (double a : ages) {
    const uint32_t id = AddOk(Rec("http://h.test/" + std::to_string(a)));
    byId[id] = a;
  }
  // Complete would stamp the present time, so the ages are written straight into the stored
  // records. An age of 0.5 days, for example, becomes 43200 seconds before now.
  EditStored([&](uint32_t id, NameValueList& l) {
    l.SetNumber("Status", kStatusCompleted);
    const std::vector<uint8_t> d = SystemTime::FromTime(now - static_cast<time_t>(byId[id] * 86400)).Encode();
    l.Set("CompleteDate", d.data(), 16);
  });
  // Has to be set before Start, because completed downloads past the keeping time are purged and
  // the one aged 100 days is needed below.
  options.daysToKeep = 999;
  Start();
  EXPECT_EQ(store->IdsCompletedWithin(1), (std::vector<uint32_t>{1}));
  EXPECT_EQ(store->IdsCompletedWithin(2), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(store->IdsCompletedWithin(3), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(store->IdsCompletedWithin(0).size(), 4u);
}

TEST_F(StoreOpsTest, SortKeys) {
  DownloadRecord a = Rec("http://h.test/a");
  a.Size = 1000;
  a.TotalBytesReceived = 250;
  const uint32_t ia = AddOk(a);
  DownloadRecord b = Rec("http://h.test/b");
  b.Size = 1000;
  b.TotalBytesReceived = 1000;
  const uint32_t ib = AddOk(b);
  const uint32_t ic = AddOk(Rec("http://h.test/c"));
  ASSERT_EQ(store->Complete(ic, DownloadProgress{10, 0, 0, 0, 0, 0}, "/c"), 1);

  // Each result pairs an id with its key. Here a is a quarter received and b fully received but
  // not completed, while c is completed with only 10 bytes and must still sort last.
  const auto progress = store->NumberSortKeys({ia, ib, ic, 999}, 1);
  ASSERT_EQ(progress.size(), 3u);  // unknown ids are left out
  EXPECT_LT(progress[0].second, progress[1].second);
  EXPECT_LT(progress[1].second, progress[2].second);  // finished after every unfinished one
  EXPECT_EQ(store->NumberSortKeys({ia}, 3)[0].second, 1000u);
  EXPECT_EQ(store->NumberSortKeys({ia}, 6)[0].second, 5u);
  EXPECT_EQ(store->NumberSortKeys({ia}, 10)[0].second, 0u);

  const auto urls = store->TextSortKeys({ib}, 11);
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0].second, "http://h.test/b");
  EXPECT_EQ(store->TextSortKeys({ib}, 0)[0].second, "/home/user/Downloads/b");
  const std::string created = store->TextSortKeys({ia}, 7)[0].second;
  // Nineteen characters with a slash at index 4 and a colon at index 13 fit a date and time
  // written from year down to second, where text order is also time order.
  ASSERT_EQ(created.size(), 19u);
  EXPECT_EQ(created[4], '/');
  EXPECT_EQ(created[13], ':');
}

// The observer reads the store from inside its own notification. This would hang if the store
// announced while holding a non-recursive lock that GetDownload also takes, and the comment read
// must already be the new one.
TEST_F(StoreOpsTest, ObserversMayCallBackIntoTheStore) {
  struct Reader : CZVObserver {
    CDownloadListStore* s = nullptr;
    std::string seenComment;
    int Update(CZVObservable*, void* arg) override {
      DownloadRecord r;
      if (s->GetDownload(static_cast<ListNotification*>(arg)->downloadId, r)) seenComment = r.Comment;
      return 1;
    }
  } reader;
  reader.s = store.get();
  store->Attach(&reader);
  const uint32_t id = AddOk(Rec("http://h.test/a"));
  ASSERT_EQ(store->SetComment(id, "hello"), 1);
  // The reader lives on this function's stack, so it must be detached before it goes out of scope.
  store->Detach(&reader);
  EXPECT_EQ(reader.seenComment, "hello");
}

// After Close the calls fail with their ordinary failure values, and queries come back empty even
// though a download had been added.
TEST_F(StoreOpsTest, NothingWorksAfterClose) {
  const uint32_t id = AddOk(Rec("http://h.test/a"));
  store->Close();
  uint32_t out = 0;
  EXPECT_EQ(store->Add(Rec("http://h.test/b"), out), 2);
  EXPECT_EQ(store->SetComment(id, "x"), 0);
  DownloadRecord r;
  EXPECT_EQ(store->GetDownload(id, r), 0);
  EXPECT_EQ(store->Count(), 0u);
  EXPECT_TRUE(store->AllIds().empty());
}

}  // namespace

namespace {

// Writers, readers and an observer that reads back, all at once; afterwards
// the file holds each download's last change.
TEST_F(StoreOpsTest, ConcurrentChangesQueriesAndObservers) {
  struct ReadBack : CZVObserver {
    CDownloadListStore* s = nullptr;
    // Atomic because the threads started below change the store at the same time and their
    // announcements may overlap.
    std::atomic<int> reads{0};
    int Update(CZVObservable*, void* arg) override {
      DownloadRecord r;
      if (s->GetDownload(static_cast<ListNotification*>(arg)->downloadId, r)) ++reads;
      return 1;
    }
  } readBack;
  readBack.s = store.get();
  store->Attach(&readBack);
  std::vector<uint32_t> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(AddOk(Rec("http://h.test/c" + std::to_string(i), kStatusQueued)));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Writer 0 takes the even indexes and writer 1 the odd ones, so each download has a single
  // writer and its last comment is certain to be c199. The lambda copies w, as the loop variable
  // changes while the threads run.
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (int n = 0; n < 200; ++n)
        for (size_t k = w; k < ids.size(); k += 2) {
          store->SetComment(ids[k], "c" + std::to_string(n));
          store->UpdateProgress(ids[k], DownloadProgress{static_cast<uint32_t>(n), 1, 1, 1, 0, 0});
        }
    });
  // Adds and deletes short-lived downloads so that ids found by the readers can vanish before they
  // are looked up.
  threads.emplace_back([&] {
    for (int n = 0; n < 100; ++n) {
      uint32_t id = 0;
      store->Add(Rec("http://h.test/tmp" + std::to_string(n)), id);
      store->Delete(id);
    }
  });
  std::atomic<long> bad{0};
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&] {
      while (!stop) {
        for (uint32_t id : store->IdsWithStatus(kStatusQueued)) {
          DownloadRecord rec;
          // A download deleted since the query is no error. What counts as bad is one that is
          // found with a status other than the one asked for.
          if (store->GetDownload(id, rec) && rec.Status != kStatusQueued) ++bad;
        }
        store->NumberSortKeys(store->AllIds(), 4);
      }
    });
  // Flushes meanwhile: each waits for the changes before it, all written.
  threads.emplace_back([&] {
    while (!stop)
      if (store->Flush() != 1) ++bad;
  });
  // The first three threads, two writers and the adder, end by themselves. The readers and the
  // flusher loop until stop is set, so joining one of them earlier would wait forever. The order
  // in which the threads were created therefore matters.
  for (size_t t = 0; t < 3; ++t) threads[t].join();
  stop = true;
  for (size_t t = 3; t < threads.size(); ++t) threads[t].join();
  store->Detach(&readBack);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(readBack.reads.load(), 0);
  // Every temporary download was deleted again by its own thread, which leaves the eight from the
  // start.
  EXPECT_EQ(store->Count(), ids.size());
  Restart();
  for (uint32_t id : ids) EXPECT_EQ(Get(id).Comment, "c199");
}

}  // namespace
