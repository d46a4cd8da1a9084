/*
 * Carries out list commands by reading and changing records in the store and passing work to the
 * download service where a job is affected. The functions take ids and read the records afresh, so
 * they act on the current status and not on what the window last showed. Redownload builds on
 * StartDownloads: it first resets the record in the store and then starts it by its id.
 */
#include "ui/list/rules/ListOperations.h"

#include <algorithm>
#include <memory>

#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "engine/DownloadService.h"
#include "engine/JobParams.h"
#include "foundation/FileHelpers.h"

int StartDownloads(ListServices& s, const std::vector<uint32_t>& ids, std::initializer_list<int32_t> statuses) {
  uint32_t retryCount = 0, retryForever = 0;
  s.settings.GetRetrySettings(retryCount, retryForever);
  std::vector<WaitingEntry> entries;
  for (uint32_t id : ids) {
    DownloadRecord r;
    if (!s.store.GetDownload(id, r)) continue;
    // Filters on the status just read, so a download that has changed since it was selected is
    // left out.
    if (std::find(statuses.begin(), statuses.end(), r.Status) == statuses.end()) continue;
    WaitingEntry e;
    e.urlId = id;
    e.priority = r.Priority;
    e.params = std::make_unique<JobParams>(JobParamsFromRecord(r, retryCount, retryForever));
    entries.push_back(std::move(e));
  }
  // Counted before the move, which gives the entries away.
  const int n = static_cast<int>(entries.size());
  if (n == 0) return 0;
  s.service.AddDownloads(std::move(entries));
  return n;
}

int SetPriorities(ListServices& s, const std::vector<uint32_t>& ids, uint32_t priority) {
  int changed = 0;
  for (uint32_t id : ids) {
    uint32_t old = 0;
    if (!s.store.SetPriority(id, priority, old)) continue;
    ++changed;
    DownloadRecord r;
    // The store is changed first because that call supplies the old priority the service is given.
    // A record that cannot be read here still counts as changed.
    if (s.store.GetDownload(id, r) && r.Status == kStatusQueued)
      s.service.ModifyWaitingJobPriority(id, old, priority);
  }
  return changed;
}

int MoveToCategory(CDownloadListStore& store, const std::vector<uint32_t>& ids, uint32_t category) {
  int moved = 0;
  for (uint32_t id : ids) moved += store.MoveToCategory(id, category) ? 1 : 0;
  return moved;
}

RedownloadResult Redownload(ListServices& s, uint32_t id, const RedownloadQuestions& questions) {
  DownloadRecord r;
  if (!s.store.GetDownload(id, r) || r.Status != kStatusCompleted) return kRedownloadFailed;
  const GeneralSettings g = s.settings.GetGeneral();

  if (!r.FileName.empty() && FileExists(r.FileName)) {
    bool remove = false;
    if (g.ReDownload) {
      // Asked before anything has been altered, so a "no" leaves both file and record as they
      // were. ReDownload takes precedence over ReDownloadDeleteOrg when both are set.
      if (questions.deleteExisting && !questions.deleteExisting(r.FileName)) return kRedownloadCancelled;
      remove = true;
    } else if (g.ReDownloadDeleteOrg) {
      remove = true;
    }
    // Left in place, the finished copy would block the new one's final rename.
    if (remove) DeleteFile(r.FileName);
  }

  DownloadRecord given = r;
  const bool startNow = g.StartSetting == kStartNow;
  given.StartStatus = startNow ? kStatusQueued : g.StartSetting == kStartScheduled ? kStatusScheduled : kStatusManual;
  // Queued through the service below, which marks it queued itself.
  given.Status = startNow ? kStatusManual : given.StartStatus;
  if (!s.store.Redownload(id, given, false)) return kRedownloadFailed;
  if (startNow) StartDownloads(s, {id}, {kStatusManual});
  return kRedownloadDone;
}
