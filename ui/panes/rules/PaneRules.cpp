/*
 * Decides from a download's record or status what the two views show and allow, without touching a
 * widget. Both bar functions first take the percentage and hand 100 to CompleteBar; below that the
 * status decides. The title uses the same percentage, so it agrees with the bar. The remaining
 * functions check a path and fit a picture into the pane.
 */
#include "ui/panes/rules/PaneRules.h"

#include "downloadlist/DownloadRecord.h"
#include "foundation/FileHelpers.h"
#include "translations/StringIds.h"

namespace panes {

int DownloadPercent(uint64_t received, uint64_t size) {
  const uint64_t whole = size == 0 ? 1 : size;
  // The 128-bit product cannot overflow, however large received is. 999 of 1000 gives 99, and 5 of
  // an unknown size gives 500, which is cut to 100 before the cast to int.
  const uint64_t pct = static_cast<uint64_t>(static_cast<unsigned __int128>(received) * 100 / whole);
  return static_cast<int>(pct > 100 ? 100 : pct);
}

namespace {

// Everything arrived: a full bar when the size was known, else the text that
// says why there is no bar.
BarState CompleteBar(const DownloadRecord& r) {
  BarState b;
  // Reached by percentage, not status: a running download of size 0 comes here with its first
  // byte.
  if (r.CanbeResumed != 0) {
    b.mode = kBarBlue;
    b.percent = 100;
  } else {
    b.mode = kBarFramedText;
    b.percent = 100;
    b.textId = r.IsStreaming != 0 ? IDS_STREAM_RECORDING : IDS_SIZE_UNKNOWN_SHORT;
  }
  return b;
}

BarState TextBar(uint32_t id) {
  BarState b;
  b.mode = kBarFramedText;
  b.textId = id;
  return b;
}

}  // namespace

BarState StatusWindowBar(const DownloadRecord& r) {
  const int pct = DownloadPercent(r.TotalBytesReceived, r.Size);
  if (pct == 100) return CompleteBar(r);
  BarState b;
  switch (r.Status) {
    case kStatusFailed: return TextBar(IDS_NODE_FAILED);
    case kStatusConnecting: return TextBar(IDS_BAR_CONNECTING);
    case kStatusQueued: return TextBar(IDS_NODE_QUEUED);
    case kStatusManual: return TextBar(IDS_NODE_NOT_STARTED);
    case kStatusStopped:
      b.mode = kBarGrey;
      b.percent = pct;
      return b;
    case kStatusDownloading:
      b.mode = kBarBlue;
      b.percent = pct;
      return b;
    default:
      // Other statuses, such as a completed download below 100 percent, leave the bar alone. That
      // works because the window shows the same download all its life.
      b.keep = true;
      return b;
  }
}

BarState PropertiesBar(const DownloadRecord& r) {
  const int pct = DownloadPercent(r.TotalBytesReceived, r.Size);
  if (pct == 100) return CompleteBar(r);
  BarState b;
  b.percent = pct;
  switch (r.Status) {
    case kStatusStopped:
      b.mode = kBarGrey;
      return b;
    case kStatusDownloading:
    case kStatusCompleted:
      b.mode = kBarBlue;
      return b;
    default:
      // The pane moves from download to download: it never keeps another
      // download's bar.
      b.mode = kBarText;
      // Clears the percentage set before the switch, so a text bar carries none.
      b.percent = 0;
      b.literal = "...";
      return b;
  }
}

StatusButtons StatusWindowButtons(int32_t status) {
  StatusButtons b;
  switch (status) {
    case kStatusCompleted: b.open = true; break;
    case kStatusQueued:
    case kStatusConnecting:
    case kStatusDownloading: b.stop = true; break;
    // Takes in failed, stopped, manual and scheduled as well as values unknown here, so exactly
    // one button is enabled for any status.
    default: b.start = true; break;
  }
  return b;
}

bool CloseOnCompletion(int32_t status, int32_t statusAtOpening, bool closeBox) {
  return status == kStatusCompleted && statusAtOpening != kStatusCompleted && closeBox;
}

std::string StatusWindowTitle(const std::string& percentFormat, const std::string& doneText,
                              const DownloadRecord& r) {
  const std::string name = NamePart(r.FileName);
  if (r.Status == kStatusCompleted) return doneText + name;
  // Only the two conversions the text is known to hold are expanded, so a
  // translation can never make this read arguments that are not there.
  const std::string pct = std::to_string(DownloadPercent(r.TotalBytesReceived, r.Size));
  std::string out;
  // One pass, so inserted text is never expanded again: at 45 percent "%d%% " becomes "45% ". Any
  // other "%", also one at the very end, is copied as it stands.
  for (size_t i = 0; i < percentFormat.size(); ++i) {
    if (percentFormat[i] == '%' && i + 1 < percentFormat.size()) {
      if (percentFormat[i + 1] == 'd') {
        out += pct;
        ++i;
        continue;
      }
      if (percentFormat[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += percentFormat[i];
  }
  return out + name;
}

EditableFields PropertiesEditable(int32_t status) {
  switch (status) {
    // The values are path, spin and connections in that order. A failed download takes a typed
    // connection count but has no spin buttons.
    case kStatusFailed: return {false, false, true};
    case kStatusStopped:
    case kStatusManual: return {true, true, true};
    case kStatusCompleted: return {false, false, false};
    default: return {false, true, true};
  }
}

bool PathAcceptable(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.back() == '/') return false;
  // Unsigned, so the bytes of UTF-8 letters, 0x80 and above, are not taken for negative control
  // characters.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  const std::string name = NamePart(path);
  return !name.empty() && name != "." && name != "..";
}

Rect PreviewRect(int imageW, int imageH, int W, int H) {
  if (imageW <= 0 || imageH <= 0 || W <= 0 || H <= 0) return {};
  // A picture that fits is never enlarged.
  if (imageW <= W && imageH <= H) return {(W - imageW) / 2, (H - imageH) / 2, imageW, imageH};
  // Compared as products, so no division happens at all.
  const int64_t paneShape = static_cast<int64_t>(W) * imageH;
  // paneShape < imageShape means W/H < imageW/imageH, so the width is the limit. A 400 x 200
  // picture in a 100 x 100 pane compares 20000 with 40000 and gets height 50 at y 25. Equal shapes
  // take the second branch and fill the pane.
  const int64_t imageShape = static_cast<int64_t>(imageW) * H;
  if (paneShape < imageShape) {
    const int h = static_cast<int>(static_cast<int64_t>(W) * imageH / imageW);
    return {0, (H - h) / 2, W, h};
  }
  const int w = static_cast<int>(static_cast<int64_t>(H) * imageW / imageH);
  return {(W - w) / 2, 0, w, H};
}

}  // namespace panes
