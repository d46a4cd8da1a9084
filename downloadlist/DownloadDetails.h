// What a caller hands to the download service to start a download: the parts of
// the download record a running download needs, plus the retry settings of the
// moment it is queued. The engine builds its job parameters from this, so the
// list service and the scheduler can fill it without depending on the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "downloadlist/DownloadRecord.h"

struct DownloadDetails {
  std::string fileName;       // FileName: full path of the final file
  std::string tempFileName;   // TempFileName
  uint64_t size = 0;          // Size, 0 while unknown
  std::string url;            // URLorg
  std::string userName;       // UserName
  std::string password;       // Passwd (plain, in memory only)
  std::string comment;        // Comment
  std::string cookie;         // Cookie
  std::string referrer;       // Referrer
  std::vector<uint8_t> blockInfo;   // BlockInfo
  uint64_t bytesReceived = 0;       // TotalBytesReceived
  uint32_t elapsed = 0;             // Elapsed, seconds
  int32_t splitNumber = 0;          // SplitDownloadNum: connections wanted
  uint32_t recordingMinutes = 0;    // ExpectedRecordingMinutes
  uint32_t priority = 5;            // Priority
  uint32_t isStreaming = 0;         // IsStreaming
  uint32_t canBeResumed = 1;        // CanbeResumed
  uint32_t serverSupportResume = 0; // ServerSupportResume
  uint32_t liveStopOnConnectLost = 1;  // LiveStopOnConnectLost
  uint32_t retryCount = 10;         // RetryCount setting when queued
  uint32_t retryForever = 0;        // RetryForever setting when queued
};

// Copies the fields above from a record (retry settings keep their defaults).
// The address is URLorg, or URL for a record that has no original address.
DownloadDetails DetailsFromRecord(const DownloadRecord& r);
