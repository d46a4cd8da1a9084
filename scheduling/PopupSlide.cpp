/*
 * Plans the popup's path once from the difference between screen and work area, then steps along
 * it. The caller holds the current position and passes it to Advance on each tick until that
 * returns true.
 */
#include "scheduling/PopupSlide.h"

#include <algorithm>

PopupSlide PlanPopupSlide(const PopupRect& screen, const PopupRect& work, int width, int height, int slideMs) {
  PopupSlide s;
  const bool narrower = work.width < screen.width;
  const bool lower = work.height < screen.height;
  // Width is compared before height, so a work area smaller both ways slides sideways.
  if (narrower && work.x == screen.x) {
    s.direction = kSlideLeft;  // panel on the right
    s.startX = work.Right();
    s.startY = work.Bottom() - height;
    s.endX = work.Right() - width;
    s.endY = s.startY;
  } else if (narrower) {
    s.direction = kSlideRight;  // panel on the left
    s.startX = work.x - width;
    s.startY = work.Bottom() - height;
    s.endX = work.x;
    s.endY = s.startY;
  } else if (lower && work.y != screen.y) {
    s.direction = kSlideDown;  // panel at the top
    s.startX = work.Right() - width;
    s.startY = work.y - height;
    s.endX = s.startX;
    s.endY = work.y;
  } else {
    s.direction = kSlideUp;  // panel at the bottom (or none)
    s.startX = work.Right() - width;
    s.startY = work.Bottom();
    s.endX = s.startX;
    s.endY = work.Bottom() - height;
  }
  const bool sideways = s.direction == kSlideLeft || s.direction == kSlideRight;
  // A height of 100 with slideMs 500 gives 50 steps of 10 ms. Both lower bounds of 1 matter: a
  // tiny popup would divide by zero, a very large one get interval 0.
  const int half = std::max(1, (sideways ? width : height) / 2);
  s.intervalMs = std::max(1, slideMs / half);
  return s;
}

bool PopupSlide::Advance(int& x, int& y, bool back) const {
  const int tx = back ? startX : endX;
  const int ty = back ? startY : endY;
  auto toward = [](int v, int target) {
    // Clamped to the target, so an odd distance of 5 goes 2, 4, 5 and the equality test below is
    // met.
    if (v < target) return std::min(v + kStep, target);
    return std::max(v - kStep, target);
  };
  x = toward(x, tx);
  y = toward(y, ty);
  return x == tx && y == ty;
}
