// CListService: the model behind the download list view. It holds the ids of
// the downloads the current view shows, in display order; loads that list on a
// thread of its own whenever another view is chosen (only the newest load is
// ever shown); keeps it in step with the download list store, whose
// announcements it forwards to the window; sorts it by any column; and makes
// the text of every cell. The view holds no data of its own.
//
// Threads: the window's thread calls everything below; the list threads run the
// store's queries without the service lock; any thread that changes the store
// runs Update, which only copies and posts. Lock order: the service lock, then
// the store's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "downloadlist/DownloadDetails.h"
#include "downloadlist/DownloadListStore.h"
#include "foundation/Observer.h"
#include "foundation/Semaphore.h"

// Messages posted to the main window (platform::PostToUi).
inline constexpr uint32_t kMsgListCount = 1025;         // wParam: row count
inline constexpr uint32_t kMsgListNotification = 1037;  // wParam: owned ListNotification*

// Takes back the copy of a notification posted with kMsgListNotification; the
// receiver owns it from then on.
std::unique_ptr<ListNotification> TakePostedNotification(uintptr_t wparam);

enum ListViewKind : int32_t {
  kViewStatus = 0,
  kViewCategory = 1,
  kViewCompleted = 2,  // completed within a period
};

// Selections of the status view.
enum ListStatusSelection : int32_t {
  kSelAll = 0,
  kSelCompleted = 1,
  kSelNotCompleted = 2,
  kSelActive = 3,
  kSelQueued = 4,
  kSelFailed = 5,
  kSelStopped = 6,
  kSelAdded = 7,
  kSelScheduled = 8,
  kSelNone = -13,  // no view chosen yet: the first choice always loads
};

// View columns.
enum ListColumn : int32_t {
  kColIcon = 0,
  kColFileName = 1,
  kColProgress = 2,
  kColStatus = 3,
  kColSize = 4,
  kColReceived = 5,
  kColSpeed = 6,
  kColPriority = 7,
  kColCreated = 8,
  kColElapsed = 9,
  kColTimeLeft = 10,
  kColRetries = 11,
  kColUrl = 12,
  kColumnCount = 13,
};

// Language strings of the status texts.
enum : uint32_t {
  kIdsStatusAdded = 136,
  kIdsStatusDownloading = 154,
  kIdsStatusCompleted = 155,
  kIdsStatusStopped = 156,
  kIdsStatusQueued = 157,
  kIdsStatusConnecting = 158,
  kIdsStatusFailed = 159,
  kIdsReasonNoConnection = 270,
  kIdsReasonNotFound = 271,
  kIdsReasonLogin = 272,
  kIdsReasonProxy = 273,
  kIdsReasonProxyLogin = 274,
  kIdsReasonUnknownHost = 720,
  kIdsReasonNoStream = 721,
  kIdsNoteStreamEndedEarly = 722,
  kIdsStatusScheduled = 325,
  kIdsReasonCertExpired = 37140,
  kIdsReasonCertWrongHost = 37141,
  kIdsReasonCertSelfSigned = 37142,
  kIdsReasonCertUnknownIssuer = 37143,
  kIdsReasonTlsRefused = 37144,
  kIdsReasonNoDiskSpace = 37145,
};

// The status text of a record (language strings, with the failure reason).
std::string StatusText(int32_t status, uint32_t reason);
// The text of one cell of a record; empty for the columns the view draws.
std::string CellTextOf(const DownloadRecord& r, int32_t column);

class CListService : public CZVObserver {
 public:
  explicit CListService(CDownloadListStore& store);
  ~CListService() override;
  CListService(const CListService&) = delete;
  CListService& operator=(const CListService&) = delete;

  // Sort by creation date, ascending, not stopping.
  void Init();
  // Releases the lock and observes the store. Always 1.
  int Start();
  // Stops observing, cancels the loads and waits for them (at most 5 s).
  void Stop();

  // Chooses what the list shows. Without force, choosing the current view only
  // posts the current count again.
  void SetView(int32_t kind, int32_t selection, bool force);
  // The sorted column again flips the order; another column sorts ascending.
  void SortByColumn(int32_t column);

  uint32_t Count();
  // 0 for a row out of range.
  uint32_t IdAt(uint32_t row);
  // -1 when the id is not listed.
  int32_t IndexOf(uint32_t id);
  // The ids of several rows; rows out of range give 0.
  std::vector<uint32_t> IdsAt(const std::vector<uint32_t>& rows);
  // Empty for a row out of range or an unknown download.
  std::string CellText(uint32_t row, int32_t column);
  std::string UrlAt(uint32_t row);
  // 1 and the download's details and id, or 0.
  int DetailsAt(uint32_t row, DownloadDetails& out, uint32_t& id);

  // The handlers of a posted notification, on the window's thread. Each
  // returns 1 when the view must update; count is the new row count.
  int HandleNotification(const ListNotification& n, uint32_t& count);
  int HandleNotification_urlinsert(const ListNotification& n, uint32_t& count);
  int HandleNotification_urldelete(const ListNotification& n, uint32_t& count);
  int HandleNotification_urlupdate(const ListNotification& n, uint32_t& count);
  int HandleNotification_statusupdate(const ListNotification& n, uint32_t& count);

  // Announcements of the store (any thread): kinds 1 to 4 are copied and
  // posted to the window, the others ignored.
  int Update(CZVObservable* observable, void* argument) override;

  int32_t ViewKind();
  int32_t Selection();
  int32_t SortColumn();
  bool Ascending();
  // Number of list threads still running.
  uint32_t RunningLoads();

 private:
  struct ListRequest {
    AbortFlag abort{0};
    int32_t selection = 0;
    int32_t kind = 0;
    uint32_t threadId = 0;
    CListService* service = nullptr;
  };

  static uint32_t ListThread(void* request);
  std::vector<uint32_t> Query(const ListRequest& r);
  void TakeResult(ListRequest& r, std::vector<uint32_t> ids);
  void ThreadEnded(ListRequest& r);

  // Callers hold the lock.
  void SortLocked();
  void AbortLoadsLocked();
  bool Listed(uint32_t id) const;
  void AddLocked(uint32_t id);
  bool RemoveLocked(uint32_t id);
  // Whether a download of this status belongs to the current status view.
  bool BelongsLocked(int32_t status) const;
  int32_t EffectiveSelectionLocked() const;

  CDownloadListStore& store_;
  Semaphore lock_;
  Semaphore finished_;
  std::map<uint32_t, std::unique_ptr<ListRequest>> threads_;
  std::vector<uint32_t> ids_;
  int32_t kind_ = kViewStatus;
  int32_t selection_ = kSelNone;
  uint32_t loadingThread_ = 0;
  int32_t sortColumn_ = kColCreated;
  bool ascending_ = true;
  bool stopping_ = false;
  bool started_ = false;
  bool attached_ = false;
};
