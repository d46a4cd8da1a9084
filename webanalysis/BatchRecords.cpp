/*
 * Turns preview rows and harvested items into download records and adds them to the list.
 * BatchRecords and LeechRecords choose the address and name for each entry, and BuildRecord does
 * the rest, cleaning both and bringing the shared options into range. AddRecords is a separate
 * step, so building records leaves the store untouched.
 */
#include "webanalysis/BatchRecords.h"

#include <algorithm>

#include "downloadlist/DownloadListStore.h"
#include "foundation/FileHelpers.h"

namespace batch {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // Blank text has no last character to cut at, so it returns empty here.
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A name taken from a page or a pattern must stay inside the chosen folder.
std::string SafeFileName(std::string name) {
  // "a/b.jpg" becomes "a_b.jpg", so the name cannot lead into another folder once JoinPath has
  // run.
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  // An address ending in a slash arrives here with an empty name; the two dot names would mean a
  // folder rather than a file.
  if (name.empty() || name == "." || name == "..") name = "index.html";
  return name;
}

}  // namespace

int32_t StatusForStartMode(uint32_t startMode) {
  switch (startMode) {
    case 1: return kStatusQueued;
    case 3: return kStatusScheduled;
    default: return kStatusManual;
  }
}

DownloadRecord BuildRecord(const std::string& address, const std::string& fileName, const AddOptions& options) {
  DownloadRecord r;
  r.URLorg = Trim(address);
  r.URL = r.URLorg;
  const std::string& folder = options.folder.empty() ? options.downloadDir : options.folder;
  r.FileName = JoinPath(folder, SafeFileName(fileName));
  r.Comment = options.comment;
  r.Cookie = options.cookie;
  r.CatID = options.categoryId;
  // Without login the record's credentials stay unset, even if the options hold some.
  if (options.login) {
    r.UserName = options.userName;
    r.Passwd = options.password;
  }
  // Out-of-range options are pulled to the nearest limit instead of refused: 0 connections become
  // 1, 20 become 10.
  r.SplitDownloadNum = std::clamp<uint32_t>(options.connections, 1, 10);
  r.Priority = std::min<uint32_t>(options.priority, 5);
  // The largest 32-bit value stands for retrying forever and overrides retryCount.
  r.RetryLimit = options.retryForever ? 0xFFFFFFFFu : options.retryCount;
  r.Status = StatusForStartMode(options.startMode);
  r.StartStatus = r.Status;
  return r;
}

std::vector<DownloadRecord> BatchRecords(const BatchPreview& preview, const AddOptions& options) {
  std::vector<DownloadRecord> out;
  for (const auto& row : preview.rows) {
    if (!row.checked) continue;
    // An empty new_name means the name pattern had no placeholder, so the address's own name is
    // used.
    out.push_back(BuildRecord(row.address, row.new_name.empty() ? row.file_name : row.new_name, options));
  }
  return out;
}

std::vector<DownloadRecord> LeechRecords(const std::vector<harvest::LeechItem>& items, const AddOptions& options) {
  std::vector<DownloadRecord> out;
  out.reserve(items.size());
  for (const auto& it : items) out.push_back(BuildRecord(it.address, it.name, options));
  return out;
}

CategoryChoice ChooseCategoryByName(const std::vector<CategoryRecord>& categories, const std::string& categoryName,
                                    const std::string& downloadDir) {
  CategoryChoice c;
  c.folder = downloadDir;
  if (categoryName.empty()) return c;
  for (const auto& cat : categories) {
    if (cat.Name == categoryName) {
      c.categoryId = cat.CATEGORYID;
      c.folder = cat.Dir;
      // Stopping here makes the first of several equal names win.
      break;
    }
  }
  return c;
}

AddOutcome AddRecords(CDownloadListStore& store, const std::vector<DownloadRecord>& records) {
  AddOutcome o;
  for (const auto& r : records) {
    uint32_t id = 0;
    // The store's answer sorts the row: 0 is new, 1 was listed already, and both leave an id to
    // collect. Other answers are only counted.
    switch (store.Add(r, id)) {
      case 0: o.added.push_back(id); break;
      case 1: o.existing.push_back(id); break;
      default: ++o.failed; break;
    }
  }
  return o;
}

}  // namespace batch
