// A download list store on a fresh folder, with a recorder of its
// announcements and helpers to restart it and to edit its file behind its back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "downloadlist/DownloadListStore.h"
#include "tests/recordstore/TempDir.h"

class NotificationRecorder : public CZVObserver {
 public:
  // The announcement is copied out of the argument, so the entries in seen stay readable after the
  // call has returned.
  int Update(CZVObservable*, void* argument) override {
    seen.push_back(*static_cast<ListNotification*>(argument));
    return 1;
  }
  std::vector<ListNotification> seen;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options.folder = dir.Path() + "/data";
    options.downloadDir = "/home/user/Downloads/";
    options.durable = false;
    Start();
  }
  void TearDown() override { Stop(); }

  // The recorder is attached after Open, so it sees nothing that is announced while the list
  // loads. If Open fails, the assertion leaves before attaching.
  void Start(bool recovery = false) {
    store = std::make_unique<CDownloadListStore>();
    ASSERT_EQ(store->Open(recovery, options), 1);
    store->Attach(&recorder);
  }
  // Does nothing without a store, so TearDown also works after a test or EditStored has already
  // stopped it. The recorder is detached before Close and misses what closing announces.
  void Stop() {
    if (!store) return;
    store->Detach(&recorder);
    store->Close();
    store.reset();
  }
  // The recorder is not cleared, so seen still holds the announcements made before the restart.
  void Restart() {
    Stop();
    Start();
  }

  static DownloadRecord Rec(const std::string& url, int32_t status = kStatusManual, uint32_t category = 0) {
    DownloadRecord r;
    r.URLorg = r.URL = url;
    r.Status = status;
    r.CatID = category;
    r.FileName = "/home/user/Downloads/" + url.substr(url.rfind('/') + 1);
    return r;
  }
  uint32_t AddOk(const DownloadRecord& r) {
    uint32_t id = 0;
    EXPECT_EQ(store->Add(r, id), 0);
    return id;
  }
  DownloadRecord Get(uint32_t id) {
    DownloadRecord r;
    EXPECT_EQ(store->GetDownload(id, r), 1) << id;
    return r;
  }
  std::string FilePath(const char* table) const { return options.folder + "/" + table + ".zdb"; }

  // Changes stored download records while the store is closed.
  void EditStored(const std::function<void(uint32_t id, NameValueList& rec)>& edit) {
    // The store has to be closed before its file is opened here. It stays closed afterwards, and
    // the test calls Start to see the edits.
    Stop();
    RecordFile f;
    f.SetDurable(false);
    int created = 0;
    ASSERT_EQ(f.Open(created, options.folder, "ZVURLs", "ZelvoDM", 3, 0, 1, 1024, 8192), kRfOk);
    f.BeginScan("URLID");
    // All records are collected and the scan is ended before the first Replace, so the file is not
    // changed while it is being read through. The map hands them to edit in ascending id order.
    std::map<uint32_t, NameValueList> recs;
    NameValueList l;
    while (f.ReadNext(l) == kRfOk) {
      uint32_t id = 0;
      l.GetNumber("URLID", id);
      recs[id] = l;
    }
    f.EndScan();
    for (auto& [id, rec] : recs) {
      edit(id, rec);
      ASSERT_EQ(f.Replace(id, rec), kRfOk);
    }
    f.Close(false);
  }

  TempDir dir;
  DownloadListOptions options;
  std::unique_ptr<CDownloadListStore> store;
  NotificationRecorder recorder;
};
