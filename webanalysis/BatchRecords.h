// The download records that the batch and harvest dialogs (and zvget) add: one
// per checked row, with the options the user chose for all of them, and their
// insertion into the download list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "downloadlist/DownloadRecord.h"
#include "webanalysis/BatchPattern.h"
#include "webanalysis/LinkWalk.h"

class CDownloadListStore;

namespace batch {

// What every added download shares.
struct AddOptions {
  std::string folder;       // empty: downloadDir
  std::string downloadDir;  // the DownloadDir setting
  std::string comment;
  uint32_t categoryId = 0;
  bool login = false;
  std::string userName;
  std::string password;
  uint32_t connections = 1;  // 1 to 10
  uint32_t priority = 2;     // index of the six entries, 0 to 5
  uint32_t startMode = 1;    // 1 start now, 2 add stopped, 3 for the schedule
  uint32_t retryCount = 0;
  uint32_t retryForever = 0;
  std::string cookie;
};

// The status a start mode gives: 1 -> 3 (queued), 3 -> 5 (scheduled), else 4.
int32_t StatusForStartMode(uint32_t startMode);

// One record: address (trimmed), the folder joined with the file name, the
// shared options.
DownloadRecord BuildRecord(const std::string& address, const std::string& fileName, const AddOptions& options);

// The checked rows of a batch preview: the new name when there is one,
// otherwise the address's own file name.
std::vector<DownloadRecord> BatchRecords(const BatchPreview& preview, const AddOptions& options);

// Harvested items (as shown, already filtered): the display name as file name.
std::vector<DownloadRecord> LeechRecords(const std::vector<harvest::LeechItem>& items, const AddOptions& options);

// The category and folder the harvest's advanced page takes when the filter
// changes: the first category (in the list's order) whose name is exactly
// categoryName; none found, or an empty name, gives category 0 and downloadDir.
struct CategoryChoice {
  uint32_t categoryId = 0;
  std::string folder;
};
CategoryChoice ChooseCategoryByName(const std::vector<CategoryRecord>& categories, const std::string& categoryName,
                                    const std::string& downloadDir);

struct AddOutcome {
  std::vector<uint32_t> added;     // ids of the new downloads, in order
  std::vector<uint32_t> existing;  // ids of downloads whose address was listed already
  uint32_t failed = 0;             // rows the list refused
};

// Inserts every record; a failing row does not stop the others.
AddOutcome AddRecords(CDownloadListStore& store, const std::vector<DownloadRecord>& records);

}  // namespace batch
