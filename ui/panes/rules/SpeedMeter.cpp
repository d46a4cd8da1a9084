/*
 * Keeps the latest speed per download id, fed by Update from the store's notifications, and adds
 * the figures up on demand in Total. The constructor attaches the meter and the destructor
 * detaches it, so the store has to outlive the meter.
 */
#include "ui/panes/rules/SpeedMeter.h"

#include "downloadlist/DownloadListStore.h"

CSpeedMeter::CSpeedMeter(CDownloadListStore* store) : store_(store) {
  if (store_ != nullptr) store_->Attach(this);
}

CSpeedMeter::~CSpeedMeter() {
  // Detach waits for an announcement under way, so no Update runs after this.
  if (store_ != nullptr) store_->Detach(this);
}

uint64_t CSpeedMeter::Total() {
  std::lock_guard<std::mutex> g(mutex_);
  // 64 bits wide, because several 32-bit speeds together can pass 4,294,967,295.
  uint64_t sum = 0;
  for (const auto& [id, speed] : speeds_) sum += speed;
  return sum;
}

int CSpeedMeter::Update(CZVObservable*, void* argument) {
  const auto* n = static_cast<const ListNotification*>(argument);
  if (n == nullptr || store_ == nullptr) return 1;
  switch (n->kind) {
    case kNotifyProgress: {
      DownloadRecord r;
      // The store is asked before mutex_ is taken, so this lock is not held during a call into the
      // store.
      if (!store_->GetDownload(n->downloadId, r)) return 1;
      std::lock_guard<std::mutex> g(mutex_);
      if (r.Status == kStatusDownloading || r.Status == kStatusConnecting) speeds_[n->downloadId] = r.Speed;
      else speeds_.erase(n->downloadId);
      return 1;
    }
    case kNotifyStatus:
      if (n->status != kStatusDownloading && n->status != kStatusConnecting) {
        std::lock_guard<std::mutex> g(mutex_);
        speeds_.erase(n->downloadId);
      }
      return 1;
    case kNotifyDeleted: {
      std::lock_guard<std::mutex> g(mutex_);
      speeds_.erase(n->downloadId);
      return 1;
    }
    default:
      return 1;
  }
}
