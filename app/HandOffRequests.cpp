/*
 * Queues decoded requests and turns each into an action on the document or the window. Push
 * decodes raw bytes on the caller's thread; ProcessNextRequest later pops one record, and
 * ProcessRequest picks the action by command. Only the queue is guarded by a lock, which is
 * released before a request is carried out, so senders can go on pushing while a dialog is open.
 */
#include "app/HandOffRequests.h"

#include <utility>

#include "app/HandOffReferrer.h"
#include "app/ZelvoDoc.h"

namespace app {

uint32_t CHandOffQueue::Push(const uint8_t* data, size_t size) {
  HandOffRecord rec;
  if (data == nullptr || !DecodeHandOffRecord(data, size, rec)) return 0;
  // The decoder does not fill the referrer, so it is fetched from the raw bytes while they are
  // still at hand.
  rec.referrer = GetHandOffReferrer(data, size);
  Push(std::move(rec));
  return 1;
}

void CHandOffQueue::Push(HandOffRecord record) {
  std::lock_guard<std::mutex> l(lock_);
  queue_.push_back(std::move(record));
}

bool CHandOffQueue::Pop(HandOffRecord& out) {
  std::lock_guard<std::mutex> l(lock_);
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

size_t CHandOffQueue::Size() {
  std::lock_guard<std::mutex> l(lock_);
  return queue_.size();
}

std::string Utf16ToUtf8(const std::u16string& text, size_t max) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
      // takes four bytes below. The extra step of i skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A half without its partner has no UTF-8 form, so it is replaced and the loop goes on with
      // the next unit.
      c = 0xFFFD;
    }
    char b[4];
    size_t n;
    if (c < 0x80) {
      b[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      b[0] = static_cast<char>(0xC0 | (c >> 6));
      b[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      b[0] = static_cast<char>(0xE0 | (c >> 12));
      b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      b[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      b[0] = static_cast<char>(0xF0 | (c >> 18));
      b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      b[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    // Stops at the first character that does not fit, even if a shorter one behind it would, so
    // the result is always a prefix of the text.
    if (out.size() + n > max) break;  // a longer title is cut between characters
    out.append(b, n);
  }
  return out;
}

namespace {

// Commands 5 to 12: one switch of the URL catcher group, saved at once.
void SetCatcherSwitch(CSettingsStore& settings, int32_t command) {
  // Reads the whole group, changes one member and writes it back, so the other switches keep their
  // values.
  CatcherSettings c = settings.GetCatcher();
  switch (command) {
    case kCmdPromptIEOn: c.PromptIE = 1; break;
    case kCmdPromptFireFoxOn: c.PromptFireFox = 1; break;
    case kCmdPromptIEOff: c.PromptIE = 0; break;
    case kCmdPromptFireFoxOff: c.PromptFireFox = 0; break;
    case kCmdCaptureIEOn: c.CaptureIE = 1; break;
    case kCmdCaptureFirefoxOn: c.CaptureFirefox = 1; break;
    case kCmdCaptureIEOff: c.CaptureIE = 0; break;
    case kCmdCaptureFirefoxOff: c.CaptureFirefox = 0; break;
    // Any other command returns before the store is written.
    default: return;
  }
  settings.SetCatcher(c);
  settings.Save();
}

}  // namespace

int ProcessRequest(const HandOffRecord& record, CZelvoDoc& doc, IRequestWindow& window) {
  if (!IsMainFrameCommand(record.command)) return 0;
  const GeneralSettings general = doc.Settings().GetGeneral();
  // Shared by the three cases that add a download; each fills in only the address and the fields
  // its record carries.
  AddDownloadInput add;
  add.skipDialog = general.OnStartDL != 0;
  add.startMode = static_cast<int32_t>(general.StartSetting);
  switch (record.command) {
    case kCmdAddOrHarvest:
      if (record.option == kLinkTypeAllLinks || record.option == kLinkTypePictures ||
          record.option == kLinkTypeVideos) {
        // Both the link harvest and the added download leave an unknown link type without effect,
        // yet the function still returns 1 because the command itself is known.
        window.HarvestLinks(record.firstText, record.option, record.secondText);
      } else if (record.option == kLinkTypeAddDownload) {
        add.url = record.firstText;
        add.cookieText = record.secondText;
        add.referrer = record.referrer;
        window.DownloadAdded(AddDownload(doc, add));
      }
      break;
    case kCmdShowOptions:
      window.ShowOptions();
      break;
    case kCmdDropWindow:
      window.ToggleDropWindow();
      break;
    case kCmdReloadSettings:
      // The settings must be read again before the window is told, as the window may look at the
      // new values in its handler.
      doc.ReloadSettings();
      window.SettingsReloaded();
      break;
    case kCmdNewDownload:
      if (record.firstText.empty()) {
        window.NewDownloadCommand();
      } else {
        add.url = record.firstText;
        add.cookieText = record.secondText;
        add.referrer = record.referrer;
        window.DownloadAdded(AddDownload(doc, add));
      }
      break;
    case kCmdVideoDownload: {
      // The title names the file. The page's address is not sent as cookie
      // text: a server would receive it as a cookie.
      std::string title;
      // One byte of the buffer size is kept for a terminator, so both kinds of title end at 4095
      // bytes at most.
      if (record.option == kTitleNarrow) title = CutUtf8(record.firstText, kVideoTitleBuffer - 1);
      else if (record.option == kTitleWide) title = Utf16ToUtf8(record.wideTitle, kVideoTitleBuffer - 1);
      // Without an address there is nothing to download: no AddDownload, no DownloadAdded, and the
      // request still counts as known.
      if (record.secondText.empty()) break;
      add.url = record.secondText;
      add.name = title;
      window.DownloadAdded(AddDownload(doc, add));
      break;
    }
    default:
      // Only 5 to 12 get here: IsMainFrameCommand has dropped everything outside 0 to 13 and the
      // other codes have their own case.
      SetCatcherSwitch(doc.Settings(), record.command);
      break;
  }
  return 1;
}

int ProcessNextRequest(CHandOffQueue& queue, CZelvoDoc& doc, IRequestWindow& window) {
  HandOffRecord rec;
  if (!queue.Pop(rec)) return 0;
  // The result is ignored: a record with an unknown command is used up too, and the 1 below only
  // says that one was taken.
  ProcessRequest(rec, doc, window);
  return 1;
}

}  // namespace app
