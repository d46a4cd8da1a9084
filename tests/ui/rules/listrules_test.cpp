// The list view's rules that need no window: which commands a selection
// enables, the column layout, the row colours, the category order.
#include <gtest/gtest.h>

#include "downloadlist/DownloadRecord.h"
#include "translations/StringIds.h"
#include "ui/categories/rules/CategoryOrder.h"
#include "ui/list/rules/ColumnLayout.h"
#include "ui/list/rules/CommandFlags.h"
#include "ui/list/rules/RowColours.h"
#include "ui/list/rules/StatusWindowMap.h"

namespace {

struct FlagCase {
  const char* name;
  std::vector<SelectedDownload> selection;
  bool open, start, stop, redownload, remove, priority;
};

TEST(CommandFlags, FollowTheSelection) {
  const SelectedDownload completed{kStatusCompleted, true};
  const SelectedDownload stopped{kStatusStopped, true};
  const SelectedDownload deadStream{kStatusStopped, false};
  const SelectedDownload failed{kStatusFailed, true};
  const SelectedDownload added{kStatusManual, true};
  const SelectedDownload scheduled{kStatusScheduled, true};
  const SelectedDownload queued{kStatusQueued, true};
  const SelectedDownload running{kStatusDownloading, true};
  const SelectedDownload connecting{kStatusConnecting, true};
  const FlagCase cases[] = {
      // name, selection, open start stop redownload remove priority
      {"one completed", {completed}, true, false, false, true, true, false},
      {"two completed", {completed, completed}, true, false, false, false, true, false},
      {"completed and stopped", {completed, stopped}, false, true, false, false, true, false},
      {"completed and dead stream", {completed, deadStream}, false, false, false, false, true, false},
      {"failed and added", {failed, added}, false, true, false, false, true, true},
      {"scheduled", {scheduled}, false, true, false, false, true, false},
      {"downloading", {running}, false, false, true, false, false, false},
      {"connecting and completed", {connecting, completed}, false, false, true, false, false, false},
      {"stopped and queued", {stopped, queued}, false, false, true, false, false, false},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ListCommandFlags f = ComputeCommandFlags(c.selection);
    EXPECT_EQ(f.open, c.open);
    EXPECT_EQ(f.start, c.start);
    EXPECT_EQ(f.stop, c.stop);
    EXPECT_EQ(f.redownload, c.redownload);
    EXPECT_EQ(f.remove, c.remove);
    EXPECT_EQ(f.priority, c.priority);
    // Whatever is selected can be copied, deleted, moved, exported and
    // followed in status windows.
    EXPECT_TRUE(f.copyUrl && f.del && f.exportList && f.moveTo);
    EXPECT_TRUE(CommandEnabled(f, ID_STATUS_WINDOW));
    EXPECT_EQ(CommandEnabled(f, ID_TB_START), c.start);
    EXPECT_EQ(CommandEnabled(f, ID_PRIORITY_1), c.priority);
    EXPECT_TRUE(CommandEnabled(f, 30006));
  }
}

TEST(CommandFlags, NothingSelectedEnablesNothing) {
  const ListCommandFlags f = ComputeCommandFlags({});
  for (uint32_t id : {ID_OPEN, ID_COPY_URL, ID_START, ID_STOP, ID_REDOWNLOAD, ID_REMOVE, ID_DELETE, ID_STATUS_WINDOW,
                      ID_EXPORT_LIST, ID_PRIORITY_NONE, ID_MOVE_TO_NO_CATEGORY, 30006u}) {
    EXPECT_FALSE(CommandEnabled(f, id)) << id;
  }
}

std::vector<int> Widths() { return {25, 120, 90, 80, 80, 80, 70, 50, 114, 65, 65, 50, 345}; }

TEST(ColumnLayout, DefaultTextRoundTrips) {
  ColumnLayout l(Widths());
  l.Apply(kDefaultColumnLayout);
  EXPECT_EQ(l.Format(), kDefaultColumnLayout);
}

TEST(ColumnLayout, StoredHiddenColumnStaysHiddenWithItsWidth) {
  ColumnLayout l(Widths());
  l.Apply("1 25 1%1 120 2%1 90 3%1 80 4%1 80 5%0 80 0%1 70 6%1 50 7%1 114 8%1 65 9%1 65 10%1 50 11%1 345 12%");
  EXPECT_FALSE(l.Visible(5));
  EXPECT_EQ(l.Width(5), 0);
  EXPECT_EQ(l.ColumnAt(0), 5);
  ColumnLayout again(Widths());
  again.Apply(l.Format());
  EXPECT_FALSE(again.Visible(5));
  EXPECT_EQ(again.RecordedWidth(5), 80);
}

TEST(ColumnLayout, ShortOrDamagedTextsLeaveTheRestAsCreated) {
  ColumnLayout shortText(Widths());
  shortText.Apply("1 40 0%0 99 1%");
  EXPECT_EQ(shortText.Width(0), 40);
  EXPECT_FALSE(shortText.Visible(1));
  for (int c = 2; c < 13; ++c) {
    EXPECT_TRUE(shortText.Visible(c));
    EXPECT_EQ(shortText.Width(c), Widths()[c]);
    EXPECT_EQ(shortText.PositionOf(c), c);
  }
  // Two columns claiming position 0: the order is not taken.
  ColumnLayout clash(Widths());
  clash.Apply("1 25 0%1 120 0%");
  EXPECT_EQ(clash.ColumnAt(0), 0);
  EXPECT_EQ(clash.ColumnAt(1), 1);
  ColumnLayout junk(Widths());
  junk.Apply("garbage%1 2 3");
  EXPECT_EQ(junk.Format(), kDefaultColumnLayout);
}

TEST(ColumnLayout, HideMovesFirstAndShowReturnsIt) {
  ColumnLayout l(Widths());
  l.Hide(4);
  EXPECT_EQ(l.ColumnAt(0), 4);
  EXPECT_EQ(l.ColumnAt(1), 0);
  EXPECT_EQ(l.Width(4), 0);
  l.SetWidth(4, 500);  // ignored while hidden
  l.Show(4);
  EXPECT_TRUE(l.Visible(4));
  EXPECT_EQ(l.Width(4), 80);
  EXPECT_EQ(l.Format(), kDefaultColumnLayout);
  // Two hidden columns come back in their places.
  l.Hide(3);
  l.Hide(7);
  l.Show(3);
  l.Show(7);
  EXPECT_EQ(l.Format(), kDefaultColumnLayout);
}

TEST(RowColours, ByExtensionWithoutRegardToCase) {
  ColourSettings s;
  s.BackColour = Rgb(250, 250, 250);
  s.HighlightColour = Rgb(1, 2, 3);
  struct Case {
    const char* name;
    uint32_t back;
  } cases[] = {
      {"/d/movie.FLV", Rgb(183, 232, 247)}, {"/d/a.Jpeg", Rgb(229, 237, 229)},
      {"/d/song.mp3", Rgb(233, 233, 247)},  {"/d/src.tar.GZ", Rgb(255, 221, 221)},
      {"/d/setup.exe", Rgb(250, 250, 250)}, {"/d/notes.txt", Rgb(250, 250, 250)},
      {"/d.zip/README", Rgb(250, 250, 250)}, {"", Rgb(250, 250, 250)},
  };
  for (const Case& c : cases) {
    const RowColours rc = RowColoursFor(c.name, s);
    EXPECT_EQ(rc.back, c.back) << c.name;
    EXPECT_EQ(rc.selectedBack, Rgb(1, 2, 3)) << c.name;
  }
}

TEST(StatusWindowMap, IdsBeyondSixteenBitsStayApart) {
  StatusWindowMap<int> m;
  EXPECT_TRUE(m.Register(1, 10));
  EXPECT_TRUE(m.Register(65537, 20));
  EXPECT_FALSE(m.Register(1, 30));
  EXPECT_EQ(m.Find(1), 10);
  EXPECT_EQ(m.Find(65537), 20);
  m.Forget(65537);
  EXPECT_EQ(m.Find(65537), 0);
  EXPECT_EQ(m.Find(1), 10);
}

CategoryRecord Cat(uint32_t id, uint32_t parent) {
  CategoryRecord c;
  c.CATEGORYID = id;
  c.ParentID = parent;
  return c;
}

std::vector<uint32_t> Ids(const std::vector<CategoryPlace>& places) {
  std::vector<uint32_t> ids;
  for (const CategoryPlace& p : places) ids.push_back(p.id);
  return ids;
}

TEST(CategoryOrder, DepthFirstInTableOrder) {
  const auto places = OrderCategories({Cat(2, 1), Cat(6, 2), Cat(3, 1), Cat(7, 6), Cat(8, 2)});
  EXPECT_EQ(Ids(places), (std::vector<uint32_t>{2, 6, 7, 8, 3}));
  EXPECT_EQ(places[2].parent, 6u);
  EXPECT_EQ(places[2].depth, 2);
}

TEST(CategoryOrder, LoopsOrphansAndRepeatsLandUnderTheRootOnce) {
  // 6 and 7 are each other's parent, 8 is its own, 9's parent is gone, 10
  // is listed twice.
  const auto places =
      OrderCategories({Cat(2, 1), Cat(6, 7), Cat(7, 6), Cat(8, 8), Cat(9, 44), Cat(10, 2), Cat(10, 10)});
  EXPECT_EQ(Ids(places), (std::vector<uint32_t>{2, 10, 6, 7, 8, 9}));
  for (const CategoryPlace& p : places) {
    if (p.id == 6 || p.id == 8 || p.id == 9) {
      EXPECT_EQ(p.parent, kCategoryRoot) << p.id;
    }
  }
}

}  // namespace
