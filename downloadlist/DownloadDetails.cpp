/*
 * Copies what a running download needs out of a list record into a struct with its own strings and
 * block map, so the result stays usable after the record has changed or the list's lock has been
 * released.
 */
#include "downloadlist/DownloadDetails.h"

DownloadDetails DetailsFromRecord(const DownloadRecord& r) {
  DownloadDetails d;
  d.fileName = r.FileName;
  d.tempFileName = r.TempFileName;
  d.size = r.Size;
  d.url = r.URLorg.empty() ? r.URL : r.URLorg;
  d.userName = r.UserName;
  d.password = r.Passwd;
  d.comment = r.Comment;
  d.cookie = r.Cookie;
  d.referrer = r.Referrer;
  d.blockInfo = r.BlockInfo;
  d.bytesReceived = r.TotalBytesReceived;
  d.elapsed = r.Elapsed;
  d.splitNumber = static_cast<int32_t>(r.SplitDownloadNum);
  d.recordingMinutes = r.ExpectedRecordingMinutes;
  d.priority = r.Priority;
  d.isStreaming = r.IsStreaming;
  d.canBeResumed = r.CanbeResumed;
  d.serverSupportResume = r.ServerSupportResume;
  d.liveStopOnConnectLost = r.LiveStopOnConnectLost;
  return d;
}
