// The request record that one program of the system hands to the running ZelvoDM
// (and that the tool band also keeps its detected videos in): exactly 20488
// bytes, little-endian, all zero before it is filled.
//
//   offset     size   field
//   0          4      command (signed 32-bit)
//   4          4      option: link type for command 0, title kind for command 13
//   8          10240  first text, zero-terminated (URL, or the title for command 13)
//   10248      10240  second text, zero-terminated (cookie text, or the URL for 13)
//
// Texts are UTF-8, except a command-13 title of kind 101, which is UTF-16LE. A
// text area holds at most 10239 bytes (5119 UTF-16 units) and its terminator;
// longer texts are cut by the encoder at a character boundary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace app {

constexpr size_t kHandOffRecordSize = 20488;
constexpr size_t kHandOffTextArea = 10240;
constexpr size_t kHandOffTextMax = kHandOffTextArea - 1;      // bytes of narrow text
constexpr size_t kHandOffWideMax = kHandOffTextArea / 2 - 1;  // UTF-16 units

// Command codes the main frame acts on.
enum HandOffCommand : int32_t {
  kCmdAddOrHarvest = 0,  // by link type: harvest links (0, 1, 3) or add the URL (6)
  kCmdShowOptions = 1,
  kCmdDropWindow = 2,
  kCmdReloadSettings = 3,
  kCmdNewDownload = 4,
  kCmdPromptIEOn = 5,
  kCmdPromptFireFoxOn = 6,
  kCmdPromptIEOff = 7,
  kCmdPromptFireFoxOff = 8,
  kCmdCaptureIEOn = 9,
  kCmdCaptureFirefoxOn = 10,
  kCmdCaptureIEOff = 11,
  kCmdCaptureFirefoxOff = 12,
  kCmdVideoDownload = 13,
};

// Title kinds carried in the option of command 13 (0: no title).
constexpr int32_t kTitleNone = 0;
constexpr int32_t kTitleNarrow = 100;
constexpr int32_t kTitleWide = 101;

// 1 for the command codes 0 to 13 the main frame knows; any other record is discarded.
int IsMainFrameCommand(int32_t command);

struct HandOffRecord {
  int32_t command = 0;
  int32_t option = 0;
  std::string firstText;       // narrow first text (empty when the title is wide)
  std::u16string wideTitle;    // first text of command 13 with option 101
  std::string secondText;
  // Not a field of the bytes: the referrer that rides behind the address
  // (HandOffReferrer.h), filled where a record is received or built.
  std::string referrer;

  // The first text is UTF-16LE in the record.
  bool HasWideFirstText() const { return command == kCmdVideoDownload && option == kTitleWide; }
};

using HandOffBytes = std::array<uint8_t, kHandOffRecordSize>;

// Lays the record out; texts too long for their area are cut at a character
// boundary, and a text stops at its first zero character.
HandOffBytes EncodeHandOffRecord(const HandOffRecord& rec);

// Reads a record strictly: 1 when size is exactly 20488 and every text area holds
// its terminator (a zero byte, or for a wide title a zero UTF-16 unit at an even
// offset) and a command-13 record names a known title kind (0, 100, 101);
// otherwise 0 and out is left unchanged. Other commands are laid out the same way
// and decode too; IsMainFrameCommand tells whether the main frame acts on them.
int DecodeHandOffRecord(const uint8_t* data, size_t size, HandOffRecord& out);

// Cuts UTF-8 text to at most max bytes without splitting a character.
std::string CutUtf8(const std::string& s, size_t max);
// Cuts UTF-16 text to at most max units without splitting a surrogate pair.
std::u16string CutUtf16(const std::u16string& s, size_t max);

}  // namespace app
