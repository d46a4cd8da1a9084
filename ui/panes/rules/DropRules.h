// The drop window's rules: where it goes when shown, what its saved place
// looks like, and when a press and release count as a click.
#pragma once

#include <cstdint>
#include <vector>

namespace droprules {

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// Where the window goes when nothing was saved.
inline constexpr Rect kDefaultPlace{50, 50, 100, 100};

// FWLocation: left, top, right, bottom as signed little-endian 32-bit numbers.
std::vector<uint8_t> EncodeLocation(const Rect& r);
// False unless exactly 16 bytes describing a rectangle of positive size.
bool DecodeLocation(const std::vector<uint8_t>& bytes, Rect& out);

// The saved place moved onto a screen: a place that lies on none of the
// screens' work areas (a screen since unplugged, a changed arrangement) moves
// onto the first screen, kept whole where it fits. The size stays.
Rect PlaceOnScreens(const Rect& saved, const std::vector<Rect>& screens);

// A release counts as a click only when the window did not move between
// press and release and the pointer stayed within a few pixels.
inline constexpr int kClickSlop = 3;
bool IsClick(int pressX, int pressY, int releaseX, int releaseY, bool windowMoved);

}  // namespace droprules
