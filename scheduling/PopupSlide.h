// Where the completion popup appears and how it slides: it comes out of the
// side of the work area where the desktop's panel sits (found by comparing
// the work area with the screen), two pixels per timer tick, and goes back
// the same way. Plain geometry, so that the window only moves itself.
#pragma once

#include <cstdint>

struct PopupRect {
  int x = 0, y = 0, width = 0, height = 0;
  int Right() const { return x + width; }    // first column past the rectangle
  int Bottom() const { return y + height; }  // first row past the rectangle
  bool operator==(const PopupRect&) const = default;
};

// The slide direction, named after where the popup moves.
enum PopupDirection : int { kSlideDown = 1, kSlideRight = 2, kSlideLeft = 3, kSlideUp = 4 };

struct PopupSlide {
  PopupDirection direction = kSlideUp;
  int startX = 0, startY = 0;  // just outside the work area, next to the panel
  int endX = 0, endY = 0;      // fully inside it
  int intervalMs = 1;          // timer interval of one 2-pixel step
  static constexpr int kStep = 2;

  // The next position while sliding in (or, with back set, out); true when
  // the popup has reached the end (in: endX/endY, out: startX/startY).
  bool Advance(int& x, int& y, bool back) const;
};

// The panel is on the right when the work area is narrower than the screen
// and starts at its left edge; on the left when narrower and not starting
// there; at the top when lower and not starting at the top edge; otherwise
// at the bottom. slideMs is spread over half the popup's width (sliding
// sideways) or height.
PopupSlide PlanPopupSlide(const PopupRect& screen, const PopupRect& work, int width, int height, int slideMs);
