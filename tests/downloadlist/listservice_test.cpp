// The list service over a real download list store: loading views on their
// threads, following the store's announcements through the posted messages,
// sorting, and the texts of the cells.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "downloadlist/ListService.h"
#include "foundation/StringTable.h"
#include "foundation/ThreadLib.h"
#include "platform/Diag.h"
#include "platform/MessagePost.h"
#include "tests/downloadlist/StoreFixture.h"

namespace {

// A message as the sink received it, without its third argument, which these tests do not use.
struct Posted {
  uint32_t msg;
  uintptr_t wparam;
};

// Stands in for the main window: queues what the services post.
class FakeWindow {
 public:
  // The sink runs on whichever thread posts, load threads included, so the queue is guarded by the
  // mutex and a waiting AwaitCount is woken.
  FakeWindow() {
    platform::SetUiPostSink([this](uint32_t msg, uintptr_t w, intptr_t) {
      std::lock_guard<std::mutex> g(m_);
      queue_.push_back({msg, w});
      cv_.notify_all();
    });
  }
  // The sink is removed first, so nothing more is queued. The notifications left over are then
  // taken back and freed, because a posted one belongs to whoever takes it.
  ~FakeWindow() {
    platform::SetUiPostSink({});
    for (const Posted& p : queue_)
      if (p.msg == kMsgListNotification) TakePostedNotification(p.wparam);
  }
  // Waits for a row count; the counts before it are dropped, notifications kept.
  bool AwaitCount(uint32_t count) {
    // The queue is searched again at each wake-up, for up to 60 seconds, and false means the count
    // never came. A matching count that was already queued satisfies the wait at once, so a test
    // that wants a new one calls TakeCounts first.
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(60), [&] {
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->msg == kMsgListCount && it->wparam == count) {
          std::erase_if(queue_, [&](const Posted& p) { return p.msg == kMsgListCount && &p <= &*it; });
          return true;
        }
      }
      return false;
    });
  }
  // Removes the counts and leaves the notifications for Pump. The result is in posting order, and
  // empty when no count was posted.
  std::vector<uint32_t> TakeCounts() {
    std::lock_guard<std::mutex> g(m_);
    std::vector<uint32_t> out;
    for (const Posted& p : queue_)
      if (p.msg == kMsgListCount) out.push_back(static_cast<uint32_t>(p.wparam));
    std::erase_if(queue_, [](const Posted& p) { return p.msg == kMsgListCount; });
    return out;
  }
  // Hands every queued notification to the service, as the view does.
  uint32_t Pump(CListService& service) {
    // The notifications are moved out under the lock and handled after it is released. The sink
    // takes the same mutex, so a post made from inside HandleNotification would otherwise
    // deadlock. Whatever arrives meanwhile waits for the next Pump.
    std::deque<Posted> notes;
    {
      std::lock_guard<std::mutex> g(m_);
      for (const Posted& p : queue_)
        if (p.msg == kMsgListNotification) notes.push_back(p);
      std::erase_if(queue_, [](const Posted& p) { return p.msg == kMsgListNotification; });
    }
    uint32_t handled = 0;
    for (const Posted& p : notes) {
      // Taking the notification passes its ownership here, and it is freed at the end of the
      // round. The count must match the service even when the announcement changed nothing, since
      // it starts at 0 and the handler has to fill it in.
      std::unique_ptr<ListNotification> n = TakePostedNotification(p.wparam);
      uint32_t count = 0;
      service.HandleNotification(*n, count);
      EXPECT_EQ(count, service.Count());
      ++handled;
    }
    return handled;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Posted> queue_;
};

// Collects the diagnostic lines while it lives. Each line is copied, since the view passed to the
// sink need not outlive the call.
class DiagLines {
 public:
  DiagLines() {
    platform::SetDiagSink([this](std::string_view l) {
      std::lock_guard<std::mutex> g(m_);
      lines_.emplace_back(l);
    });
  }
  ~DiagLines() { platform::SetDiagSink({}); }
  std::vector<std::string> Take() {
    // Empties the collection as it returns it, so a table test can call this just before a case
    // and then see the lines of that case alone.
    std::lock_guard<std::mutex> g(m_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

class ListServiceTest : public StoreTest {
 protected:
  // The service is built on a reference to the store, so the store has to be open first. TearDown
  // goes the other way: the service is stopped and destroyed before the store, and ThreadLib is
  // shut down last.
  void SetUp() override {
    ASSERT_NE(ThreadLib::Initialize(), 0u);
    StoreTest::SetUp();
    // Each string id is shown as its number in brackets, so a test can tell which string was
    // chosen: id 156 reads "[156]", whatever the language.
    SetStringProvider([](uint32_t id) -> std::optional<std::string> { return "[" + std::to_string(id) + "]"; });
    service = std::make_unique<CListService>(*store);
    service->Init();
    ASSERT_EQ(service->Start(), 1);
  }
  void TearDown() override {
    service->Stop();
    service.reset();
    SetStringProvider({});
    StoreTest::TearDown();
    ThreadLib::Shutdown();
  }
  // Chooses a view and waits until its load is shown.
  void Show(int32_t kind, int32_t selection, uint32_t expected) {
    // Waiting for the count is not enough when 0 rows are expected, because a 0 may also be posted
    // when the old list is dropped. Waiting for the loads to end as well makes sure that the rows
    // are final.
    service->SetView(kind, selection, true);
    ASSERT_TRUE(window.AwaitCount(expected)) << kind << "/" << selection;
    AwaitLoadsEnded();
  }
  void AwaitLoadsEnded() {
    // 6000 rounds of 10 ms give the loads up to 60 seconds. The assertion after the loop reports
    // those that are still running.
    for (int i = 0; i < 6000 && service->RunningLoads() != 0; ++i) 
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(service->RunningLoads(), 0u);
  }
  // The ids in display order, read through IdAt as a view would do it.
  std::vector<uint32_t> Rows() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < service->Count(); ++i) out.push_back(service->IdAt(i));
    return out;
  }
  uint32_t AddWith(const std::string& url, int32_t status, uint32_t category = 0) {
    return AddOk(Rec(url, status, category));
  }

  FakeWindow window;
  std::unique_ptr<CListService> service;
};

TEST_F(ListServiceTest, SameViewTwiceWithoutForcePostsTheCountAndDoesNotReload) {
  AddWith("http://h.test/a", kStatusQueued);
  AddWith("http://h.test/b", kStatusQueued);
  AddWith("http://h.test/c", kStatusManual);
  Show(kViewStatus, kSelQueued, 2);
  // Drops the counts left from loading, so the next TakeCounts shows only what the unforced call
  // posts.
  window.TakeCounts();

  service->SetView(kViewStatus, kSelQueued, false);
  EXPECT_EQ(service->RunningLoads(), 0u);
  EXPECT_EQ(window.TakeCounts(), (std::vector<uint32_t>{2}));  // no 0: the list was never dropped

  // The same choice with force set must load again, so the count arrives from a load thread and
  // has to be waited for.
  service->SetView(kViewStatus, kSelQueued, true);
  ASSERT_TRUE(window.AwaitCount(2));
  AwaitLoadsEnded();
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(ListServiceTest, FirstChoiceAlwaysLoads) {
  AddWith("http://h.test/a", kStatusQueued);
  service->SetView(kViewStatus, kSelAll, false);  // status view, selection 0, but nothing chosen yet
  ASSERT_TRUE(window.AwaitCount(1));
  AwaitLoadsEnded();
  EXPECT_EQ(service->Count(), 1u);
}

TEST_F(ListServiceTest, QuickSecondViewWinsOverTheFirst) {
  // The many rows make it likely that the first load is still running when the second view is
  // chosen. The outcome must not depend on that: whichever load ends first, only the one failed
  // download may be listed.
  for (int i = 0; i < 3000; ++i) AddWith("http://h.test/f" + std::to_string(i), kStatusManual);
  const uint32_t failed = AddWith("http://h.test/x", kStatusQueued);
  store->Fail(failed, 2);
  service->SetView(kViewStatus, kSelAll, true);
  service->SetView(kViewStatus, kSelFailed, false);
  ASSERT_TRUE(window.AwaitCount(1));
  AwaitLoadsEnded();
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{failed}));
  EXPECT_EQ(service->Selection(), kSelFailed);
}

TEST_F(ListServiceTest, QueuedViewLosesAnActiveDownloadAndRegainsItAtTheEnd) {
  const uint32_t a = AddWith("http://h.test/a", kStatusQueued);
  const uint32_t b = AddWith("http://h.test/b", kStatusQueued);
  const uint32_t c = AddWith("http://h.test/c", kStatusQueued);
  Show(kViewStatus, kSelQueued, 3);
  // The order is taken from the load and not assumed, so the test checks only how the
  // announcements change it.
  const std::vector<uint32_t> before = Rows();
  ASSERT_EQ(before.size(), 3u);
  // The announcements of the adds arrive after the load: no row twice.
  EXPECT_EQ(window.Pump(*service), 3u);
  EXPECT_EQ(Rows(), before);

  ASSERT_EQ(store->MarkConnecting(b), 1);
  // Connecting is one announcement, and it takes b out of the queued view while the other rows
  // keep their order.
  EXPECT_EQ(window.Pump(*service), 1u);
  std::vector<uint32_t> without = before;
  std::erase(without, b);
  EXPECT_EQ(Rows(), without);

  // Two announcements follow. The stop changes nothing, as b is no longer listed; queueing appends
  // it, so b comes back as the last row and not in its old place.
  ASSERT_EQ(store->Stop(b, {}, DownloadProgress{}), 1);  // stopped: still not queued
  ASSERT_EQ(store->Queue(b), 1);
  EXPECT_EQ(window.Pump(*service), 2u);
  without.push_back(b);
  EXPECT_EQ(Rows(), without);
  EXPECT_EQ(Rows().back(), b);
  EXPECT_NE(std::find(without.begin(), without.end(), a), without.end());
  EXPECT_NE(std::find(without.begin(), without.end(), c), without.end());
}

TEST_F(ListServiceTest, StoppedDownloadShowsNoSpeed) {
  const uint32_t id = AddWith("http://h.test/dir/file.bin", kStatusQueued);
  Show(kViewStatus, kSelAll, 1);
  ASSERT_EQ(store->MarkConnecting(id), 1);
  // The second value is the speed, 2048 bytes, shown as "2.00 KB/sec". The last two are the
  // retries made and their limit, shown as "1/5".
  ASSERT_EQ(store->UpdateProgress(id, DownloadProgress{0, 2048, 3, 10, 1, 5}), 1);
  EXPECT_EQ(service->CellText(0, kColSpeed), "2.00 KB/sec");
  EXPECT_EQ(service->CellText(0, kColRetries), "1/5");
  // The stop passes an empty progress, yet the stored speed remains. The blank speed cell must
  // therefore come from the status and not from a speed of 0.
  ASSERT_EQ(store->Stop(id, {}, DownloadProgress{}), 1);
  ASSERT_EQ(Get(id).Speed, 2048u);  // the record keeps the last speed
  EXPECT_EQ(service->CellText(0, kColSpeed), "");
  EXPECT_EQ(service->CellText(0, kColStatus), "[156]");
  EXPECT_EQ(service->CellText(0, kColFileName), "file.bin");
  EXPECT_EQ(service->CellText(1, kColFileName), "");  // out of range
  EXPECT_EQ(service->UrlAt(0), "http://h.test/dir/file.bin");

  DownloadDetails d;
  uint32_t got = 0;
  ASSERT_EQ(service->DetailsAt(0, d, got), 1);
  EXPECT_EQ(got, id);
  EXPECT_EQ(d.url, "http://h.test/dir/file.bin");
  // A row past the end returns 0, where a valid row returns 1.
  EXPECT_EQ(service->DetailsAt(5, d, got), 0);
}

TEST_F(ListServiceTest, SortingTwiceReversesTheOrder) {
  // Added in the order b, A, c, so the expected order by name cannot come from the order of
  // adding.
  const uint32_t b = AddWith("http://h.test/b", kStatusManual);
  const uint32_t a = AddWith("http://h.test/A", kStatusManual);
  const uint32_t c = AddWith("http://h.test/c", kStatusManual);
  Show(kViewStatus, kSelAll, 3);
  store->SetSizeInfo(a, 6000000000u, 0);  // above 2^32: compared as 64-bit
  store->SetSizeInfo(b, 10, 0);
  store->SetSizeInfo(c, 5, 0);

  service->SortByColumn(kColFileName);
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{a, b, c}));  // letter case does not count
  EXPECT_TRUE(service->Ascending());
  service->SortByColumn(kColFileName);
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{c, b, a}));
  EXPECT_FALSE(service->Ascending());

  // A new column starts ascending although the last sort was descending: 5, 10, 6000000000 gives
  // c, b, a.
  service->SortByColumn(kColSize);
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{c, b, a}));
  // 6000000000 divided by 2^30 is 5.588, shown as "5.59 GB". Cut to 32 bits the size would be
  // 1705032704 and read "1.59 GB", so this also checks the width.
  EXPECT_EQ(service->CellText(2, kColSize), "5.59 GB");
  service->SortByColumn(kColSize);
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{a, b, c}));
  EXPECT_FALSE(window.TakeCounts().empty());  // every sort posts the row count
}

TEST_F(ListServiceTest, ProgressSortPutsFinishedAfterUnfinished) {
  const uint32_t done = AddWith("http://h.test/done", kStatusQueued);
  const uint32_t half = AddWith("http://h.test/half", kStatusQueued);
  const uint32_t none = AddWith("http://h.test/none", kStatusQueued);
  // Both downloads get a size and pass through connecting and receiving. The third stays queued
  // without a size, to cover a row whose progress cannot be worked out from one.
  for (uint32_t id : {done, half}) {
    store->SetSizeInfo(id, 1000, 0);
    ASSERT_EQ(store->MarkConnecting(id), 1);
    ASSERT_EQ(store->MarkReceiving(id), 1);
  }
  // 500 of 1000 bytes puts this one between the untouched download and the finished one.
  store->UpdateProgress(half, DownloadProgress{500, 1, 1, 1, 0, 0});
  ASSERT_EQ(store->Complete(done, DownloadProgress{1000, 0, 2, 0, 0, 0}, "/home/user/Downloads/done"), 1);
  Show(kViewStatus, kSelAll, 3);
  service->SortByColumn(kColProgress);
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{none, half, done}));
}

TEST_F(ListServiceTest, CategoryViewFollowsMovesAndAdds) {
  const uint32_t in = AddWith("http://h.test/in", kStatusManual, 3);
  const uint32_t out = AddWith("http://h.test/out", kStatusManual, 4);
  Show(kViewCategory, 3, 1);
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{in}));

  // The move into category 3 appends out, and the later add goes behind it.
  ASSERT_EQ(store->MoveToCategory(out, 3), 1);
  const uint32_t added = AddWith("http://h.test/new", kStatusQueued, 3);
  AddWith("http://h.test/elsewhere", kStatusQueued, 2);
  // This also delivers the adds of in and out, still queued from before the view was loaded. The
  // row of in must not appear twice, and the download of category 2 must stay away.
  window.Pump(*service);
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{in, out, added}));

  // A row leaves the view in two ways here, by moving to another category and by being deleted.
  // Only out remains.
  ASSERT_EQ(store->MoveToCategory(in, 5), 1);
  ASSERT_EQ(store->Delete(added), 1);
  window.Pump(*service);
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{out}));
}

// The handlers on their own: what each announcement does to a status view
// that lists download "1" and not download "2".
struct HandlerCase {
  int32_t selection;
  int32_t kind;
  uint32_t id;
  // The status carried by the announcement; -1 in the rows for deleted and changed, whose outcome
  // does not hang on it.
  int32_t status;
  // The expected return value of HandleNotification. It does not say whether the number of rows
  // changes: a listed row that changes and stays gives 1 with the same count.
  int update;
  bool listedAfter;
  const char* diag;  // the line written, or ""
};

TEST_F(ListServiceTest, StatusViewHandlersTable) {
  // An add whose status is not kStatusManual writes the urlinsert-1 line whether or not the view
  // takes the download. A status that a listed row already fits writes a line in the queued,
  // failed, stopped and added views, but gives 0 and no line in the completed view.
  const HandlerCase cases[] = {
      // added
      {kSelAll, kNotifyAdded, 2, kStatusManual, 1, true, ""},
      {kSelAll, kNotifyAdded, 2, kStatusQueued, 1, true, "CListService::HandleNotification_urlinsert-1\r\n"},
      {kSelAdded, kNotifyAdded, 2, kStatusQueued, 0, false, "CListService::HandleNotification_urlinsert-1\r\n"},
      {kSelAdded, kNotifyAdded, 2, kStatusManual, 1, true, ""},
      {kSelScheduled, kNotifyAdded, 2, kStatusScheduled, 1, true, "CListService::HandleNotification_urlinsert-1\r\n"},
      {kSelCompleted, kNotifyAdded, 2, kStatusQueued, 0, false, "CListService::HandleNotification_urlinsert-1\r\n"},
      // deleted, changed
      {kSelAll, kNotifyDeleted, 1, -1, 1, false, ""},
      {kSelAll, kNotifyDeleted, 2, -1, 0, false, ""},
      {kSelAll, kNotifyChanged, 1, -1, 1, true, ""},
      {kSelAll, kNotifyChanged, 2, -1, 0, false, ""},
      // status changed
      {kSelAll, kNotifyStatus, 2, kStatusStopped, 1, true, "CListService::HandleNotification_statusupdate-2\r\n"},
      {kSelAll, kNotifyStatus, 1, kStatusStopped, 1, true, ""},
      {kSelCompleted, kNotifyStatus, 2, kStatusCompleted, 1, true, ""},
      {kSelCompleted, kNotifyStatus, 1, kStatusCompleted, 0, true, ""},
      {kSelCompleted, kNotifyStatus, 1, kStatusQueued, 1, false, ""},
      {kSelNotCompleted, kNotifyStatus, 1, kStatusCompleted, 1, false, ""},
      {kSelNotCompleted, kNotifyStatus, 2, kStatusFailed, 1, true, ""},
      {kSelActive, kNotifyStatus, 2, kStatusDownloading, 1, true, ""},
      {kSelActive, kNotifyStatus, 1, kStatusStopped, 1, false, ""},
      {kSelQueued, kNotifyStatus, 1, kStatusQueued, 1, true, "CListService::HandleNotification_statusupdate-3\r\n"},
      {kSelFailed, kNotifyStatus, 1, kStatusFailed, 1, true, "CListService::HandleNotification_statusupdate-5\r\n"},
      {kSelStopped, kNotifyStatus, 1, kStatusStopped, 1, true, "CListService::HandleNotification_statusupdate-4\r\n"},
      {kSelAdded, kNotifyStatus, 1, kStatusManual, 1, true, "CListService::HandleNotification_statusupdate-4\r\n"},
      {kSelAdded, kNotifyStatus, 2, kStatusQueued, 0, false, ""},
      {kSelScheduled, kNotifyStatus, 1, kStatusQueued, 1, false, ""},
      {kSelScheduled, kNotifyStatus, 2, kStatusScheduled, 1, true, ""},
  };
  // A status that each view lists, for the download that is listed.
  const std::map<int32_t, int32_t> member = {
      {kSelAll, kStatusManual},        {kSelCompleted, kStatusCompleted}, {kSelNotCompleted, kStatusManual},
      {kSelActive, kStatusDownloading}, {kSelQueued, kStatusQueued},       {kSelFailed, kStatusFailed},
      {kSelStopped, kStatusStopped},    {kSelAdded, kStatusManual},       {kSelScheduled, kStatusScheduled}};
  DiagLines diag;
  int n = 0;
  for (const HandlerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "selection " << c.selection << " kind " << c.kind << " id " << c.id
                                    << " status " << c.status);
    // The store keeps the downloads of the earlier cases, so the number of rows differs from case
    // to case. The checks therefore look for one id and compare counts with the service, not with
    // fixed numbers. The running number keeps the addresses distinct.
    const uint32_t listed = AddWith("http://h.test/" + std::to_string(n++), member.at(c.selection));
    // The store has no record under 999999, yet some cases expect it to be listed afterwards, so
    // the handler must decide by the status in the announcement.
    const uint32_t id = c.id == 1 ? listed : 999999;  // 2: a download the view does not list
    // The forced load rebuilds the list from the store and so undoes what the previous case did to
    // the rows.
    service->SetView(kViewStatus, c.selection, true);
    AwaitLoadsEnded();
    ASSERT_GE(service->IndexOf(listed), 0);
    window.TakeCounts();
    diag.Take();
    uint32_t count = 0;
    // The count before the call is also the index that an appended row must get, which is checked
    // below.
    const uint32_t before = service->Count();
    // The handler is called directly, past the message queue. The announcements that AddWith
    // caused stay queued and are freed with the window.
    EXPECT_EQ(service->HandleNotification(ListNotification{c.kind, id, 0, c.status, {}}, count), c.update);
    EXPECT_EQ(service->IndexOf(id) >= 0, c.listedAfter);
    EXPECT_EQ(count, service->Count());
    if (c.listedAfter && c.id == 2) {
      EXPECT_EQ(service->IdAt(before), id);  // appended at the end
    }
    // Exactly one line or none is accepted, so a second or unexpected line fails the case.
    const auto lines = diag.Take();
    if (c.diag[0] == '\0')
      EXPECT_TRUE(lines.empty()) << lines.front();
    else
      EXPECT_EQ(lines, std::vector<std::string>{c.diag});
  }
}

TEST_F(ListServiceTest, CategoryViewHandlersTable) {
  struct Case {
    int32_t kind;
    bool listed;  // the announced download is a row of the view
    // The category carried by the announcement, which may differ from the one the store holds for
    // the download.
    uint32_t category;
    int update;
    bool listedAfter;
    const char* diag;
  };
  // The view shows category 3, and the announced category decides. A deletion announced for
  // category 4 leaves the listed row alone, while a change announced for category 4 removes it,
  // which is how a download that moved away disappears. A change for category 3 adds a download
  // that was not listed.
  const Case cases[] = {
      {kNotifyAdded, false, 3, 1, true, ""},
      {kNotifyAdded, false, 4, 0, false, ""},
      {kNotifyDeleted, true, 3, 1, false, ""},
      {kNotifyDeleted, false, 3, 0, false, "CListService::HandleNotification_urldelete-1\r\n"},
      {kNotifyDeleted, true, 4, 0, true, ""},
      {kNotifyChanged, false, 3, 1, true, ""},
      {kNotifyChanged, true, 3, 1, true, ""},
      {kNotifyChanged, true, 4, 1, false, ""},
      {kNotifyStatus, true, 3, 1, true, ""},
      {kNotifyStatus, false, 3, 0, false, "CListService::HandleNotification_statusupdate-1\r\n"},
      {kNotifyStatus, false, 4, 0, false, ""},
  };
  const uint32_t row = AddWith("http://h.test/row", kStatusManual, 3);
  Show(kViewCategory, 3, 1);
  DiagLines diag;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " listed " << c.listed << " category " << c.category);
    // Reloading brings the list back to the single stored row, since the cases change only the
    // rows of the view and never the store.
    service->SetView(kViewCategory, 3, true);
    AwaitLoadsEnded();
    ASSERT_EQ(Rows(), (std::vector<uint32_t>{row}));
    diag.Take();
    const uint32_t id = c.listed ? row : 999999;
    uint32_t count = 0;
    // The status is the same in every case, so the differences in outcome come from the kind, the
    // category and whether the row is listed.
    EXPECT_EQ(service->HandleNotification(ListNotification{c.kind, id, c.category, kStatusQueued, {}}, count),
              c.update);
    EXPECT_EQ(service->IndexOf(id) >= 0, c.listedAfter);
    const auto lines = diag.Take();
    if (c.diag[0] == '\0')
      EXPECT_TRUE(lines.empty()) << lines.front();
    else
      EXPECT_EQ(lines, std::vector<std::string>{c.diag});
  }
}

TEST_F(ListServiceTest, CompletionPeriodViewOnlyGainsCompletedDownloads) {
  const uint32_t id = AddWith("http://h.test/a", kStatusQueued);
  Show(kViewCompleted, 2, 0);
  uint32_t count = 0;
  // The announcements are made up by hand while the stored record stays queued, so the handler has
  // to go by what they carry. Neither a stop nor a queued add may bring the download into the
  // view.
  EXPECT_EQ(service->HandleNotification(ListNotification{kNotifyStatus, id, 0, kStatusStopped, {}}, count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(service->HandleNotification(ListNotification{kNotifyAdded, id, 0, kStatusQueued, {}}, count), 0);
  // Completion adds the row, and a later announcement of the same download as queued takes it out
  // again.
  EXPECT_EQ(service->HandleNotification(ListNotification{kNotifyStatus, id, 0, kStatusCompleted, {}}, count), 1);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(service->HandleNotification(ListNotification{kNotifyStatus, id, 0, kStatusQueued, {}}, count), 1);
  EXPECT_EQ(count, 0u);
}

TEST_F(ListServiceTest, OutOfRangeRowsGiveZeroIds) {
  const uint32_t id = AddWith("http://h.test/a", kStatusQueued);
  Show(kViewStatus, kSelAll, 1);
  DiagLines diag;
  EXPECT_EQ(service->IdAt(1), 0u);
  EXPECT_EQ(service->IndexOf(99), -1);
  // An invalid row yields 0 in its own place, so the result stays aligned with the rows asked for.
  EXPECT_EQ(service->IdsAt({0, 7}), (std::vector<uint32_t>{id, 0}));
  // The collector was set up before the calls above, so the single line also shows that IdAt and
  // IndexOf write none for a bad row or an unknown id.
  EXPECT_EQ(diag.Take(), std::vector<std::string>{"CListService::GetURLIDs----invalid index\r\n"});
}

TEST_F(ListServiceTest, StopCancelsLoadsAndIgnoresLaterViews) {
  for (int i = 0; i < 2000; ++i) AddWith("http://h.test/f" + std::to_string(i), kStatusManual);
  // Uses up the 2000 announcements of the adds, so that the 0 expected from the last Pump speaks
  // only of changes made after the stop.
  window.Pump(*service);
  service->SetView(kViewStatus, kSelAll, true);
  // Called right after the view was chosen, probably while its load is running. No wait follows,
  // so Stop must itself have ended the loads by the time it returns.
  service->Stop();
  EXPECT_EQ(service->RunningLoads(), 0u);
  // Drops the counts that the ended load may have posted, so a count found after the next SetView
  // could only come from that call.
  window.TakeCounts();
  service->SetView(kViewStatus, kSelAdded, true);
  EXPECT_TRUE(window.TakeCounts().empty());
  // Detached: changes of the store are no longer posted.
  AddWith("http://h.test/late", kStatusManual);
  EXPECT_EQ(window.Pump(*service), 0u);
}

// One cell to format: edit sets the fields that matter on a default record, and text is what the
// column must show.
struct CellCase {
  const char* name;
  int32_t column;
  std::function<void(DownloadRecord&)> edit;
  const char* text;
};

TEST(ListCells, Table) {
  // This test has no fixture, so it sets the string provider itself and removes it at the end, to
  // keep it from reaching other tests.
  SetStringProvider([](uint32_t id) -> std::optional<std::string> { return "[" + std::to_string(id) + "]"; });
  // A failed status is followed by the text of its reason, and by nothing when the reason has
  // none: reason 9 gives only "[159]". Priorities are shown one higher than stored, so 0 reads
  // "1", while 5 is blank. The date skips the third value of SystemTime, the day of the week. An
  // elapsed time of 3723 seconds is 3600 + 2 * 60 + 3, shown as "1:02:03".
  const CellCase cases[] = {
      {"file name after the last slash", kColFileName, [](DownloadRecord& r) { r.FileName = "/a/b/c.zip"; }, "c.zip"},
      {"file name without folder", kColFileName, [](DownloadRecord& r) { r.FileName = "c.zip"; }, "c.zip"},
      {"icon column is drawn", kColIcon, [](DownloadRecord&) {}, ""},
      {"progress column is drawn", kColProgress, [](DownloadRecord&) {}, ""},
      {"failed with reason", kColStatus, [](DownloadRecord& r) { r.Status = 0; r.ErrorReason = 1; }, "[159][271]"},
      {"failed, reason 5", kColStatus, [](DownloadRecord& r) { r.Status = 0; r.ErrorReason = 5; }, "[159][274]"},
      {"failed, unknown reason", kColStatus, [](DownloadRecord& r) { r.Status = 0; r.ErrorReason = 9; }, "[159]"},
      {"failed, no disk space", kColStatus, [](DownloadRecord& r) { r.Status = 0; r.ErrorReason = 21; },
       "[159][37145]"},
      {"scheduled", kColStatus, [](DownloadRecord& r) { r.Status = 5; }, "[325]"},
      {"added", kColStatus, [](DownloadRecord& r) { r.Status = 4; }, "[136]"},
      {"unknown status", kColStatus, [](DownloadRecord& r) { r.Status = 9; }, ""},
      {"size", kColSize, [](DownloadRecord& r) { r.Size = 1536; }, "1.50 KB"},
      {"size past 4 GiB", kColSize, [](DownloadRecord& r) { r.Size = uint64_t{5} << 30; }, "5.00 GB"},
      {"size of a body without a length", kColSize, [](DownloadRecord& r) { r.Size = kSizeChunked; }, ""},
      {"received past 4 GiB", kColReceived, [](DownloadRecord& r) { r.TotalBytesReceived = 4500000000u; },
       "4.19 GB"},
      {"received", kColReceived, [](DownloadRecord& r) { r.TotalBytesReceived = 100; }, "100 Bytes"},
      {"speed while receiving", kColSpeed, [](DownloadRecord& r) { r.Status = 7; r.Speed = 1024; }, "1.00 KB/sec"},
      {"speed 0 while receiving", kColSpeed, [](DownloadRecord& r) { r.Status = 7; r.Speed = 0; }, ""},
      {"speed of a stopped download", kColSpeed, [](DownloadRecord& r) { r.Status = 1; r.Speed = 1024; }, ""},
      {"priority 0", kColPriority, [](DownloadRecord& r) { r.Priority = 0; }, "1"},
      {"priority 4", kColPriority, [](DownloadRecord& r) { r.Priority = 4; }, "5"},
      {"no priority", kColPriority, [](DownloadRecord& r) { r.Priority = 5; }, ""},
      {"creation date", kColCreated,
       [](DownloadRecord& r) { r.CreatDate = SystemTime{2026, 3, 4, 5, 6, 7, 8, 0}; }, "2026/03/05 06:07:08"},
      {"elapsed", kColElapsed, [](DownloadRecord& r) { r.Elapsed = 3723; }, "1:02:03"},
      {"time left", kColTimeLeft, [](DownloadRecord& r) { r.TimeLeft = 59; }, "0:00:59"},
      {"retries", kColRetries, [](DownloadRecord& r) { r.Retries = 2; r.RetryLimit = 10; }, "2/10"},
      {"retries without a limit", kColRetries, [](DownloadRecord& r) { r.Retries = 2; r.RetryLimit = 0; }, ""},
      {"url", kColUrl, [](DownloadRecord& r) { r.URL = "http://h.test/x"; }, "http://h.test/x"},
      {"unknown column", 13, [](DownloadRecord& r) { r.URL = "x"; }, ""},
  };
  for (const CellCase& c : cases) {
    // A new record for each case, so no field set by one edit carries over to the next.
    DownloadRecord r;
    c.edit(r);
    EXPECT_EQ(CellTextOf(r, c.column), c.text) << c.name;
  }
  SetStringProvider({});
}

}  // namespace
