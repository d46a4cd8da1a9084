// Saving a running download's progress map between its start and its end.
#include "downloadlist/StoreInternal.h"

int CDownloadListStore::SaveProgress(uint32_t id, const std::vector<uint8_t>& blockInfo,
                                     const DownloadProgress& p) {
  // No announcement: the once-a-second progress report already shows these.
  return Change(id, 0, [&](DownloadRecord& r) {
    // A checkpoint that arrives after the download ended (or was requeued)
    // must not bring back an older map.
    if (r.Status != kStatusDownloading || r.CanbeResumed == 0 || r.IsStreaming != 0) return -1;
    r.BlockInfo = blockInfo;
    r.TotalBytesReceived = p.bytesReceived;
    r.Elapsed = p.elapsed;
    return 1;
  });
}
