/*
 * Builds a job's parameters from download details or a record. A record is first turned into
 * details and then takes the same path, so both sources get the same limits on connections and
 * waiting list.
 */
#include "engine/JobParams.h"

#include "downloadlist/DownloadDetails.h"
#include "downloadlist/DownloadRecord.h"

std::string RefererHeader(const std::string& referrer) {
  // A referrer from outside must not end the line or add headers of its own.
  std::string line;
  for (char c : referrer)
    if (c != '\r' && c != '\n' && c != '\0') line += c;
  return line.empty() ? std::string() : "Referer: " + line + "\r\n";
}

JobParams JobParamsFromDetails(const DownloadDetails& d) {
  // Fields not assigned below keep their defaults, such as the 120-second time-outs and the 5000
  // ms retry delay.
  JobParams p;
  p.blockInfo = d.blockInfo;
  p.bytesReceived = d.bytesReceived;
  p.elapsed = d.elapsed;
  p.fileName = d.fileName;
  p.tempFileName = d.tempFileName;
  p.size = d.size;
  p.url = d.url;
  p.userName = d.userName;
  p.password = d.password;
  p.comment = d.comment;
  p.cookie = d.cookie;
  p.extraHeaders = RefererHeader(d.referrer);
  // Zero or a negative number becomes one connection.
  p.splitNum = d.splitNumber <= 0 ? 1 : d.splitNumber;
  p.retryCount = d.retryCount;
  p.retryForever = d.retryForever;
  p.streaming = d.isStreaming;
  p.canBeResumed = d.canBeResumed;
  p.serverSupportResume = d.serverSupportResume;
  p.liveStopOnConnectLost = d.liveStopOnConnectLost;
  p.recordingMinutes = d.recordingMinutes;
  p.priority = WaitingListOf(d.priority);
  return p;
}

JobParams JobParamsFromRecord(const DownloadRecord& r, uint32_t retryCount, uint32_t retryForever) {
  DownloadDetails d = DetailsFromRecord(r);
  // Set before the conversion, which copies them into the params.
  d.retryCount = retryCount;
  d.retryForever = retryForever;
  return JobParamsFromDetails(d);
}

// Unsigned, so only the upper end needs a limit: 3 stays 3, 9 becomes 5.
uint32_t WaitingListOf(uint32_t priority) { return priority > 5 ? 5 : priority; }
