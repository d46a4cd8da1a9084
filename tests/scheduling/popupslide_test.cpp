// Where the completion popup slides in from, by the side of the desktop's panel.
#include <gtest/gtest.h>

#include "scheduling/PopupSlide.h"

namespace {

// Plans the slide of a 300 by 100 popup for each panel side, then walks it out and back to show
// that both ways end exactly on the planned points.
TEST(PopupSlide, ComesOutOfThePanelsSideAndGoesBack) {
  const PopupRect screen{0, 0, 1920, 1080};
  // The last two numbers of a work area read as width and height: in the left row 60 + 1860 =
  // 1920. With no panel the popup rises from the bottom edge. The interval is a whole division, so
  // 200 ms over 150 steps gives 1.
  const struct {
    const char* panel;
    PopupRect work;
    PopupDirection direction;
    int startX, startY, endX, endY, intervalMs;
  } cases[] = {
      {"bottom", {0, 0, 1920, 1040}, kSlideUp, 1920 - 300, 1040, 1920 - 300, 1040 - 100, 200 / 50},
      {"top", {0, 40, 1920, 1040}, kSlideDown, 1920 - 300, 40 - 100, 1920 - 300, 40, 200 / 50},
      {"right", {0, 0, 1860, 1080}, kSlideLeft, 1860, 1080 - 100, 1860 - 300, 1080 - 100, 200 / 150},
      {"left", {60, 0, 1860, 1080}, kSlideRight, 60 - 300, 1080 - 100, 60, 1080 - 100, 200 / 150},
      {"none", {0, 0, 1920, 1080}, kSlideUp, 1920 - 300, 1080, 1920 - 300, 1080 - 100, 200 / 50},
  };
  for (const auto& c : cases) {
    PopupSlide s = PlanPopupSlide(screen, c.work, 300, 100, 200);
    EXPECT_EQ(s.direction, c.direction) << c.panel;
    EXPECT_EQ(s.startX, c.startX) << c.panel;
    EXPECT_EQ(s.startY, c.startY) << c.panel;
    EXPECT_EQ(s.endX, c.endX) << c.panel;
    EXPECT_EQ(s.endY, c.endY) << c.panel;
    EXPECT_EQ(s.intervalMs, c.intervalMs) << c.panel;
    // In two pixels a step, then back out the same way.
    int x = s.startX, y = s.startY, steps = 0;
    while (!s.Advance(x, y, false)) ASSERT_LT(++steps, 1000) << c.panel;
    EXPECT_EQ(x, s.endX);
    EXPECT_EQ(y, s.endY);
    const bool sideways = c.direction == kSlideLeft || c.direction == kSlideRight;
    // Advance returns true on the step that arrives, which the loop does not count, hence the + 1:
    // 100 pixels take 49 + 1 = 50 steps.
    EXPECT_EQ(steps + 1, (sideways ? 300 : 100) / 2) << c.panel;
    while (!s.Advance(x, y, true)) ASSERT_LT(++steps, 2000) << c.panel;
    EXPECT_EQ(x, s.startX);
    EXPECT_EQ(y, s.startY);
  }
}

}  // namespace
