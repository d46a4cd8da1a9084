// The rules of the panes without a window: the progress bar's states, the
// status window's title, buttons and closing, what the properties pane may
// store, the preview's fit, the speed meter, the drop window's click and
// placement, and the web search addresses.
#include <gtest/gtest.h>

#include <memory>

#include "downloadlist/DownloadListStore.h"
#include "tests/support/TempDir.h"
#include "translations/StringIds.h"
#include "ui/panes/rules/DropRules.h"
#include "ui/panes/rules/PaneRules.h"
#include "ui/panes/rules/SearchAddress.h"
#include "ui/panes/rules/SpeedMeter.h"

using namespace panes;

namespace {

// The name carries a folder on purpose: the title tests below expect only "film.mkv" to come out
// of it. The defaults describe a resumable download that is not a stream, so a case states these
// two only where they matter.
DownloadRecord Rec(int32_t status, uint32_t received, uint32_t size, uint32_t resumable = 1, uint32_t streaming = 0) {
  DownloadRecord r;
  r.Status = status;
  r.TotalBytesReceived = received;
  r.Size = size;
  r.CanbeResumed = resumable;
  r.IsStreaming = streaming;
  r.FileName = "/home/u/Downloads/film.mkv";
  return r;
}

}  // namespace

TEST(ProgressBar, StatusTimesSize) {
  struct Case {
    const char* name;
    DownloadRecord r;
    // The values of a BarState stand in this order: mode, percentage, id of a text, literal text,
    // and a last flag that is set only for the scheduled window bar. The two bars are kept apart
    // because they differ while nothing is being received: the window names the state, the
    // properties pane shows "...".
    BarState status;      // the status window's bar
    BarState properties;  // the properties pane's bar
  };
  // Shared by the finished download and by the one that received more than its size: 2000 of 1000
  // bytes would be 200 %, and the bar must stop at 100.
  const BarState full{kBarBlue, 100, 0, "", false};
  // The percentage is cut, not rounded: 379 of 1000 bytes is 37.9 % and must give 37.
  const Case cases[] = {
      {"receiving, known size", Rec(kStatusDownloading, 379, 1000), {kBarBlue, 37, 0, "", false}, {kBarBlue, 37, 0, "", false}},
      {"stopped, known size", Rec(kStatusStopped, 500, 1000), {kBarGrey, 50, 0, "", false}, {kBarGrey, 50, 0, "", false}},
      {"failed", Rec(kStatusFailed, 10, 1000), {kBarFramedText, 0, IDS_NODE_FAILED, "", false}, {kBarText, 0, 0, "...", false}},
      {"connecting", Rec(kStatusConnecting, 0, 0), {kBarFramedText, 0, IDS_BAR_CONNECTING, "", false}, {kBarText, 0, 0, "...", false}},
      {"queued", Rec(kStatusQueued, 0, 1000), {kBarFramedText, 0, IDS_NODE_QUEUED, "", false}, {kBarText, 0, 0, "...", false}},
      {"added", Rec(kStatusManual, 0, 1000), {kBarFramedText, 0, IDS_NODE_NOT_STARTED, "", false}, {kBarText, 0, 0, "...", false}},
      {"scheduled keeps the window's bar", Rec(kStatusScheduled, 0, 1000), {kBarText, 0, 0, "", true}, {kBarText, 0, 0, "...", false}},
      {"complete, known size", Rec(kStatusCompleted, 1000, 1000), full, full},
      // A size of 0 counts as 1: anything received is 100 %.
      {"unknown size, not resumable", Rec(kStatusDownloading, 5000, 0, 0),
       {kBarFramedText, 100, IDS_SIZE_UNKNOWN_SHORT, "", false}, {kBarFramedText, 100, IDS_SIZE_UNKNOWN_SHORT, "", false}},
      {"stream recording", Rec(kStatusDownloading, 5000, 0, 0, 1),
       {kBarFramedText, 100, IDS_STREAM_RECORDING, "", false}, {kBarFramedText, 100, IDS_STREAM_RECORDING, "", false}},
      {"more than the size", Rec(kStatusDownloading, 2000, 1000), full, full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusWindowBar(c.r), c.status);
    EXPECT_EQ(PropertiesBar(c.r), c.properties);
  }
  // Never a mode outside the four the bar knows.
  for (int32_t s = kStatusFailed; s <= kStatusDownloading; ++s) {
    // Every integer between the two statuses is tried, with size 0 for the unknown size and 1000
    // for the known one. The comparison takes kBarBlue as the highest mode, so a new mode with a
    // larger value makes this loop fail.
    for (uint32_t size : {0u, 1000u}) {
      EXPECT_LE(PropertiesBar(Rec(s, 100, size)).mode, kBarBlue);
      EXPECT_LE(StatusWindowBar(Rec(s, 100, size)).mode, kBarBlue);
    }
  }
}

TEST(StatusWindow, TitleButtonsAndClosing) {
  // 379 * 100 / 1000 is cut to 37, "%%" becomes one percent sign, and the folder is taken off the
  // file name.
  EXPECT_EQ(StatusWindowTitle("%d%% of ", "Completed: ", Rec(kStatusDownloading, 379, 1000)), "37% of film.mkv");
  // For a finished download the second text replaces the whole percentage format.
  EXPECT_EQ(StatusWindowTitle("%d%% of ", "Completed: ", Rec(kStatusCompleted, 1000, 1000)), "Completed: film.mkv");
  // A translation cannot make the title read what is not there.
  EXPECT_EQ(StatusWindowTitle("%s %d %n", "", Rec(kStatusDownloading, 0, 10)), "%s 0 %nfilm.mkv");

  // Exactly one of the three flags is set in each of the eight statuses, so a new status needs a
  // place in one of these groups.
  EXPECT_EQ(StatusWindowButtons(kStatusCompleted), (StatusButtons{true, false, false}));
  for (int32_t s : {kStatusQueued, kStatusConnecting, kStatusDownloading})
    EXPECT_EQ(StatusWindowButtons(s), (StatusButtons{false, false, true})) << s;
  for (int32_t s : {kStatusFailed, kStatusStopped, kStatusManual, kStatusScheduled})
    EXPECT_EQ(StatusWindowButtons(s), (StatusButtons{false, true, false})) << s;

  // Three things must hold together: the status is now complete, the one before was not, and the
  // last argument is true. Each of the next three lines breaks just one of them.
  EXPECT_TRUE(CloseOnCompletion(kStatusCompleted, kStatusDownloading, true));
  EXPECT_FALSE(CloseOnCompletion(kStatusCompleted, kStatusDownloading, false));
  EXPECT_FALSE(CloseOnCompletion(kStatusCompleted, kStatusCompleted, true));  // opened on a finished one
  EXPECT_FALSE(CloseOnCompletion(kStatusStopped, kStatusDownloading, true));
}

TEST(PropertiesPane, WhatMayBeStored) {
  const struct {
    const char* path;
    bool ok;
  } paths[] = {
      {"/home/u/Downloads/a.zip", true}, {"/a", true},      {"", false},
      {"a.zip", false},                  {"Downloads/a.zip", false}, {"/home/u/Downloads/", false},
      {"/", false},                      {"/home/u/..", false},      {"/home/u/a\nb.zip", false},
  };
  // A path must be absolute and end in a usable file name. "/" and a trailing slash leave that
  // name empty, ".." names a folder, and a line feed inside the name is refused as well.
  for (const auto& p : paths) EXPECT_EQ(PathAcceptable(p.path), p.ok) << p.path;
  // The range is 1 to 10 with both ends included; the four calls stand on either side of each
  // limit.
  EXPECT_FALSE(ConnectionsAcceptable(0));
  EXPECT_TRUE(ConnectionsAcceptable(1));
  EXPECT_TRUE(ConnectionsAcceptable(10));
  EXPECT_FALSE(ConnectionsAcceptable(11));

  // The three flags are independent. A failed download keeps only the last field open, a running
  // one locks only the first, and a finished one locks them all.
  EXPECT_EQ(PropertiesEditable(kStatusFailed), (EditableFields{false, false, true}));
  EXPECT_EQ(PropertiesEditable(kStatusStopped), (EditableFields{true, true, true}));
  EXPECT_EQ(PropertiesEditable(kStatusManual), (EditableFields{true, true, true}));
  EXPECT_EQ(PropertiesEditable(kStatusCompleted), (EditableFields{false, false, false}));
  EXPECT_EQ(PropertiesEditable(kStatusDownloading), (EditableFields{false, true, true}));
}

TEST(Preview, FitKeepsTheShapeAndNeverDividesByZero) {
  // This Rect holds x, y, width and height. The width sets the scale: 300 / 1000 is 0.3, the
  // height becomes 500 * 0.3 = 150, and the 150 left over is split into 75 above and 75 below.
  EXPECT_EQ(PreviewRect(1000, 500, 300, 300), (Rect{0, 75, 300, 150}));
  EXPECT_EQ(PreviewRect(500, 1000, 300, 300), (Rect{75, 0, 150, 300}));
  // A small picture is not enlarged: (300 - 50) / 2 is 125 and (200 - 50) / 2 is 75.
  EXPECT_EQ(PreviewRect(50, 50, 300, 200), (Rect{125, 75, 50, 50}));  // fits: own size, centred
  // A collapsed pane or an empty picture draws nothing.
  EXPECT_EQ(PreviewRect(1000, 500, 0, 0), Rect{});
  // One side of zero is enough for the empty rectangle, even though the width alone would still
  // give a scale.
  EXPECT_EQ(PreviewRect(1000, 500, 300, 0), Rect{});
  // Here the picture's own sides are zero, which would otherwise end up as the divisor of the
  // scale.
  EXPECT_EQ(PreviewRect(0, 0, 300, 300), Rect{});
}

TEST(SpeedMeter, SumsTheLatestSpeedOfEachRunningDownload) {
  zvtest::TempDir dir;
  CDownloadListStore store;
  DownloadListOptions o;
  o.folder = dir.Path() + "/data";
  o.durable = false;
  ASSERT_EQ(store.Open(false, o), 1);
  {
    // The meter works on the store through a pointer, so this block ends the meter's life before
    // store.Close() below.
    CSpeedMeter meter(&store);
    uint32_t a = 0, b = 0;
    DownloadRecord r;
    r.URLorg = r.URL = "http://127.0.0.1/a";
    r.FileName = dir.Path() + "/a";
    r.Status = kStatusManual;
    // Success is 0 for Add but 1 for Open above, so the two checks compare with different numbers.
    ASSERT_EQ(store.Add(r, a), 0);
    r.URLorg = r.URL = "http://127.0.0.1/b";
    r.FileName = dir.Path() + "/b";
    ASSERT_EQ(store.Add(r, b), 0);
    EXPECT_EQ(meter.Total(), 0u);  // nothing running: flat
    // Both downloads are led through the states in order, queued, connecting, receiving, because
    // the meter counts only running ones.
    for (uint32_t id : {a, b}) {
      ASSERT_TRUE(store.Queue(id));
      ASSERT_TRUE(store.MarkConnecting(id));
      ASSERT_TRUE(store.MarkReceiving(id));
    }
    DownloadProgress p;
    p.speed = 1000;
    ASSERT_TRUE(store.UpdateProgress(a, p));
    ASSERT_TRUE(store.UpdateProgress(a, p));  // two reports in one second count once
    p.speed = 24;
    ASSERT_TRUE(store.UpdateProgress(b, p));
    // 1000 + 24. Adding up every report instead of keeping the latest for each download would give
    // 2024.
    EXPECT_EQ(meter.Total(), 1024u);
    p.speed = 3000;
    ASSERT_TRUE(store.UpdateProgress(a, p));
    // The new speed replaces the old one of the same download: 3000 + 24, not 4024.
    EXPECT_EQ(meter.Total(), 3024u);
    // A stopped download and a deleted one drop out.
    ASSERT_TRUE(store.Stop(a, {}, p));
    // Stop was handed a progress whose speed is still 3000, yet only the 24 of the other download
    // may remain.
    EXPECT_EQ(meter.Total(), 24u);
    ASSERT_TRUE(store.Delete(b));
    EXPECT_EQ(meter.Total(), 0u);
  }
  // A meter without a store is allowed and reads as zero.
  CSpeedMeter none(nullptr);
  EXPECT_EQ(none.Total(), 0u);
  store.Close();
}

TEST(DropWindow, OnlyAStillPressIsAClick) {
  EXPECT_TRUE(droprules::IsClick(10, 10, 10, 10, false));
  // The pointer moved 2 to the right and 1 up, which still counts as standing still, so a slightly
  // shaky press works.
  EXPECT_TRUE(droprules::IsClick(10, 10, 12, 9, false));
  EXPECT_FALSE(droprules::IsClick(10, 10, 60, 40, false));  // dragged
  // Both points are equal, so only the last argument can turn this press down.
  EXPECT_FALSE(droprules::IsClick(10, 10, 10, 10, true));   // moved and came back
}

TEST(DropWindow, SavedPlaceComesBackOntoAScreen) {
  using droprules::Rect;
  // Unlike the preview's rectangle, this one holds left, top, right and bottom.
  const std::vector<Rect> one{{0, 0, 1280, 800}};
  Rect r;
  // Negative coordinates must survive the round trip, since a screen may lie left of the main one.
  ASSERT_TRUE(droprules::DecodeLocation(droprules::EncodeLocation({-300, 40, -200, 90}), r));
  EXPECT_EQ(r, (Rect{-300, 40, -200, 90}));
  // On a screen that is gone (left of the only one): moved onto it, size kept.
  EXPECT_EQ(droprules::PlaceOnScreens(r, one), (Rect{0, 40, 100, 90}));
  // The window is 100 by 50 and is pushed back until it touches the corner: 1280 - 100 = 1180 and
  // 800 - 50 = 750.
  EXPECT_EQ(droprules::PlaceOnScreens({3000, 2000, 3100, 2050}, one), (Rect{1180, 750, 1280, 800}));
  // Where it can still be grabbed it stays, also on a second screen.
  EXPECT_EQ(droprules::PlaceOnScreens({1250, 10, 1350, 60}, one), (Rect{1250, 10, 1350, 60}));
  const std::vector<Rect> two{{0, 0, 1280, 800}, {1280, 0, 2560, 800}};
  EXPECT_EQ(droprules::PlaceOnScreens({2000, 100, 2100, 150}, two), (Rect{2000, 100, 2100, 150}));
  // Nothing saved, or a damaged value: no place.
  EXPECT_FALSE(droprules::DecodeLocation({}, r));
  EXPECT_FALSE(droprules::DecodeLocation(std::vector<uint8_t>(15, 0), r));
  // The value is encoded correctly, but left and right are both 50, so the window would have no
  // width.
  EXPECT_FALSE(droprules::DecodeLocation(droprules::EncodeLocation({50, 50, 50, 100}), r));
}

TEST(WebSearch, AddressesOfATableOfTexts) {
  const std::string tail = "&o=" + std::string(search::kPartner) + "&l=dis";
  const std::string web = std::string(search::kRoot) + "web?q=";
  const struct {
    const char* text;
    const char* query;
  } cases[] = {
      {"50% off & more", "50%25+off+%26+more"},
      {"  padded words\t", "padded+words"},
      {"", ""},
      {"   ", ""},
      {"a+b=c?#x", "a%2Bb%3Dc%3F%23x"},
      // UTF-8 is escaped byte by byte, once: no second conversion.
      {"Grüße", "Gr%C3%BC%C3%9Fe"},
      {"日本", "%E6%97%A5%E6%9C%AC"},
      {"line\nbreak", "line%0Abreak"},
  };
  // Blanks at the ends are cut and inner ones become "+", which is why a typed "+" has to become
  // "%2B". An empty text still gives a full address with an empty query.
  for (const auto& c : cases) {
    EXPECT_EQ(search::SearchAddress(0, c.text), web + c.query + tail) << c.text;
  }
  // The first argument picks the kind of search: 1 and 2 change the path and add a tool, 7 keeps
  // the web path and adds only the tool, and 0 above adds none.
  EXPECT_EQ(search::SearchAddress(1, "cat"), std::string(search::kRoot) + "pictures?q=cat" + tail + "&tool=img");
  EXPECT_EQ(search::SearchAddress(2, "cat"), std::string(search::kRoot) + "video?q=cat" + tail + "&tool=vid");
  EXPECT_EQ(search::SearchAddress(7, "ZV"), web + "ZV" + tail + "&tool=stk");
  EXPECT_EQ(search::HomeAddress(), std::string(search::kRoot) + "web?o=" + search::kPartner + "&l=dis");

  search::History h;
  // Add tells whether the text was new. Texts are trimmed before they are compared, so " cats " is
  // a repeat and blanks alone are refused; Texts() keeps the order of entry.
  EXPECT_TRUE(h.Add("cats"));
  EXPECT_FALSE(h.Add(" cats "));
  EXPECT_FALSE(h.Add("  "));
  EXPECT_TRUE(h.Add("dogs"));
  EXPECT_EQ(h.Texts(), (std::vector<std::string>{"cats", "dogs"}));
  h.Clear();
  EXPECT_TRUE(h.Texts().empty());
}
