// The detected-video list of a toolbar: entries in arrival order, the 20488-byte
// video record they travel in (the hand-off record's layout) and the
// "DetectedVideoList" snapshot in the settings key.
//
//   offset  size   content
//   0       4      command (1000 for a list entry)
//   4       4      100 = narrow (UTF-8) title, 101 = UTF-16LE title
//   8       10240  title bytes, zero-padded
//   10248   10240  video address, zero-padded
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/HandOffRecord.h"

namespace toolband {

// Commands between the toolbars of one browser window.
inline constexpr int32_t kRecAppendVideo = 1000;
inline constexpr int32_t kRecWriteSnapshot = 1001;
inline constexpr int32_t kRecClearList = 1002;

inline constexpr char kSnapshotValue[] = "DetectedVideoList";
inline constexpr size_t kWideTitleMax = 2047;   // UTF-16 units of a wide title

struct DetectedVideo {
  std::string URL;
  int32_t titleKind = 0;        // 0 narrow valid, 1 wide valid
  std::string narrowTitle;      // UTF-8
  std::u16string wideTitle;     // at most 2047 units
};

// The command of a record (its first four bytes); -1 when shorter than four.
int32_t RecordCommand(const uint8_t* data, size_t size);

// The entry a command-1000 record describes (offset 4 says which title is
// valid: 101 the UTF-16 one, anything else the narrow one). 0 when the record
// is not 20488 bytes.
int DecodeVideoRecord(const uint8_t* data, size_t size, DetectedVideo& out);
app::HandOffBytes EncodeVideoRecord(const DetectedVideo& v);
// A record of one of the list commands with no content (1001, 1002).
app::HandOffBytes EncodeListCommand(int32_t command);

class VideoList {
 public:
  // Appends; past kMaxDetectedVideos entries the oldest go.
  void Append(DetectedVideo v);
  void Clear() { entries_.clear(); }
  size_t Size() const { return entries_.size(); }
  const std::vector<DetectedVideo>& Entries() const { return entries_; }

  // The snapshot value's bytes: one record per entry, entry 0 first.
  std::vector<uint8_t> Snapshot() const;
  // Replaces the list from snapshot bytes: count = size / 20488, each record
  // that starts with 1000 gives an entry (others are skipped).
  void LoadSnapshot(const std::vector<uint8_t>& bytes);

 private:
  std::vector<DetectedVideo> entries_;
};

// Writes / reads "DetectedVideoList" in the settings key. Write: 1 when
// stored (an empty list stores an empty value). Read: 1 and the bytes, 0 when
// missing or unreadable.
int WriteSnapshotValue(const std::vector<uint8_t>& bytes);
int ReadSnapshotValue(std::vector<uint8_t>& bytes);

// The title as the menu shows it (UTF-8): a title of 64 characters or more
// becomes its first 64 characters and "...". Characters, not bytes or UTF-16
// units, are counted.
std::string MenuTitle(const DetectedVideo& v);

// UTF-8 <-> UTF-16 (invalid input becomes U+FFFD).
std::u16string Utf8To16(const std::string& s);
std::string Utf16To8(const std::u16string& s);

}  // namespace toolband
