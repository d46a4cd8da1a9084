// The data of the download list: the download and category records, their
// status codes, the notification observers receive, and how records are
// encoded into table-file entries.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "downloadlist/SizeValues.h"
#include "recordstore/NameValueList.h"

// Download status codes.
enum DownloadStatus : int32_t {
  kStatusFailed = 0,
  kStatusStopped = 1,
  kStatusCompleted = 2,
  kStatusQueued = 3,
  kStatusManual = 4,     // added without starting
  kStatusScheduled = 5,  // waits for the scheduler
  kStatusConnecting = 6,
  kStatusDownloading = 7,
};

// Category ids with a fixed meaning.
enum : uint32_t {
  kCategoryNone = 0,
  kCategoryRoot = 1,  // root of the tree, has no record
  kFirstDefaultCategory = 2,
  kLastDefaultCategory = 5,
  kFirstUserCategory = 6,
};

// The 16-byte date of the records: local time, eight 16-bit fields. All zero
// means unset.
struct SystemTime {
  uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;

  bool IsSet() const { return year != 0 || month != 0 || day != 0; }
  static SystemTime Now();
  static SystemTime FromTime(time_t t);  // local time, milliseconds 0
  // Seconds since the epoch, or nothing for an unset or impossible date.
  std::optional<time_t> ToTime() const;
  // 16 little-endian bytes.
  std::vector<uint8_t> Encode() const;
  // Unset unless exactly 16 bytes.
  static SystemTime Decode(const uint8_t* bytes, uint32_t length);
  bool operator==(const SystemTime&) const = default;
};

struct DownloadRecord {
  // Stored, in the order written to the file.
  uint32_t URLID = 0;
  uint32_t CatID = 0;
  std::string URLorg;
  int32_t Status = -1;
  std::string URL;
  uint32_t Priority = 5;  // 0..4, 5 = none set
  std::string FileName;
  std::string TempFileName;
  uint64_t Size = 0;  // kSizeChunked: a body without a length
  std::string Comment;
  std::string Cookie;
  uint32_t SplitDownloadNum = 1;
  std::string UserName;
  std::string Passwd;  // plain in memory; enciphered in the file
  SystemTime CreatDate;
  SystemTime StartDate;
  SystemTime CompleteDate;
  std::vector<uint8_t> BlockInfo;
  uint64_t TotalBytesReceived = 0;
  uint32_t Elapsed = 0;
  uint32_t CanbeResumed = 1;
  uint32_t IsStreaming = 0;
  uint32_t ServerSupportResume = 1;
  uint32_t ExpectedRecordingMinutes = 0;
  uint32_t LiveStopOnConnectLost = 1;
  // Why a failed download failed, so that the list says the same later as
  // the program said at the time. Stored only when not 0.
  uint32_t ErrorReason = 0;
  // The page the address was found on (a browser's hand-off), sent as the
  // Referer of the download's requests. Stored only when not empty, so lists
  // written before it read as having none.
  std::string Referrer;
  // Kept in memory only.
  int32_t StartStatus = -1;  // 3, 4 or 5: the status it was added with
  uint32_t Speed = 0;
  uint32_t TimeLeft = 0;
  uint32_t Retries = 0;
  uint32_t RetryLimit = 0;
};

struct CategoryRecord {
  uint32_t CATEGORYID = 0;
  uint32_t ParentID = kCategoryRoot;
  std::string Name;
  std::string Dir;
  uint32_t IconID = 0;
  std::vector<std::string> FileExt;  // split at spaces, no empty pieces
};

// What observers of the download list store receive.
struct ListNotification {
  int32_t kind = 0;
  uint32_t downloadId = 0;
  uint32_t categoryId = 0;
  int32_t status = -1;
  std::vector<uint32_t> ids;  // left empty by the store
};

enum ListNotificationKind : int32_t {
  kNotifyAdded = 1,
  kNotifyDeleted = 2,
  kNotifyChanged = 3,
  kNotifyStatus = 4,
  kNotifyProgress = 5,
  kNotifyCategoryDeleted = 6,
  kNotifyListView = 7,
};

// What a running download reports.
struct DownloadProgress {
  uint64_t bytesReceived = 0;
  uint32_t speed = 0;
  uint32_t elapsed = 0;
  uint32_t timeLeft = 0;
  uint32_t retries = 0;
  uint32_t retryLimit = 0;
};

// The key entries of the two tables.
inline constexpr char kDownloadKey[] = "URLID";
// The extended attribute ("user." and this) on a file the engine made for a
// download, holding the download's id: a file under a download's name is
// known for its own by it (see CDownloadingJob::FoundFinishedFile).
inline constexpr char kFileOwnerMark[] = "zelvodm.download";
inline constexpr char kCategoryKey[] = "CATEGORYID";

// The 25 stored entries in their order. The password is enciphered with key
// (see PasswordCodec.h).
NameValueList EncodeDownload(const DownloadRecord& r, const std::vector<uint8_t>& key);
// Fills what the list holds; missing or malformed entries keep the defaults.
// URLs are taken as stored (the store applies its reading rules).
void DecodeDownload(const NameValueList& l, const std::vector<uint8_t>& key, DownloadRecord& r);
// The same straight from a record's stored bytes (RecordFile::ReadNextRaw),
// without building the list: what a long list is loaded with. 0, and r
// untouched, when the bytes are not a whole list.
int DecodeDownloadBytes(const uint8_t* data, size_t length, const std::vector<uint8_t>& key, DownloadRecord& r);

NameValueList EncodeCategory(const CategoryRecord& c);
void DecodeCategory(const NameValueList& l, CategoryRecord& c);
// "exe msi" -> {"exe", "msi"}; and back as "exe msi " (each followed by one space).
std::vector<std::string> SplitExtensions(const std::string& text);
std::string JoinExtensions(const std::vector<std::string>& exts);
