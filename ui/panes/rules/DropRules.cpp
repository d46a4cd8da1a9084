/*
 * Turns the window's rectangle into bytes and back, and decides where it may appear and what
 * counts as a click. DecodeLocation undoes EncodeLocation but refuses empty rectangles.
 */
#include "ui/panes/rules/DropRules.h"

#include <algorithm>
#include <cstdlib>

namespace droprules {

std::vector<uint8_t> EncodeLocation(const Rect& r) {
  std::vector<uint8_t> out;
  for (int32_t v : {r.left, r.top, r.right, r.bottom}) {
    // Unsigned, so the shifts are well defined for negative places: -1 gives four FF bytes, 50
    // gives 32 00 00 00.
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  return out;
}

bool DecodeLocation(const std::vector<uint8_t>& bytes, Rect& out) {
  if (bytes.size() != 16) return false;
  int32_t v[4];
  for (int k = 0; k < 4; ++k) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(bytes[k * 4 + i]) << (8 * i);
    v[k] = static_cast<int32_t>(u);
  }
  Rect r{v[0], v[1], v[2], v[3]};
  // out is untouched on failure, so the caller's value survives.
  if (r.right <= r.left || r.bottom <= r.top) return false;
  out = r;
  return true;
}

namespace {

int64_t Overlap(const Rect& a, const Rect& b) {
  const int64_t w = std::min<int64_t>(a.right, b.right) - std::max<int64_t>(a.left, b.left);
  const int64_t h = std::min<int64_t>(a.bottom, b.bottom) - std::max<int64_t>(a.top, b.top);
  // Both sides are tested, since two negative gaps would multiply to a positive area.
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

Rect PlaceOnScreens(const Rect& saved, const std::vector<Rect>& screens) {
  if (screens.empty()) return saved;
  // Enough of it on some screen to grab and drag: leave it where it is.
  const int64_t need = std::min<int64_t>(static_cast<int64_t>(saved.Width()) * saved.Height(), 20 * 20);
  // Each screen counts alone. A 50 x 50 window needs 400 square pixels on one of them, a 10 x 10
  // window its whole 100.
  for (const Rect& s : screens) {
    if (Overlap(saved, s) >= need) return saved;
  }
  const Rect& s = screens.front();
  const int32_t w = saved.Width(), h = saved.Height();
  Rect r;
  // On a screen from 0 to 1920, a window 50 wide saved at 3000 moves to 1870. The inner max keeps
  // the upper limit from falling below the lower, which std::clamp forbids; a window wider than
  // the screen starts at its left edge.
  r.left = std::clamp<int64_t>(saved.left, s.left, std::max<int64_t>(s.left, static_cast<int64_t>(s.right) - w));
  r.top = std::clamp<int64_t>(saved.top, s.top, std::max<int64_t>(s.top, static_cast<int64_t>(s.bottom) - h));
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

bool IsClick(int pressX, int pressY, int releaseX, int releaseY, bool windowMoved) {
  if (windowMoved) return false;
  return std::abs(releaseX - pressX) <= kClickSlop && std::abs(releaseY - pressY) <= kClickSlop;
}

}  // namespace droprules
