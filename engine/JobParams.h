// Everything a running download needs, copied from its download record and the
// connection settings when the download is queued. The job owns it while the
// download runs; a stop with requeue hands it back to the waiting list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "downloadlist/SizeValues.h"

struct DownloadRecord;
struct DownloadDetails;


struct JobParams {
  uint32_t mode = 0;
  std::vector<uint8_t> blockInfo;
  uint64_t bytesReceived = 0;
  uint32_t elapsed = 0;
  std::string fileName;
  std::string tempFileName;
  uint64_t size = 0;  // kSizeChunked: a body without a length
  std::string url;
  std::string userName;
  std::string password;
  // Header lines sent as they stand with each request of the download's site
  // (the Referer); dropped when a redirect leaves the site.
  std::string extraHeaders;
  std::string comment;
  std::string cookie;
  int32_t answerTimeout = 120;  // seconds
  int32_t readTimeout = 120;    // seconds
  int32_t splitNum = 0;
  uint32_t retryDelayMs = 5000;
  uint32_t retryCount = 10;
  uint32_t retryForever = 0;
  uint32_t reserved = 0;
  uint32_t streaming = 0;
  uint32_t canBeResumed = 1;
  uint32_t serverSupportResume = 0;
  uint32_t headerLength = 0;
  uint32_t cellSize = 0;  // 0: 4096
  uint32_t liveStopOnConnectLost = 1;
  uint32_t recordingMinutes = 0;
  uint32_t priority = 5;
};

// The request header line that names referrer ("" for none); line breaks and
// zeros in it are dropped.
std::string RefererHeader(const std::string& referrer);

// Fills the params from what the list service or the scheduler hands over.
JobParams JobParamsFromDetails(const DownloadDetails& details);
// Fills the params from a download record and the retry settings of the moment.
JobParams JobParamsFromRecord(const DownloadRecord& record, uint32_t retryCount, uint32_t retryForever);

// The waiting list a record's priority files it in (0..5; anything else is 5).
uint32_t WaitingListOf(uint32_t priority);
