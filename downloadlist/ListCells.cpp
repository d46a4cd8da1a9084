// The texts of the list's cells, made on demand for the visible rows only.
#include <cstdio>

#include "downloadlist/ListService.h"
#include "foundation/DisplayText.h"
#include "foundation/StringTable.h"

std::string StatusText(int32_t status, uint32_t reason) {
  switch (status) {
    case kStatusStopped: return ZvString(kIdsStatusStopped);
    case kStatusCompleted:
      // A live recording whose broadcast ended before its recording time.
      if (reason == 14) return ZvString(kIdsStatusCompleted) + ZvString(kIdsNoteStreamEndedEarly);
      return ZvString(kIdsStatusCompleted);
    case kStatusQueued: return ZvString(kIdsStatusQueued);
    case kStatusManual: return ZvString(kIdsStatusAdded);
    case kStatusScheduled: return ZvString(kIdsStatusScheduled);
    case kStatusConnecting: return ZvString(kIdsStatusConnecting);
    case kStatusDownloading: return ZvString(kIdsStatusDownloading);
    case kStatusFailed: {
      std::string text = ZvString(kIdsStatusFailed);
      switch (reason) {
        case 1: text += ZvString(kIdsReasonNotFound); break;
        case 2: text += ZvString(kIdsReasonNoConnection); break;
        case 3: text += ZvString(kIdsReasonLogin); break;
        case 4: text += ZvString(kIdsReasonProxy); break;
        case 5: text += ZvString(kIdsReasonProxyLogin); break;
        case 12: text += ZvString(kIdsReasonUnknownHost); break;
        case 13: text += ZvString(kIdsReasonNoStream); break;
        case 15: text += ZvString(kIdsReasonCertExpired); break;
        case 16: text += ZvString(kIdsReasonCertWrongHost); break;
        case 17: text += ZvString(kIdsReasonCertSelfSigned); break;
        case 18: text += ZvString(kIdsReasonCertUnknownIssuer); break;
        case 19: text += ZvString(kIdsReasonTlsRefused); break;
        case 21: text += ZvString(kIdsReasonNoDiskSpace); break;
        default: break;
      }
      return text;
    }
    default: return {};
  }
}

std::string CellTextOf(const DownloadRecord& r, int32_t column) {
  char b[64];
  switch (column) {
    case kColFileName: {
      const size_t slash = r.FileName.rfind('/');
      return slash == std::string::npos ? r.FileName : r.FileName.substr(slash + 1);
    }
    case kColStatus: return StatusText(r.Status, r.ErrorReason);
    // A body without a length has no size to show (its marker is no size).
    case kColSize: return r.Size == kSizeChunked ? std::string() : SizeText(r.Size);
    case kColReceived: return SizeText(r.TotalBytesReceived);
    case kColSpeed:
      // The last speed of a download that no longer runs means nothing.
      if ((r.Status == kStatusConnecting || r.Status == kStatusDownloading) && r.Speed != 0)
        return SpeedText(r.Speed);
      return {};
    case kColPriority:
      if (r.Priority > 4) return {};
      std::snprintf(b, sizeof b, "%u", r.Priority + 1);
      return b;
    case kColCreated:
      if (!r.CreatDate.IsSet()) return {};
      std::snprintf(b, sizeof b, "%04u/%02u/%02u %02u:%02u:%02u", r.CreatDate.year, r.CreatDate.month,
                    r.CreatDate.day, r.CreatDate.hour, r.CreatDate.minute, r.CreatDate.second);
      return b;
    case kColElapsed: return DurationText(r.Elapsed);
    case kColTimeLeft: return DurationText(r.TimeLeft);
    case kColRetries:
      if (r.RetryLimit == 0) return {};
      std::snprintf(b, sizeof b, "%u/%u", r.Retries, r.RetryLimit);
      return b;
    case kColUrl: return r.URL;
    default: return {};  // the icon and the progress bar are drawn by the view
  }
}
