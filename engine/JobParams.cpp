#include "engine/JobParams.h"

#include "downloadlist/DownloadRecord.h"

JobParams JobParamsFromRecord(const DownloadRecord& r, uint32_t retryCount, uint32_t retryForever) {
  JobParams p;
  p.blockInfo = r.BlockInfo;
  p.bytesReceived = r.TotalBytesReceived;
  p.elapsed = r.Elapsed;
  p.fileName = r.FileName;
  p.tempFileName = r.TempFileName;
  p.size = r.Size;
  p.url = r.URLorg.empty() ? r.URL : r.URLorg;
  p.userName = r.UserName;
  p.password = r.Passwd;
  p.comment = r.Comment;
  p.cookie = r.Cookie;
  p.splitNum = static_cast<int32_t>(r.SplitDownloadNum == 0 ? 1 : r.SplitDownloadNum);
  p.retryCount = retryCount;
  p.retryForever = retryForever;
  p.streaming = r.IsStreaming;
  p.canBeResumed = r.CanbeResumed;
  p.serverSupportResume = r.ServerSupportResume;
  p.liveStopOnConnectLost = r.LiveStopOnConnectLost;
  p.recordingMinutes = r.ExpectedRecordingMinutes;
  p.priority = WaitingListOf(r.Priority);
  return p;
}

uint32_t WaitingListOf(uint32_t priority) { return priority > 5 ? 5 : priority; }
