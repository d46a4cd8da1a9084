// The quick per-download operations of the list view, as plain calls on the
// services: starting, priorities, moving to a category and re-downloading.
// They run on the window's thread; the slow ones (stop, remove, delete,
// open) go to CListWorker.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class CDownloadListStore;
class CDownloadService;
class CSettingsStore;

struct ListServices {
  CDownloadListStore& store;
  CDownloadService& service;
  CSettingsStore& settings;
};

// Hands the downloads whose status is one of statuses to the download service
// in one call, with the connection group's retry settings. Downloads whose
// record cannot be read are skipped. The number handed over.
int StartDownloads(ListServices& s, const std::vector<uint32_t>& ids, std::initializer_list<int32_t> statuses);

// Sets each download's priority (0..4, 5 none) in the list and, for one that
// waits in the queue, in the download service too. The number changed.
int SetPriorities(ListServices& s, const std::vector<uint32_t>& ids, uint32_t priority);

// Moves each download to the category (0 none). The number moved.
int MoveToCategory(CDownloadListStore& store, const std::vector<uint32_t>& ids, uint32_t category);

// Questions a re-download may ask; empty functions answer "yes".
struct RedownloadQuestions {
  // May the existing file be deleted? No ends the re-download untouched.
  std::function<bool(const std::string& fileName)> deleteExisting;
};

enum RedownloadResult { kRedownloadFailed = 0, kRedownloadDone = 1, kRedownloadCancelled = 2 };

// Fetches a completed download again with its own values and the start mode
// of the settings (StartSetting): start now queues it, the other modes leave
// it added or scheduled. The existing file is deleted first, after asking when
// ReDownload is set, without asking when ReDownloadDeleteOrg is set.
RedownloadResult Redownload(ListServices& s, uint32_t id, const RedownloadQuestions& questions);
