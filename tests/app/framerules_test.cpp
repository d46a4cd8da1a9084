// The main window's rules that need no window: what a close does, when a
// minimize hides, which commands wait for their dialogs, the tray tooltip, the
// scheduler texts and the clipboard rule of the new-download command.
#include "app/FrameRules.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "translations/StringIds.h"

using app::CloseAction;
using app::CloseInputs;

TEST(FrameRules, CloseDecision) {
  struct Case {
    uint32_t xButton, exitPrompt;
    bool exiting, tray, active, noQuestions;
    CloseAction want;
  } cases[] = {
      // XButtonBehaviour 1 hides while a tray icon leads back.
      {1, 1, false, true, true, false, CloseAction::kHide},
      {1, 0, false, true, false, false, CloseAction::kHide},
      // Without a tray the close button closes like any window's.
      {1, 1, false, false, true, false, CloseAction::kAskFirst},
      {1, 1, false, false, false, false, CloseAction::kExit},
      // Exit chosen: ask only while downloads run and ExitPrompt is set.
      {1, 1, true, true, true, false, CloseAction::kAskFirst},
      {1, 0, true, true, true, false, CloseAction::kExit},
      {1, 1, true, true, false, false, CloseAction::kExit},
      {0, 1, false, true, true, false, CloseAction::kAskFirst},
      {0, 1, false, true, false, false, CloseAction::kExit},
      // A session end or a signal never asks and never only hides.
      {1, 1, false, true, true, true, CloseAction::kExit},
      {0, 1, true, false, true, true, CloseAction::kExit},
  };
  for (const auto& c : cases) {
    CloseInputs in;
    in.xButtonBehaviour = c.xButton;
    in.exitPrompt = c.exitPrompt;
    in.exiting = c.exiting;
    in.trayAvailable = c.tray;
    in.activeDownloads = c.active;
    in.noQuestions = c.noQuestions;
    EXPECT_EQ(app::DecideClose(in), c.want)
        << c.xButton << c.exitPrompt << c.exiting << c.tray << c.active << c.noQuestions;
  }
}

TEST(FrameRules, MinimizeHidesOnlyWithATray) {
  EXPECT_TRUE(app::MinimizeHides(1, true));
  EXPECT_FALSE(app::MinimizeHides(1, false));
  EXPECT_FALSE(app::MinimizeHides(0, true));
}

TEST(FrameRules, CommandsWithoutTheirDialogsAreNotAvailable) {
  for (uint32_t id :
       {ID_BATCH_DOWNLOAD, ID_LEECH_DOWNLOAD, ID_OPTIONS, ID_CHECK_UPDATE, ID_VIEW_GRAPH, ID_VIEW_PROPERTIES,
        ID_VIEW_PREVIEW, ID_VIEW_DROP_WINDOW, ID_CUSTOMIZE, ID_SEARCH, ID_SEARCH_KIND_STOCKS}) {
    EXPECT_FALSE(app::IsCommandAvailable(id)) << id;
  }
  for (uint32_t id : {ID_FILE_NEW, ID_APP_EXIT, ID_START, ID_STOP, ID_DELETE, ID_IMPORT_LIST, ID_EXPORT_LIST,
                      ID_CATEGORY_ADD, ID_CATEGORY_PROPERTIES, ID_THEME_CLASSIC, ID_TRAY_SHOW, 35211u}) {
    EXPECT_TRUE(app::IsCommandAvailable(id)) << id;
  }
}

TEST(FrameRules, TrayTooltip) {
  EXPECT_EQ(app::TrayTooltip("Zelvo", " - idle", 0), "Zelvo - idle");
  EXPECT_EQ(app::TrayTooltip("Zelvo", " - idle", 2048), "Zelvo [2.00 KB/sec ]");
}

TEST(FrameRules, SchedulerTexts) {
  setenv("TZ", "UTC", 1);
  tzset();
  app::SchedulerTextIds t{"[Now: ",  "[Start: ",  "[No start]",    "[Start passed]",
                          "[Stop: ", "[No stop]", "[Stop passed]", "%Y-%m-%d %H:%M"};
  const time_t now = 1700000000;  // 2023-11-14 22:13 UTC
  app::SchedulerState s;
  auto texts = app::FormatSchedulerTexts(t, s, now);
  EXPECT_EQ(texts.now, "[Now: 2023-11-14 22:13]");
  EXPECT_EQ(texts.start, "[No start]");
  EXPECT_EQ(texts.stop, "[No stop]");
  s.startScheduled = true;
  s.startAt = now + 3600;
  s.stopScheduled = true;
  s.stopAt = now - 60;
  texts = app::FormatSchedulerTexts(t, s, now);
  EXPECT_EQ(texts.start, "[Start: 2023-11-14 23:13]");
  EXPECT_EQ(texts.stop, "[Stop passed]");
}

TEST(FrameRules, ClipboardAddressRule) {
  // The whole text is offered when an address scheme occurs anywhere in it.
  EXPECT_EQ(app::UrlFromClipboardText("see ftp://127.0.0.1/a.iso for it"), "see ftp://127.0.0.1/a.iso for it");
  EXPECT_EQ(app::UrlFromClipboardText("http://h/x"), "http://h/x");
  EXPECT_EQ(app::UrlFromClipboardText("mms://h/live"), "mms://h/live");
  EXPECT_EQ(app::UrlFromClipboardText("https://h/x"), "https://h/x");
  EXPECT_EQ(app::UrlFromClipboardText("just words"), "");
}
