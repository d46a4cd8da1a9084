// A private world for one launcher test: fresh run-time and config folders (so
// a private registry and hand-off socket), an installation folder holding the
// ZelvoDM stand-in, and optionally a fake running ZelvoDM that records every
// hand-off it receives.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/HandOffRecord.h"
#include "app/HandOffReferrer.h"
#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
#include "platform/HandOffChannel.h"
#include "platform/Registry.h"
#include "tests/support/HandOffTestUtil.h"
#include "tests/support/RunProgram.h"

namespace zvtest {

struct ReceivedRecord {
  app::HandOffRecord rec;
  std::string referrer;
};

// The running ZelvoDM as the launcher meets it: the hand-off channel.
class FakeZelvoDM {
 public:
  // marker: a file made once a record arrived (for programs that wait for it).
  explicit FakeZelvoDM(uint32_t reply = 1, std::string marker = {}) : reply_(reply), marker_(std::move(marker)) {
    ok_ = server_.Start(
        [this](const uint8_t* data, size_t size) {
          ReceivedRecord r;
          EXPECT_EQ(app::DecodeHandOffRecord(data, size, r.rec), 1);
          r.referrer = app::GetHandOffReferrer(data, size);
          std::lock_guard<std::mutex> l(m_);
          records_.push_back(r);
          if (!marker_.empty()) {
            if (FILE* f = fopen(marker_.c_str(), "w")) fclose(f);
          }
          return reply_;
        },
        [this](std::function<void()> done) {
          {
            std::lock_guard<std::mutex> l(m_);
            ++broughtForward_;
          }
          done();
        });
  }
  bool Listening() const { return ok_ == 1; }
  std::vector<ReceivedRecord> Records() {
    std::lock_guard<std::mutex> l(m_);
    return records_;
  }
  int BroughtForward() {
    std::lock_guard<std::mutex> l(m_);
    return broughtForward_;
  }

 private:
  uint32_t reply_;
  std::string marker_;
  std::mutex m_;
  std::vector<ReceivedRecord> records_;
  int broughtForward_ = 0;
  platform::HandOffServer server_;
  int ok_ = 0;
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No dialog can be shown unless a test gives a display.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(v);
    installDir_ = xdg_.Root() + "/install dir/";
    std::filesystem::create_directories(installDir_);
    std::filesystem::copy_file(std::string(ZV_TEST_BIN_DIR) + "/zelvodm_stub_child", installDir_ + "ZelvoDM");
    // An installed and configured user, who wants no questions unless a test says so.
    SetText("Install_Dir", installDir_);
    SetNumber("PromptFireFox", 0);
    SetNumber("PromptIE", 0);
  }

  static std::unique_ptr<platform::RegKey> Key(platform::RegRoot root = platform::RegRoot::CurrentUser) {
    return platform::RegKey::Open(root, kSettingsKeyPath, true);
  }
  static void SetNumber(const std::string& name, uint32_t v) { ASSERT_EQ(WriteNumber(*Key(), name, v), 1); }
  static void SetText(const std::string& name, const std::string& v,
                      platform::RegRoot root = platform::RegRoot::CurrentUser) {
    ASSERT_EQ(WriteText(*Key(root), name, v), 1);
  }
  // The stored number, or nothing when the value is missing.
  static std::optional<uint32_t> Number(const std::string& name) {
    auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser, kSettingsKeyPath, false);
    platform::RegValue v;
    if (!key || !key->QueryValue(name, v) || v.type != platform::RegType::Number || v.data.size() != 4) {
      return std::nullopt;
    }
    return v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
  }
  static std::optional<std::string> Text(const std::string& name) {
    auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser, kSettingsKeyPath, false);
    platform::RegValue v;
    if (!key || !key->QueryValue(name, v) || v.type != platform::RegType::Text) return std::nullopt;
    return std::string(v.data.begin(), v.data.end());
  }

  static int RunLauncher(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(ZV_PROGRAM_DIR) + "/ZVLauncher"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv).exitCode;
  }

  // What the ZelvoDM stand-in was started with: "cwd ...", "arg ..." lines and
  // the parsed request; "" when it was not started (within the wait).
  std::string Started(int waitMs = 10000) const {
    const std::string path = installDir_ + "started.txt";
    Eventually([&] { return std::filesystem::exists(path); }, waitMs);
    return ReadAll(path);
  }
  bool WasStarted() const { return std::filesystem::exists(installDir_ + "started.txt"); }

  static std::string ReadAll(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
  }

  ScopedXdgDirs xdg_;
  std::string installDir_;
};

}  // namespace zvtest
