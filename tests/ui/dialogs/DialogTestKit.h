// What the dialog tests share: the offscreen application, a temporary home
// with settings and a download list, and the messages the dialogs showed.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <stdlib.h>
#include <QString>
#include <string>
#include <vector>

#include "app/ZelvoDoc.h"
#include "app/settings/SettingsStore.h"
#include "foundation/StringTable.h"
#include "foundation/ThreadLib.h"
#include "downloadlist/DownloadListStore.h"
#include "tests/support/ScopedConfigHome.h"
#include "tests/support/TempDir.h"
#include "ui/dialogs/DialogKit.h"

namespace zvtest {

inline QApplication& DialogApp() {
  static int argc = 1;
  static char name[] = "dialogs_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: a static QApplication would go after the statics of
  // the libraries it uses and crash the test program on its way out.
  static QApplication& app = *new QApplication(argc, argv);
  // Every text says its id, so that a test sees which message was shown; the
  // built-in category names and folders stay as they are.
  SetStringProvider([](uint32_t id) -> std::optional<std::string> {
    if ((id >= 170 && id <= 173) || (id >= 403 && id <= 406)) return std::nullopt;
    return "[" + std::to_string(id) + "] %u";
  });
  return app;
}

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    DialogApp();
    ASSERT_TRUE(ThreadLib::Initialize());
    settings.ApplyDefaults();
    ASSERT_EQ(settings.Load(), 1);
    CompletionSettings c = settings.GetCompletion();
    c.DownloadDir = dir.Path() + "/down";
    settings.SetCompletion(c);
    ASSERT_EQ(settings.Save(), 1);
    DownloadListOptions o;
    o.folder = dir.Path() + "/data";
    o.downloadDir = dir.Path() + "/down";
    o.durable = false;
    ASSERT_EQ(store.Open(false, o), 1);
    zvui::SetMessageSink([this](const QString& text) { messages.push_back(text.toStdString()); });
    zvui::SetQuestionSink([this](const QString&) { return answerYes; });
  }
  void TearDown() override {
    zvui::SetMessageSink({});
    zvui::SetQuestionSink({});
    store.Close();
    ThreadLib::Shutdown();
  }

  ScopedConfigHome home;
  TempDir dir;
  CSettingsStore settings;
  CDownloadListStore store;
  std::vector<std::string> messages;
  bool answerYes = true;
};

// A real document over a temporary home: settings, list and engine.
class DocFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    DialogApp();
    setenv("HOME", dir.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.Path() + "/data").c_str(), 1);
    ASSERT_TRUE(ThreadLib::Initialize());
    ZelvoDocOptions o;
    o.listFolder = dir.Path() + "/db";
    o.durable = false;
    o.startScheduler = false;
    doc = std::make_unique<CZelvoDoc>(o);
    ASSERT_EQ(1, doc->Open());
    CompletionSettings c = doc->Settings().GetCompletion();
    c.DownloadDir = dir.Path() + "/dl";
    doc->Settings().SetCompletion(c);
    GeneralSettings g = doc->Settings().GetGeneral();
    g.StartSetting = 2;  // nothing starts: the rows are only listed
    doc->Settings().SetGeneral(g);
    ASSERT_EQ(1, doc->Start());
    zvui::SetMessageSink([this](const QString& t) { messages.push_back(t.toStdString()); });
  }
  void TearDown() override {
    zvui::SetMessageSink({});
    doc.reset();
    ThreadLib::Shutdown();
  }
  std::vector<DownloadRecord> Records() {
    std::vector<DownloadRecord> out;
    for (uint32_t id : doc->Store().AllIds()) {
      DownloadRecord r;
      if (doc->Store().GetDownload(id, r)) out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](const DownloadRecord& a, const DownloadRecord& b) { return a.URL < b.URL; });
    return out;
  }
  template <typename W>
  static W* Control(QWidget& d, const char* id) {
    W* w = d.findChild<W*>(id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  static QStringList Column(QTreeWidget* list, int col) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(col);
    return out;
  }

  TempDir dir;
  std::unique_ptr<CZelvoDoc> doc;
  std::vector<std::string> messages;
};

inline std::string Text(uint32_t id) { return zvui::DlgText(id).toStdString(); }

}  // namespace zvtest
