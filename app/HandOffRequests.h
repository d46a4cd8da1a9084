// Handed-over requests: the queue of HandOffRecords that a second start, the
// launcher and the tool band fill through the hand-off channel (and the first
// instance with its own start request), and what each command 0 to 13 does.
//
// The channel's connection threads only copy a record into the queue (Push),
// so a sender is never held up by a dialog; the window posts itself message
// 1038 per record and, on its own thread, takes one record from the head and
// carries it out (ProcessNextRequest). Requests are carried out strictly in
// arrival order; what needs a window is asked of IRequestWindow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "app/AddDownload.h"
#include "app/CommandLine.h"
#include "app/HandOffRecord.h"

class CZelvoDoc;

namespace app {

// The message the window posts itself for each queued request.
inline constexpr uint32_t kMsgProcessRequest = 1038;

// Link types of command 0 that open the link harvesting dialog.
enum : int32_t {
  kLinkTypeAllLinks = 0,
  kLinkTypePictures = 1,
  kLinkTypeVideos = 3,
};

// The longest title of a video download, in bytes of UTF-8 (a wide title is
// converted into a buffer of this size, its terminator included).
inline constexpr size_t kVideoTitleBuffer = 4096;

// What the requests need of the window. Every call comes on the window's thread.
class IRequestWindow {
 public:
  virtual ~IRequestWindow() = default;
  // Command 0 with link type 0, 1 or 3: the link harvesting dialog.
  virtual void HarvestLinks(const std::string& url, int32_t linkType, const std::string& cookieText) = 0;
  // Command 1: the options dialog (command 32826).
  virtual void ShowOptions() = 0;
  // Command 2: the drop window shown or hidden in turn (command 32842).
  virtual void ToggleDropWindow() = 0;
  // Command 3, after the settings were read again from the registry.
  virtual void SettingsReloaded() {}
  // Command 4 without an address: the new-download command (57600).
  virtual void NewDownloadCommand() = 0;
  // After every AddDownload of a request: say out.messageId, select out.id,
  // open the status window when out.showStatus is set.
  virtual void DownloadAdded(const AddDownloadOutput& out) = 0;
};

class CHandOffQueue {
 public:
  // Any thread (the channel's handler): copies a record of exactly 20488
  // bytes that decodes into the queue. The reply for the sender: 1 taken,
  // 0 refused (then nothing was queued).
  uint32_t Push(const uint8_t* data, size_t size);
  // The first instance's own start request.
  void Push(HandOffRecord record);
  // The record at the head, taken out; false when the queue is empty.
  bool Pop(HandOffRecord& out);
  size_t Size();

 private:
  std::mutex lock_;
  std::deque<HandOffRecord> queue_;
};

// Carries out one request. Unknown commands and link types do nothing.
// Returns 1 when the command was one the main frame knows, else 0.
int ProcessRequest(const HandOffRecord& record, CZelvoDoc& doc, IRequestWindow& window);

// Message 1038: takes one record from the head and carries it out. 0 when the
// queue was empty.
int ProcessNextRequest(CHandOffQueue& queue, CZelvoDoc& doc, IRequestWindow& window);

// UTF-16 text as UTF-8, cut at a character boundary to at most max bytes;
// unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text, size_t max);

}  // namespace app
