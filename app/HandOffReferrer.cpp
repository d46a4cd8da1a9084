/*
 * Stores and finds a second string in the unused rest of a record's first text area. Put expects a
 * block fresh from EncodeHandOffRecord, since it relies on the bytes behind the address being
 * zero.
 */
#include "app/HandOffReferrer.h"

#include <cstring>

namespace app {

const char kReferrerOption[] = "referrer";

namespace {
constexpr size_t kFirstText = 8;
}

int PutHandOffReferrer(HandOffBytes& bytes, const std::string& referrer) {
  if (referrer.empty() || referrer.find('\0') != std::string::npos) return 0;
  const int32_t command = static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
  const int32_t option = static_cast<int32_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24);
  if (command == kCmdVideoDownload && option == kTitleWide) return 0;
  const char* area = reinterpret_cast<const char*>(bytes.data() + kFirstText);
  const size_t urlLen = strnlen(area, kHandOffTextArea);
  // Both terminators count: a 100-byte address leaves room for a referrer of at most 10138 bytes.
  if (urlLen + 1 + referrer.size() + 1 > kHandOffTextArea) return 0;
  // No terminator is written; the zero already in the block after these bytes serves as one.
  std::memcpy(bytes.data() + kFirstText + urlLen + 1, referrer.data(), referrer.size());
  return 1;
}

std::string GetHandOffReferrer(const uint8_t* data, size_t size) {
  if (data == nullptr || size != kHandOffRecordSize) return {};
  const char* area = reinterpret_cast<const char*>(data + kFirstText);
  const size_t urlLen = strnlen(area, kHandOffTextArea);
  // An address that fills the area up to its terminator leaves nothing behind it to read.
  if (urlLen + 1 >= kHandOffTextArea) return {};
  const char* ref = area + urlLen + 1;
  return std::string(ref, strnlen(ref, kHandOffTextArea - urlLen - 1));
}

}  // namespace app
