// The rules of the new download dialog and the dialogs that add many rows,
// without a window: what a pasted text becomes, what OK refuses, and the one
// path by which checked rows are added.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/AddDownload.h"

class CZelvoDoc;

namespace app {

enum : uint32_t {
  kIdsNeedFileName = 199,
  kIdsBadScheme = 269,
};

// A text pasted with several addresses (lines, tabs, blanks) gives its first
// one; a text with fewer than two addresses stays as it is.
std::string FirstAddressOfText(const std::string& text);

// True when the address names one of the schemes the program downloads.
bool HasDownloadScheme(const std::string& url);

// What OK refuses: kIdsBadScheme, kIdsNeedFileName, or 0.
uint32_t ValidateNewDownload(const std::string& url, const std::string& fileName);

// The host of an address, lower case, without login and port ("" when none).
std::string HostOfUrl(const std::string& url);
// The cookie text a harvested row takes: the page's cookies belong to the
// page's host, so rows on other hosts get none.
std::string CookieForRow(const std::string& pageUrl, const std::string& rowUrl, const std::string& cookie);

// The new download dialog, as the window registers it: completes the fields
// and answers 1 for OK, 0 for Cancel. Without one (headless front ends,
// tests) AddDownload adds with the fields the dialog would have opened with.
using NewDownloadDialogFn = std::function<int(AddDownloadFields& fields)>;
void SetNewDownloadDialog(NewDownloadDialogFn fn);
NewDownloadDialogFn GetNewDownloadDialog();

struct AddManyOutcome {
  std::vector<uint32_t> added;     // new downloads, in row order
  std::vector<uint32_t> existing;  // rows whose address was listed already
  uint32_t failed = 0;             // rows that could not be added
  uint32_t firstMessage = 0;       // the reason of the first failure
};

// Adds rows through CommitAddDownload, one after the other; a failing row
// does not stop the others.
AddManyOutcome AddDownloads(CZelvoDoc& doc, const std::vector<AddDownloadFields>& rows);

}  // namespace app
