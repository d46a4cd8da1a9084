// A download list in a temporary folder, the thread registry and a download
// service over them, for tests that run downloads end to end on loopback.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "downloadlist/DownloadListStore.h"
#include "engine/DownloadService.h"
#include "engine/JobParams.h"
#include "foundation/FileHelpers.h"
#include "foundation/ThreadLib.h"
#include "foundation/UrlLogin.h"
#include "tests/support/OwnHome.h"
#include "tests/support/TempDir.h"

namespace zvtest {

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline bool Finished(int32_t status) {
  return status == kStatusCompleted || status == kStatusFailed || status == kStatusStopped;
}

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnHome(dir_.Path());
    initialised_ = ThreadLib::Initialize() != 0;
    baseThreads_ = ThreadLib::Count();
    DownloadListOptions o;
    o.folder = dir_.Path() + "/db";
    o.downloadDir = Downloads();
    o.durable = false;
    ASSERT_TRUE(store_.Open(false, o));
    env_.store = &store_;
    service_ = std::make_unique<CDownloadService>(env_);
  }

  void TearDown() override {
    if (service_) service_->Shutdown();
    service_.reset();
    // Every connection thread and the service's own threads are gone.
    EXPECT_TRUE(WaitUntil([&] { return ThreadLib::Count() <= baseThreads_; }, 10000))
        << ThreadLib::Count() << " threads registered, " << baseThreads_ << " before";
    store_.Close();
    if (initialised_) ThreadLib::Shutdown();
  }

  std::string Downloads() const { return dir_.Path() + "/dl"; }

  uint32_t AddRecord(const std::string& url, const std::string& name, uint32_t split = 1) {
    DownloadRecord r;
    r.URLorg = r.URL = url;
    return AddAs(r, name, split);
  }

  // A download of an address as a user types it: a login in it goes into the
  // record's login fields.
  uint32_t AddTyped(const std::string& typed, const std::string& name, uint32_t split) {
    const UrlLogin l = SplitUrlLogin(typed);
    DownloadRecord r;
    r.URLorg = r.URL = l.url;
    r.UserName = l.user;
    r.Passwd = l.password;
    return AddAs(r, name, split);
  }

  // Adds r as a download waiting to be started, saved as name in Downloads().
  uint32_t AddAs(DownloadRecord r, const std::string& name, uint32_t split) {
    r.FileName = Downloads() + "/" + name;
    r.Status = kStatusManual;
    r.SplitDownloadNum = split;
    uint32_t id = 0;
    EXPECT_EQ(0, store_.Add(r, id));
    return id;
  }

  // Params with short waits so that faults play out quickly.
  std::unique_ptr<JobParams> Params(uint32_t id) {
    DownloadRecord r;
    EXPECT_TRUE(store_.GetDownload(id, r));
    auto p = std::make_unique<JobParams>(JobParamsFromRecord(r, 3, 0));
    p->retryDelayMs = 50;
    p->readTimeout = 3;
    p->answerTimeout = 5;
    return p;
  }

  int Start(uint32_t id, uint32_t priority = 5) { return service_->AddDownload(id, priority, Params(id)); }

  DownloadRecord Record(uint32_t id) {
    DownloadRecord r;
    store_.GetDownload(id, r);
    return r;
  }

  // Waits until the service has let go of the download and its record is final.
  int32_t WaitEnd(uint32_t id, int timeoutMs = 90000) {
    WaitUntil([&] { return service_->StateOf(id) == CDownloadService::kUnknown && Finished(Record(id).Status); },
              timeoutMs);
    return Record(id).Status;
  }

  TempDir dir_;
  CDownloadListStore store_;
  EngineEnvironment env_;
  std::unique_ptr<CDownloadService> service_;
  bool initialised_ = false;
  uint32_t baseThreads_ = 0;
};

}  // namespace zvtest
