// What the properties pane and the status window show of one download and
// what they let the user change, decided without a window.
#pragma once

#include <cstdint>
#include <string>

struct DownloadRecord;

namespace panes {

// The four looks of the shared progress bar.
enum BarMode : int {
  kBarText = 0,        // text only
  kBarFramedText = 1,  // text in a frame
  kBarGrey = 2,        // grey bar: progress kept, nothing coming in
  kBarBlue = 3,        // blue bar: data coming in
};

struct BarState {
  int mode = kBarText;
  int percent = 0;
  uint32_t textId = 0;  // language text of the text modes; 0 with literal
  std::string literal;  // a fixed text ("...") when textId is 0
  bool keep = false;    // leave the bar as it was
  bool operator==(const BarState&) const = default;
};

// received / size as a whole percentage, truncated, at most 100; a size of 0
// counts as 1 (so anything received of an unknown size is 100).
int DownloadPercent(uint64_t received, uint64_t size);

// The status window's bar: at 100 a blue bar when the download can resume,
// else the framed "size unknown" or "stream" text; below 100 by status.
BarState StatusWindowBar(const DownloadRecord& r);
// The properties pane's bar: as the status window at 100; below it "..." for
// failed, queued, added and connecting downloads, a grey bar when stopped and
// a blue one while receiving.
BarState PropertiesBar(const DownloadRecord& r);

struct StatusButtons {
  bool open = false;
  bool start = false;
  bool stop = false;
  bool operator==(const StatusButtons&) const = default;
};
StatusButtons StatusWindowButtons(int32_t status);

// The status window closes by itself when its download has just completed,
// it was not complete when the window opened, and the user asked for it.
bool CloseOnCompletion(int32_t status, int32_t statusAtOpening, bool closeBox);

// The title: the percentage text (with "%d" replaced by the whole percentage
// and "%%" by "%") and the file name; a completed download shows doneText
// and the name.
std::string StatusWindowTitle(const std::string& percentFormat, const std::string& doneText,
                              const DownloadRecord& r);

// Which fields of the properties pane the user may change in a status.
struct EditableFields {
  bool path = false;          // the file path field
  bool spin = false;          // the connections spin buttons
  bool connections = false;   // the connections field is writable
  bool operator==(const EditableFields&) const = default;
};
EditableFields PropertiesEditable(int32_t status);

// A file path the properties pane may store: absolute, naming a file (not
// only a folder), without control characters.
bool PathAcceptable(const std::string& path);

// The connection counts a download may use.
inline constexpr int kMinConnections = 1;
inline constexpr int kMaxConnections = 10;
inline bool ConnectionsAcceptable(long long n) { return n >= kMinConnections && n <= kMaxConnections; }

// Where a picture of imageW x imageH goes in a pane of W x H: at its own size
// and centred when it fits, else scaled down keeping its shape and centred.
// An empty pane or picture gives an empty rectangle.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};
Rect PreviewRect(int imageW, int imageH, int W, int H);

}  // namespace panes
