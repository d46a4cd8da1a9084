// The scheduler's way into the download service: scheduled downloads are queued
// by their priority, and the stop alarm stops everything that runs or waits.
#pragma once

#include "scheduling/Scheduler.h"

class CDownloadService;

class CServiceDownloadStarter : public IDownloadStarter {
 public:
  explicit CServiceDownloadStarter(CDownloadService& service) : service_(service) {}

  int StartScheduled(std::vector<ScheduledDownload> downloads) override;
  int StopAll() override;

 private:
  CDownloadService& service_;
};
