/*
 * Turns the scheduler's list into waiting entries, each owning its own job parameters, and moves
 * the batch into the service in one call with ids, priorities and order kept.
 */
#include "scheduling/ServiceStarter.h"

#include <memory>

#include "engine/DownloadService.h"
#include "engine/JobParams.h"

int CServiceDownloadStarter::StartScheduled(std::vector<ScheduledDownload> downloads) {
  std::vector<WaitingEntry> entries;
  entries.reserve(downloads.size());
  for (ScheduledDownload& d : downloads) {
    WaitingEntry e;
    e.urlId = d.id;
    e.priority = d.priority;
    e.params = std::make_unique<JobParams>(JobParamsFromDetails(d.params));
    entries.push_back(std::move(e));
  }
  return service_.AddDownloads(std::move(entries));
}

int CServiceDownloadStarter::StopAll() { return service_.StopAll(); }
