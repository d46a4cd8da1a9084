// How the list follows the changes of the store, on the window's thread: a
// download is appended (never re-sorted in), taken out, or its row redrawn.
#include <algorithm>

#include "downloadlist/ListService.h"
#include "platform/Diag.h"

namespace {

void Diag(const char* op, long long n) { platform::Diag("CListService", op, n); }

}  // namespace

// Linear search, because ids_ is kept in display order rather than id order; the caller holds the
// lock.
bool CListService::Listed(uint32_t id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }

void CListService::AddLocked(uint32_t id) {
  // A load that finished after the change may list the download already.
  if (!Listed(id)) ids_.push_back(id);
}

// Erasing closes the gap, so the remaining rows keep their order. The result tells urldelete
// whether a row really went; an id that is not listed leaves the list alone.
bool CListService::RemoveLocked(uint32_t id) {
  auto it = std::find(ids_.begin(), ids_.end(), id);
  if (it == ids_.end()) return false;
  ids_.erase(it);
  return true;
}

int32_t CListService::EffectiveSelectionLocked() const {
  // Every completion-period view lists completed downloads only: a download
  // that completes now belongs to each period, and nothing else ever does.
  if (kind_ == kViewCompleted) return selection_ >= 0 && selection_ <= 3 ? kSelCompleted : kSelNone;
  return selection_;
}

// Must not be asked in a category view: there selection_ is a category id, and category 1 would be
// read as kSelCompleted. The handlers branch on kViewCategory before they get here.
bool CListService::BelongsLocked(int32_t status) const {
  switch (EffectiveSelectionLocked()) {
    case kSelAll: return true;
    case kSelCompleted: return status == kStatusCompleted;
    case kSelNotCompleted: return status != kStatusCompleted;
    case kSelActive: return status == kStatusConnecting || status == kStatusDownloading;
    case kSelQueued: return status == kStatusQueued;
    case kSelFailed: return status == kStatusFailed;
    case kSelStopped: return status == kStatusStopped;
    case kSelAdded: return status == kStatusManual;
    case kSelScheduled: return status == kStatusScheduled;
    default: return false;
  }
}

// Call this without the lock: each handler takes it, and so does Count for an unknown kind. The
// count is set even when nothing needs a redraw.
int CListService::HandleNotification(const ListNotification& n, uint32_t& count) {
  switch (n.kind) {
    case kNotifyAdded: return HandleNotification_urlinsert(n, count);
    case kNotifyDeleted: return HandleNotification_urldelete(n, count);
    case kNotifyChanged: return HandleNotification_urlupdate(n, count);
    case kNotifyStatus: return HandleNotification_statusupdate(n, count);
    default: count = Count(); return 0;
  }
}

int CListService::HandleNotification_urlinsert(const ListNotification& n, uint32_t& count) {
  SemaphoreGuard g(lock_);
  int update = 0;
  if (kind_ == kViewCategory) {
    if (n.categoryId == static_cast<uint32_t>(selection_)) {
      AddLocked(n.downloadId);
      update = 1;
    }
  } else {
    if (n.status != kStatusManual) Diag("HandleNotification_urlinsert", 1);
    // Before a view is chosen nothing is listed. In a completed view a new download gets in only
    // if it is already completed.
    if (selection_ != kSelNone && BelongsLocked(n.status)) {
      AddLocked(n.downloadId);
      update = 1;
    }
  }
  count = static_cast<uint32_t>(ids_.size());
  return update;
}

int CListService::HandleNotification_urldelete(const ListNotification& n, uint32_t& count) {
  SemaphoreGuard g(lock_);
  int update = 0;
  if (kind_ == kViewCategory) {
    if (n.categoryId == static_cast<uint32_t>(selection_)) {
      // The category matches the view, so the id is expected here and a miss is logged. In the
      // other views a miss is ordinary: the status may simply not have belonged.
      if (RemoveLocked(n.downloadId))
        update = 1;
      else
        Diag("HandleNotification_urldelete", 1);
    }
  } else if (RemoveLocked(n.downloadId)) {
    update = 1;
  }
  count = static_cast<uint32_t>(ids_.size());
  return update;
}

// Only a category view can gain or lose a row here, by comparing the announced category with the
// selected one. In the other views membership hangs on the status, which statusupdate handles, so
// a listed row is just redrawn.
int CListService::HandleNotification_urlupdate(const ListNotification& n, uint32_t& count) {
  SemaphoreGuard g(lock_);
  int update = 0;
  const bool listed = Listed(n.downloadId);
  if (kind_ == kViewCategory) {
    if (n.categoryId == static_cast<uint32_t>(selection_)) {
      AddLocked(n.downloadId);  // moved into this category, or changed in it
      update = 1;
    } else if (listed) {
      RemoveLocked(n.downloadId);  // moved out of this category
      update = 1;
    }
  } else if (listed) {
    update = 1;
  }
  count = static_cast<uint32_t>(ids_.size());
  return update;
}

// Compares whether the row is listed with whether the new status belongs. In the kSelActive view,
// queued to connecting appends the row, connecting to downloading redraws it, and downloading to
// completed removes it. A category view never changes membership here, since status has no bearing
// on it.
int CListService::HandleNotification_statusupdate(const ListNotification& n, uint32_t& count) {
  SemaphoreGuard g(lock_);
  int update = 0;
  const bool listed = Listed(n.downloadId);
  if (kind_ == kViewCategory) {
    if (n.categoryId == static_cast<uint32_t>(selection_)) {
      if (listed)
        update = 1;
      else
        Diag("HandleNotification_statusupdate", 1);
    }
    count = static_cast<uint32_t>(ids_.size());
    return update;
  }

  const int32_t sel = EffectiveSelectionLocked();
  const bool belongs = BelongsLocked(n.status);
  if (!listed) {
    if (belongs) {
      // No second search is needed: listed was read under this same lock.
      ids_.push_back(n.downloadId);
      update = 1;
      if (sel == kSelAll) Diag("HandleNotification_statusupdate", 2);
    }
  } else if (belongs) {
    // A completed download in the completed view needs no redraw.
    update = sel == kSelCompleted ? 0 : 1;
    // Being listed in one of these single-status views implies the download already had this
    // status, so the announcement is a repeat and gets logged. In kSelActive, staying listed is
    // normal, as two statuses share that view.
    switch (sel) {
      case kSelQueued: Diag("HandleNotification_statusupdate", 3); break;
      case kSelFailed: Diag("HandleNotification_statusupdate", 5); break;
      case kSelStopped:
      case kSelAdded: Diag("HandleNotification_statusupdate", 4); break;
      default: break;
    }
  } else {
    RemoveLocked(n.downloadId);
    update = 1;
  }
  count = static_cast<uint32_t>(ids_.size());
  return update;
}
