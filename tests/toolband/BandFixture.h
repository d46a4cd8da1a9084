// A private world for the tool band tests: fresh run-time and config folders
// (a private registry and hand-off socket), the band library registered and
// loaded through the host, an installation folder whose ZelvoDM and
// ZVLauncher are stand-ins that record their argument words, and a Qt
// application on the offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings/SettingsKey.h"
#include "platform/Registry.h"
#include "tests/launcher/LauncherFixture.h"
#include "tests/support/Eventually.h"
#include "toolband/host/BandHost.h"

namespace zvtest {

// One QApplication serves the whole test process and is not deleted. The platform variable must be
// set before it is constructed, and argc and argv are static because Qt keeps using them for the
// application's lifetime.
inline QApplication* BandApp() {
  if (QApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "toolband_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  return qobject_cast<QApplication*>(QApplication::instance());
}

class BandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BandApp();
    // The trailing slash matters, since program names are appended directly. The space in the name
    // means a start works only if the path is handled as one piece.
    installDir_ = xdg_.Root() + "/install dir/";
    std::filesystem::create_directories(installDir_);
    for (const char* prog : {"ZelvoDM", "ZVLauncher"}) {
      std::filesystem::copy_file(std::string(ZV_TEST_BIN_DIR) + "/bandstub_child", installDir_ + prog);
    }
    SetText("Install_Dir", installDir_);
    ASSERT_EQ(bandhost::RegisterLibrary(LibraryPath(), false), 1);
    std::string error;
    libs_ = bandhost::LoadRegisteredBands(&error);
    ASSERT_EQ(libs_.size(), 1u) << error;
  }
  void TearDown() override {
    // The windows hold bands whose code lives in the loaded libraries, so they go first, while
    // libs_ is still intact.
    windows_.clear();
    QApplication::processEvents();
  }

  // canonical resolves links and dots, giving the one spelling the registration test expects to
  // find in the registry.
  static std::string LibraryPath() { return std::filesystem::canonical(ZV_PROGRAM_DIR "/ZVToolBand.so").string(); }

  static std::unique_ptr<platform::RegKey> Key() {
    return platform::RegKey::Open(platform::RegRoot::CurrentUser, kSettingsKeyPath, true);
  }
  // A failed ASSERT here ends only this helper; the calling test carries on, marked as failed.
  static void SetText(const std::string& name, const std::string& v) {
    ASSERT_EQ(Key()->SetValue(name, platform::RegValue::FromText(v)), 1);
  }
  static void SetNumber(const std::string& name, uint32_t v) {
    ASSERT_EQ(Key()->SetValue(name, platform::RegValue::FromNumber(v)), 1);
  }

  // The fixture owns the window; the pointer stays valid when more are added, because the vector
  // moves only the unique_ptrs.
  bandhost::BrowserWindow* NewWindow(bool protectedMode = false) {
    windows_.push_back(std::make_unique<bandhost::BrowserWindow>(libs_, protectedMode));
    return windows_.back().get();
  }

  // The argument words a stand-in was started with; nullopt-like "missing"
  // marker when it was not started within the wait.
  std::vector<std::string> Started(const std::string& prog, int waitMs = 10000) {
    // Waits for the record file, reads it and removes it, so that a second call for the same
    // program waits for a new start. An empty result means started without arguments, unlike "<not
    // started>".
    const std::string path = installDir_ + prog + ".started";
    Eventually([&] { return std::filesystem::exists(path); }, std::chrono::milliseconds(waitMs));
    std::vector<std::string> args;
    std::ifstream in(path);
    if (!in) return {"<not started>"};
    std::string line;
    while (std::getline(in, line)) {
      // Both prefixes are four characters long: "arg /IE:" yields "/IE:". The working directory
      // goes to cwd_, which is filled only by this call.
      if (line.rfind("arg ", 0) == 0) args.push_back(line.substr(4));
      if (line.rfind("cwd ", 0) == 0) cwd_[prog] = line.substr(4);
    }
    std::filesystem::remove(path);
    return args;
  }
  // Looks once without waiting, so a start still under way is not seen.
  bool WasStarted(const std::string& prog) const { return std::filesystem::exists(installDir_ + prog + ".started"); }

  static const ZVBandClass* Cls(bandhost::BrowserTab* tab) { return tab->Bands().at(0).cls; }
  static ZVBand* Band(bandhost::BrowserTab* tab) { return tab->Bands().at(0).band; }
  static int Command(bandhost::BrowserTab* tab, uint32_t id) { return Cls(tab)->Command(Band(tab), id); }

  static QWidget* Toolbar(bandhost::BrowserTab* tab) {
    // w stays null if the band has no toolbar yet.
    void* w = nullptr;
    Cls(tab)->GetWindow(Band(tab), &w);
    return static_cast<QWidget*>(w);
  }
  // Buttons are found by object name, the command number in decimal; the result is nullptr when
  // the toolbar has no such button.
  static QToolButton* Button(bandhost::BrowserTab* tab, uint32_t id) {
    return Toolbar(tab)->findChild<QToolButton*>(QString::number(id));
  }
  // The texts of a button's drop-down menu as prepared for showing.
  static std::vector<std::pair<uint32_t, std::string>> MenuOf(bandhost::BrowserTab* tab, uint32_t button) {
    // Emitting aboutToShow runs the band's own preparation of the menu without opening it.
    // Separators are listed with number 0.
    QMenu* menu = Button(tab, button)->menu();
    QMetaObject::invokeMethod(menu, "aboutToShow");
    std::vector<std::pair<uint32_t, std::string>> items;
    for (QAction* a : menu->actions()) {
      items.emplace_back(a->isSeparator() ? 0u : a->data().toUInt(), a->text().toStdString());
    }
    return items;
  }

  // Declared first and so destroyed last: the private folders outlive the libraries and windows
  // below.
  ScopedXdgDirs xdg_;
  std::string installDir_;
  std::vector<bandhost::BandLibrary> libs_;
  std::vector<std::unique_ptr<bandhost::BrowserWindow>> windows_;
  std::map<std::string, std::string> cwd_;
};

}  // namespace zvtest
