// The operations that add, change, start, stop, complete and delete downloads.
#include <cstdio>

#include "downloadlist/StoreInternal.h"
#include "platform/Diag.h"
#include "platform/File.h"

using namespace dlstore;

// Returns 0 when added, 1 when URLorg is already listed (id is then the existing record's), and 2
// when refused, with id left at 0. A record needs both URL and URLorg, and a category that
// CategoryUsable accepts.
int CDownloadListStore::Add(const DownloadRecord& record, uint32_t& id, bool evenIfListed) {
  id = 0;
  if (closing_) return 2;
  if (record.URL.empty() || record.URLorg.empty()) return 2;
  uint32_t category = 0;
  int32_t status = -1;
  {
    Exclusive lock(*this);
    // Tested again because closing may have begun while this thread waited for the lock; the first
    // test only spares the wait.
    if (closing_ || !open_) return 2;
    const DownloadRecord* dup = evenIfListed ? nullptr : downloads_->FindUrl(record.URLorg);
    if (dup != nullptr) {
      id = dup->URLID;
      return 1;
    }
    if (!CategoryUsable(record.CatID)) return 2;
    // Taken only after the duplicate and category tests, so a refused record uses up no id.
    const uint32_t newId = NewId();
    if (newId == 0) return 2;
    DownloadRecord fresh(record);
    fresh.URLID = newId;
    fresh.CreatDate = SystemTime::Now();
    // -1 means the caller gave no start status, so the first status stands in for it. Stop reads
    // StartStatus later to choose between scheduled and stopped.
    if (fresh.StartStatus == -1) fresh.StartStatus = fresh.Status;
    DownloadRecord* r = downloads_->Insert(std::move(fresh));
    if (r == nullptr) return 2;
    // The record is in memory before it is saved, so a failed save has to take it out again;
    // otherwise the list would show a download that was never stored.
    if (!SaveNew(*r)) {
      // The id stays used: ids are never handed out twice.
      downloads_->Remove(newId);
      platform::Diag("CDownloadListStore", "Add", 2);
      return 2;
    }
    id = newId;
    category = r->CatID;
    status = r->Status;
  }
  // Announced after the lock's scope has ended, from copied values, because another thread may
  // already have removed the record that r pointed to.
  Announce(kNotifyAdded, id, category, status);
  return 0;
}

// Gives 0 for an unknown id, but also when Unsave fails. In that second case the record is already
// gone from memory and the deletion is still announced.
int CDownloadListStore::Delete(uint32_t id) {
  if (closing_) return 0;
  int result = 0;
  uint32_t category = 0;
  int32_t status = -1;
  {
    Exclusive lock(*this);
    if (closing_ || !open_) return 0;
    const DownloadRecord* r = downloads_->Find(id);
    if (r == nullptr) return 0;
    // Copied before Remove, after which r must not be used.
    category = r->CatID;
    status = r->Status;
    downloads_->Remove(id);
    result = Unsave(id);
  }
  Announce(kNotifyDeleted, id, category, status);
  return result;
}

int CDownloadListStore::RemoveCompleted() {
  if (closing_) return 0;
  Exclusive lock(*this);
  if (closing_ || !open_) return 0;
  // The ids are gathered first because removing records inside the walk would change the
  // collection being walked.
  std::vector<uint32_t> ids;
  downloads_->ForEachWithStatus(kStatusCompleted, [&ids](const DownloadRecord& r) {
    ids.push_back(r.URLID);
    return true;
  });
  int result = 1;
  for (uint32_t id : ids) {
    downloads_->Remove(id);
    // One failure does not end the loop: the remaining records are still removed and the result
    // becomes 0. With no completed downloads the result is 1.
    if (!Unsave(id)) result = 0;
  }
  return result;
}

int CDownloadListStore::SetFileNames(uint32_t id, const std::string& fileName, bool setTemp,
                                     const std::string& tempName) {
  if (closing_) return 0;
  bool nameChanged = false;
  int result = 1;
  uint32_t category = 0;
  int32_t status = -1;
  {
    Exclusive lock(*this);
    if (closing_ || !open_) return 0;
    DownloadRecord* r = Find(id);
    if (r == nullptr) return 0;
    if (r->FileName != fileName) {
      r->FileName = fileName;
      nameChanged = true;
    }
    if (setTemp) r->TempFileName = tempName;
    // An unchanged name without setTemp costs no write and still returns 1. A new temporary name
    // is saved but not announced, since only nameChanged leads to Announce.
    if (nameChanged || setTemp) result = Save(*r);
    category = r->CatID;
    status = r->Status;
  }
  if (nameChanged) Announce(kNotifyChanged, id, category, status);
  return result;
}

// Clears what an earlier run left behind, so the next one starts from nothing. Status, dates,
// priority and CanbeResumed stay as they are.
int CDownloadListStore::ResetForRestart(uint32_t id) {
  return Change(id, kNotifyChanged, [](DownloadRecord& r) {
    r.Size = r.TotalBytesReceived = r.Elapsed = r.ErrorReason = 0;
    r.Speed = r.TimeLeft = r.Retries = r.RetryLimit = 0;
    r.BlockInfo.clear();
    r.TempFileName.clear();
    return 1;
  });
}

// Turns a completed record back into a fresh one under the same id, taking the user's choices from
// given. The addresses are not taken over, and a record in any other status is refused before
// anything changes.
int CDownloadListStore::Redownload(uint32_t id, const DownloadRecord& given, bool move) {
  std::string finished;
  const int result = Change(id, kNotifyStatus, [&](DownloadRecord& r) {
    if (r.Status != kStatusCompleted) return -1;
    // Kept before FileName may be replaced below; it stays empty when the record is refused, so no
    // file's mark is touched then.
    finished = r.FileName;
    r.Priority = given.Priority;
    if (!given.FileName.empty()) r.FileName = given.FileName;
    r.Comment = given.Comment;
    r.SplitDownloadNum = given.SplitDownloadNum;
    r.UserName = given.UserName;
    r.Passwd = given.Passwd;
    r.LiveStopOnConnectLost = given.LiveStopOnConnectLost;
    r.ExpectedRecordingMinutes = given.ExpectedRecordingMinutes;
    r.StartStatus = given.StartStatus;
    // An unusable category does not refuse the call; the download just stays where it is.
    if (move && given.CatID != r.CatID && CategoryUsable(given.CatID)) SetCategoryLocked(r, given.CatID);
    r.TempFileName.clear();
    r.Size = 0;
    // Queue sets StartDate only when it is unset, so clearing it lets a later Queue date the new
    // run.
    r.StartDate = SystemTime();
    r.CompleteDate = SystemTime();
    r.IsStreaming = 0;
    r.CanbeResumed = 1;
    r.TotalBytesReceived = r.Elapsed = r.Speed = r.TimeLeft = r.Retries = r.RetryLimit = r.ErrorReason = 0;
    // A block map left by stopping a download that could not resume would
    // otherwise mark parts of the new file as already fetched.
    r.BlockInfo.clear();
    SetStatusLocked(r, given.Status);
    return 1;
  });
  // The copy fetched before, when it stays, is no longer this download's
  // result: its mark would have the new run take it for the new file.
  if (result == 1 && !finished.empty()) platform::ClearFileMark(finished, kFileOwnerMark);
  return result;
}

// Returns the record's status at the time of the change, or -1 when the change failed.
int32_t CDownloadListStore::SetServerSupportResume(uint32_t id, uint32_t value) {
  int32_t status = -1;
  const int ok = Change(id, kNotifyChanged, [&](DownloadRecord& r) {
    r.ServerSupportResume = value;
    status = r.Status;
    return 1;
  });
  return ok ? status : -1;
}

// old is written only when the record is found; otherwise the caller's value stays.
int CDownloadListStore::SetPriority(uint32_t id, uint32_t priority, uint32_t& old) {
  return Change(id, kNotifyChanged, [&](DownloadRecord& r) {
    old = r.Priority;
    r.Priority = priority;
    return 1;
  });
}

int CDownloadListStore::MoveToCategory(uint32_t id, uint32_t category) {
  return Change(id, kNotifyChanged, [&](DownloadRecord& r) {
    if (!CategoryUsable(category)) return -1;
    SetCategoryLocked(r, category);
    return 1;
  });
}

int CDownloadListStore::SetStreamInfo(uint32_t id, uint32_t canBeResumed, uint32_t isStreaming,
                                      uint32_t expectedMinutes) {
  return Change(id, kNotifyChanged, [&](DownloadRecord& r) {
    r.CanbeResumed = canBeResumed;
    r.IsStreaming = isStreaming;
    r.ExpectedRecordingMinutes = expectedMinutes;
    return 1;
  });
}

int CDownloadListStore::SetSizeInfo(uint32_t id, uint64_t size, uint32_t isStreaming) {
  return Change(id, kNotifyChanged, [&](DownloadRecord& r) {
    r.Size = size;
    r.IsStreaming = isStreaming;
    return 1;
  });
}

int CDownloadListStore::SetConnections(uint32_t id, uint32_t count) {
  return Change(id, kNotifyChanged, [&](DownloadRecord& r) {
    // At least one connection is stored: 0 becomes 1, 8 stays 8.
    r.SplitDownloadNum = count == 0 ? 1 : count;
    return 1;
  });
}

int CDownloadListStore::SetComment(uint32_t id, const std::string& text) {
  return Change(id, kNotifyChanged, [&](DownloadRecord& r) {
    r.Comment = text;
    return 1;
  });
}

int CDownloadListStore::SetCredentials(uint32_t id, const std::string& user, const std::string& password) {
  return Change(id, kNotifyChanged, [&](DownloadRecord& r) {
    r.UserName = user;
    r.Passwd = password;
    return 1;
  });
}

int CDownloadListStore::UpdateProgress(uint32_t id, const DownloadProgress& p) {
  // Once a second per running download: memory only.
  return Change(id, kNotifyProgress, [&](DownloadRecord& r) {
    // A zero count is taken only while downloading. A record with 5000 bytes from an earlier run
    // that reports 0 while connecting keeps its 5000.
    if (p.bytesReceived != 0 || r.Status == kStatusDownloading) r.TotalBytesReceived = p.bytesReceived;
    r.Speed = p.speed;
    r.Elapsed = p.elapsed;
    r.TimeLeft = p.timeLeft;
    r.Retries = p.retries;
    r.RetryLimit = p.retryLimit;
    // Without resume the size follows the bytes received, replacing any size set earlier.
    if (r.CanbeResumed == 0) r.Size = r.TotalBytesReceived;
    return 0;
  });
}

// Refuses a running download. A stopped or failed one keeps its block map and byte count, while a
// completed one has its progress figures cleared.
int CDownloadListStore::Queue(uint32_t id) {
  return Change(id, kNotifyStatus, [&](DownloadRecord& r) {
    if (r.Status == kStatusConnecting || r.Status == kStatusDownloading) return -1;
    if (r.Status == kStatusCompleted) {
      r.TotalBytesReceived = r.Elapsed = r.Speed = r.TimeLeft = 0;
      r.CompleteDate = SystemTime();
    }
    if (!r.StartDate.IsSet()) r.StartDate = SystemTime::Now();
    SetStatusLocked(r, kStatusQueued);
    return 1;
  });
}

int CDownloadListStore::MarkConnecting(uint32_t id) {
  return Change(id, kNotifyStatus, [&](DownloadRecord& r) {
    // Only a queued download may connect, so a late call cannot revive one that was stopped
    // meanwhile. The 0 below keeps the step in memory, as in UpdateProgress.
    if (r.Status != kStatusQueued) return -1;
    SetStatusLocked(r, kStatusConnecting);
    return 0;
  });
}

int CDownloadListStore::MarkReceiving(uint32_t id) {
  return Change(id, kNotifyStatus, [&](DownloadRecord& r) {
    if (r.Status != kStatusConnecting) return -1;
    SetStatusLocked(r, kStatusDownloading);
    return 0;
  });
}

int CDownloadListStore::MarkAnswered(uint32_t id, const Answer& a) {
  return Change(id, kNotifyStatus, [&](DownloadRecord& r) {
    r.ServerSupportResume = a.serverSupportResume;
    // Fetching in several parts needs a server that can start in the middle of a file, so without
    // that one connection remains.
    if (!a.serverSupportResume) r.SplitDownloadNum = 1;
    r.IsStreaming = a.isStreaming;
    if (a.canBeResumed) {
      r.Size = a.size;
    } else {
      r.CanbeResumed = 0;
      r.ExpectedRecordingMinutes = a.expectedMinutes;
    }
    // Moves on only from connecting; a download stopped before the answer came keeps its status,
    // though the answer's other values are still stored.
    if (r.Status == kStatusConnecting) SetStatusLocked(r, kStatusDownloading);
    return 1;
  });
}

int CDownloadListStore::Stop(uint32_t id, const std::vector<uint8_t>& blockInfo, const DownloadProgress& p) {
  bool stopped = false;
  uint32_t category = 0;
  int32_t status = -1;
  // Announced by hand: a download that is not running is left alone silently.
  const int result = Change(id, 0, [&](DownloadRecord& r) {
    if (r.Status == kStatusFailed || r.Status == kStatusStopped || r.Status == kStatusCompleted) return 0;
    const int32_t was = r.Status;
    int32_t next;
    // A resumable download goes back to scheduled if it started that way, else to stopped. One
    // that cannot resume counts as completed with what it has: stopped after 7000 bytes while
    // downloading, it ends with Size 7000.
    if (r.CanbeResumed) {
      next = r.StartStatus == kStatusScheduled ? kStatusScheduled : kStatusStopped;
    } else {
      next = kStatusCompleted;
      r.CompleteDate = SystemTime::Now();
    }
    // The caller's block map and figures are taken only if data was arriving. While connecting or
    // queued, the map and count of an earlier run stay, so that run can still be continued.
    if (was == kStatusDownloading) {
      r.BlockInfo = blockInfo;
      r.TotalBytesReceived = p.bytesReceived;
      r.Elapsed = p.elapsed;
      r.TimeLeft = p.timeLeft;
      r.Speed = r.Retries = r.RetryLimit = 0;
      if (!r.CanbeResumed) r.Size = r.TotalBytesReceived;
    } else if (was == kStatusConnecting) {
      r.Retries = r.RetryLimit = 0;
    }
    SetStatusLocked(r, next);
    stopped = true;
    category = r.CatID;
    status = next;
    return 1;
  });
  if (stopped) Announce(kNotifyStatus, id, category, status);
  return result;
}

int CDownloadListStore::Complete(uint32_t id, const DownloadProgress& p, const std::string& fileName, uint32_t note) {
  return Change(id, kNotifyStatus, [&](DownloadRecord& r) {
    const int32_t was = r.Status;
    // An unexpected status is only logged; the download is completed all the same.
    if (was != kStatusDownloading) {
      char line[48];
      std::snprintf(line, sizeof line, "currentstatus = %d", was);
      platform::DiagLine(line);
    }
    r.BlockInfo.clear();
    r.FileName = fileName;
    r.TempFileName.clear();
    r.TotalBytesReceived = p.bytesReceived;
    r.Elapsed = p.elapsed;
    r.Speed = r.TimeLeft = r.Retries = 0;
    // The bytes really received replace whatever size was announced before.
    r.Size = r.TotalBytesReceived;
    r.CompleteDate = SystemTime::Now();
    r.ErrorReason = note;
    SetStatusLocked(r, kStatusCompleted);
    return 1;
  });
}

// Accepts any current status. The block map, temporary name and byte count are left alone, so a
// later Queue finds them still there.
int CDownloadListStore::Fail(uint32_t id, uint32_t reason) {
  return Change(id, kNotifyStatus, [&](DownloadRecord& r) {
    r.ErrorReason = reason;
    SetStatusLocked(r, kStatusFailed);
    return 1;
  });
}
