// The options dialog as a user meets it (offscreen): controls found by their
// ids, OK with a refused scanner keeps the dialog open on the completion page
// and writes nothing, restore defaults then Cancel writes nothing, and an
// accepted pass reaches the settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "app/settings/SettingsKey.h"
#include "downloadlist/DownloadListStore.h"
#include "tests/support/ScopedConfigHome.h"
#include "tests/support/TempDir.h"
#include "ui/options/OptionsDialog.h"
#include "ui/options/OptionsPage.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "options_dialog_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

std::map<std::string, std::vector<uint8_t>> Registry() {
  std::map<std::string, std::vector<uint8_t>> out;
  auto key = OpenSettingsKey(false);
  if (!key) return out;
  for (const std::string& n : key->ValueNames()) {
    platform::RegValue v;
    if (key->QueryValue(n, v)) out[n] = v.data;
  }
  return out;
}

class OptionsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    settings.ApplyDefaults();
    ASSERT_EQ(settings.Load(), 1);
    GeneralSettings g = settings.GetGeneral();
    g.StartSetting = 7;
    settings.SetGeneral(g);
    ASSERT_EQ(settings.Save(), 1);
    DownloadListOptions o;
    o.folder = dir.Path() + "/data";
    o.downloadDir = dir.Path() + "/down";
    o.durable = false;
    ASSERT_EQ(store.Open(false, o), 1);
  }
  void TearDown() override { store.Close(); }

  std::unique_ptr<zvui::COptionsDialog> Open() {
    zvui::COptionsDialog::Options o;
    o.services.settings = &settings;
    o.services.store = &store;
    o.services.writeStartEntry = [](uint32_t) { return 1; };
    o.confirmRestoreDefaults = [] { return true; };
    o.showRefusal = [this](const std::string& m) { refusals.push_back(m); };
    return std::make_unique<zvui::COptionsDialog>(o);
  }
  template <typename W>
  static W* Control(zvui::COptionsDialog& d, uint32_t page, const char* id) {
    W* w = d.Page(page)->findChild<W*>(id);
    EXPECT_NE(w, nullptr) << page << "/" << id;
    return w;
  }

  zvtest::ScopedConfigHome home;
  zvtest::TempDir dir;
  CSettingsStore settings;
  CDownloadListStore store;
  std::vector<std::string> refusals;
};

TEST_F(OptionsDialogTest, RefusedScannerKeepsTheDialogOnItsPageAndWritesNothing) {
  const auto before = Registry();
  auto d = Open();
  d->show();
  EXPECT_FALSE(d->ApplyButton()->isEnabled());
  // The stored 7 shows as the middle choice.
  EXPECT_TRUE(Control<QRadioButton>(*d, kPageGeneral, "2019")->isChecked());
  Control<QCheckBox>(*d, kPageGeneral, "2004")->setChecked(false);  // ExitPrompt
  EXPECT_TRUE(d->ApplyButton()->isEnabled());
  const std::string plain = dir.Write("scanner", "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);
  Control<QCheckBox>(*d, kPageCompletion, "1259")->setChecked(true);
  Control<QLineEdit>(*d, kPageCompletion, "1260")->setText(QString::fromStdString(plain));
  d->ShowPage(kPageGeneral);
  QMetaObject::invokeMethod(d.get(), "accept");
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->CurrentPage()->PageNumber(), static_cast<uint32_t>(kPageCompletion));
  EXPECT_EQ(refusals.size(), 1u);
  EXPECT_EQ(Registry(), before);
  EXPECT_EQ(settings.GetGeneral().ExitPrompt, 1u);
  EXPECT_EQ(settings.GetCompletion().VirusCheck, 0u);

  // Made executable, the same OK closes and writes.
  ::chmod(plain.c_str(), 0755);
  QMetaObject::invokeMethod(d.get(), "accept");
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(settings.GetGeneral().ExitPrompt, 0u);
  EXPECT_EQ(settings.GetGeneral().StartSetting, 2u);
  EXPECT_EQ(settings.GetCompletion().VirusExe, plain);
  EXPECT_NE(Registry(), before);
}

TEST_F(OptionsDialogTest, RestoreDefaultsThenCancelWritesNothing) {
  CompletionSettings c = settings.GetCompletion();
  c.NotificationShowDelay = 9;
  settings.SetCompletion(c);
  ASSERT_EQ(settings.Save(), 1);
  ASSERT_EQ(store.UpdateCategory(3, "Tunes", "/x/tunes", 2, "mp3 "), 1);
  const auto before = Registry();
  auto d = Open();
  d->show();
  EXPECT_EQ(Control<QSpinBox>(*d, kPageCompletion, "1253")->value(), 9);
  d->RestoreDefaults();
  EXPECT_EQ(Control<QSpinBox>(*d, kPageCompletion, "1253")->value(), 3);
  EXPECT_TRUE(Control<QRadioButton>(*d, kPageGeneral, "2018")->isChecked());
  d->reject();
  EXPECT_EQ(Registry(), before);
  EXPECT_EQ(settings.GetCompletion().NotificationShowDelay, 9u);
  CategoryRecord music;
  ASSERT_EQ(store.GetCategory(3, music), 1);
  EXPECT_EQ(music.Name, "Tunes");
}

}  // namespace
