// The list view's worker on a real download list and download service:
// removing and deleting wait for a download to come to rest, but never
// without bound, and files go as the settings say.
#include <gtest/gtest.h>

#include <vector>

#include "app/settings/SettingsStore.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/Eventually.h"
#include "ui/list/rules/ListWorker.h"

namespace {

class ListWorkerTest : public zvtest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    settings_.ApplyDefaults();
    ASSERT_TRUE(service_->Startup());
  }
  void TearDown() override {
    worker_.reset();
    EngineFixture::TearDown();
  }
  CListWorker& Worker(uint32_t restWaitMs) {
    CListWorker::Env env;
    env.open = [this](const std::string& path) {
      opened_.push_back(path);
      return 1;
    };
    env.postFrame = [this](uint32_t msg, uintptr_t, intptr_t) { framePosts_.push_back(msg); };
    env.restWaitMs = restWaitMs;
    env.pollMs = 20;
    worker_ = std::make_unique<CListWorker>(ListServices{store_, *service_, settings_}, std::move(env));
    return *worker_;
  }
  bool Gone(uint32_t id) {
    DownloadRecord r;
    return !store_.GetDownload(id, r);
  }

  CSettingsStore settings_;
  std::unique_ptr<CListWorker> worker_;
  std::vector<std::string> opened_;
  std::vector<uint32_t> framePosts_;
};

TEST_F(ListWorkerTest, ARecordLeftRunningWithNothingBehindItIsRemovedAtOnce) {
  // Status "connecting" in the list, but the service holds no job for it:
  // nothing will ever bring it to rest.
  const uint32_t id = AddRecord("http://127.0.0.1:9/x.bin", "x.bin");
  ASSERT_TRUE(store_.Queue(id));
  ASSERT_TRUE(store_.MarkConnecting(id));
  ASSERT_EQ(service_->StateOf(id), CDownloadService::kUnknown);
  // A wait far longer than the check below allows.
  ASSERT_TRUE(Worker(600000).Queue({CListWorker::kRemove, 0, 0, {id}}));
  EXPECT_TRUE(zvtest::Eventually([&] { return Gone(id); }));
  EXPECT_TRUE(zvtest::Eventually([&] { return !worker_->Busy(); }));
}

TEST_F(ListWorkerTest, FilesGoAsTheSettingsSay) {
  struct Case {
    const char* name;
    int32_t op;
    uint32_t removesFile, shred;
    bool finishedFileGone;
    size_t framePosts;
  } cases[] = {
      {"remove keeps the finished file", CListWorker::kRemove, 1, 1, false, 0},
      {"delete without removing the file", CListWorker::kDelete, 0, 1, false, 0},
      {"delete shreds the file", CListWorker::kDelete, 1, 1, true, 2},
      {"delete removes the file plainly", CListWorker::kDelete, 1, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    framePosts_.clear();
    GeneralSettings g = settings_.GetGeneral();
    g.DeleteRemovesFile = c.removesFile;
    g.DeleteShredFile = c.shred;
    settings_.SetGeneral(g);
    const std::string name = std::string("f") + std::to_string(c.op) + std::to_string(c.removesFile) +
                             std::to_string(c.shred) + ".bin";
    const uint32_t finished = AddRecord("http://127.0.0.1:9/" + name, name);
    const std::string path = Downloads() + "/" + name;
    ASSERT_TRUE(MakeFolder(Downloads()));
    ASSERT_TRUE(CreateSizedFile(path, 3000));
    DownloadProgress p;
    ASSERT_TRUE(store_.Queue(finished));
    ASSERT_TRUE(store_.Complete(finished, p, path));
    // An unfinished download's partial file goes in every case; a file of
    // the same name as its final one (not its own yet) stays.
    const uint32_t partial = AddRecord("http://127.0.0.1:9/p" + name, "p" + name);
    const std::string temp = Downloads() + "/p" + name + ".zv#";
    const std::string finalName = Downloads() + "/p" + name;
    ASSERT_TRUE(CreateSizedFile(temp, 10));
    ASSERT_TRUE(CreateSizedFile(finalName, 10));
    ASSERT_TRUE(store_.SetFileNames(partial, finalName, true, temp));
    ASSERT_TRUE(Worker(5000).Queue({c.op, 0, 1, {finished, partial}}));
    ASSERT_TRUE(zvtest::Eventually([&] { return !worker_->Busy(); }));
    EXPECT_TRUE(Gone(finished));
    EXPECT_TRUE(Gone(partial));
    EXPECT_EQ(!FileExists(path), c.finishedFileGone);
    EXPECT_FALSE(FileExists(temp));
    EXPECT_TRUE(FileExists(finalName));
    // Shredding the partial file is announced too.
    EXPECT_EQ(framePosts_.size(), c.framePosts + (c.shred ? 2 : 0));
  }
}

TEST_F(ListWorkerTest, OpenTakesOnlyFinishedFiles) {
  const uint32_t finished = AddRecord("http://127.0.0.1:9/a.pdf", "a.pdf");
  const uint32_t added = AddRecord("http://127.0.0.1:9/b.pdf", "b.pdf");
  DownloadProgress p;
  ASSERT_TRUE(store_.Queue(finished));
  ASSERT_TRUE(store_.Complete(finished, p, Downloads() + "/a.pdf"));
  ASSERT_TRUE(Worker(5000).Queue({CListWorker::kOpen, 0, 1, {finished, added}}));
  ASSERT_TRUE(zvtest::Eventually([&] { return !worker_->Busy(); }));
  EXPECT_EQ(opened_, std::vector<std::string>{Downloads() + "/a.pdf"});
}

TEST_F(ListWorkerTest, ShutdownDropsQueuedWorkAndRefusesMore) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 50; ++i) ids.push_back(AddRecord("http://127.0.0.1:9/n" + std::to_string(i), "n" + std::to_string(i)));
  CListWorker& w = Worker(5000);
  for (uint32_t id : ids) w.Queue({CListWorker::kRemove, 0, 0, {id}});
  EXPECT_EQ(w.Shutdown(5000), 1);
  EXPECT_FALSE(w.Busy());
  EXPECT_EQ(w.Queue({CListWorker::kRemove, 0, 0, {ids.back()}}), 0);
  // What had not been reached stays listed.
  EXPECT_FALSE(Gone(ids.back()));
}

}  // namespace
