// zvget as a user runs it: the program, a home of its own for each test (the
// XDG folders under a temporary folder, so the list and the settings are the
// test's own), a download folder, and the record a run left behind.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "downloadlist/DownloadListStore.h"
#include "foundation/FileHelpers.h"
#include "tests/support/OwnHome.h"
#include "tests/support/TempDir.h"

namespace zvtest {

inline const std::string kZvget = std::string(ZV_BUILD_DIR) + "/tools/zvget/zvget";

class ZvgetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnHome(dir_.Path());
    MakeFolder(Out());
  }

  // The download folder the tests pass with -d.
  std::string Out() const { return dir_.Path() + "/out"; }

  // The record zvget left for url, read from its list while it is not running.
  DownloadRecord RecordOf(const std::string& url) {
    CDownloadListStore store;
    DownloadListOptions o;
    DownloadRecord r;
    if (!store.Open(false, o)) return r;
    for (uint32_t id : store.AllIds()) {
      DownloadRecord x;
      if (store.GetDownload(id, x) && x.URLorg == url) r = x;
    }
    store.Close();
    return r;
  }

  TempDir dir_;
};

}  // namespace zvtest
