// AddDownload: the one path by which a single download enters the list from
// the window, a drop or a handed-over request.
//
//   1. the address is trimmed; a login in it ("scheme://user:password@host/...")
//      is taken out and kept as the download's login;
//   2. the default folder, connections and retries come from the settings; an
//      empty name is derived from the address; the name is made safe for the
//      file system (SafeFileName.h); a video site's page is marked for analysis;
//   3. the new download dialog completes the fields, or, when it is skipped,
//      the download is filed by extension and the given start mode is taken;
//   4. an empty address is refused; a name that is the address's own and holds
//      a blank gets the address percent-escaped;
//   5./6. the record is built and added; with start mode 1 it is handed to the
//      download service.
//
// PrepareAddDownload does steps 1 to 3 (without a dialog) and gives the fields
// the dialog shows; CommitAddDownload does steps 4 to 6 with the fields the
// dialog returned; AddDownload does both.
#pragma once

#include <cstdint>
#include <string>

class CZelvoDoc;
class CSettingsStore;
class CDownloadListStore;

namespace app {

// Texts of the language module the outcome names.
enum : uint32_t {
  kIdsAddEmptyUrl = 290,
  kIdsAddListedAlready = 291,
  kIdsAddYouTubeName = 294,
  kIdsAddFailed = 295,
};

// The start modes shared by every path that adds downloads.
enum : int32_t {
  kStartModeNow = 1,
  kStartModeStopped = 2,
  kStartModeScheduled = 3,
};

struct AddDownloadInput {
  std::string url;
  std::string name;  // empty: derived from the address
  // Set: the download is added as it is; clear: the new download dialog
  // completes it first (OnStartDL for drops, the request's own choice else).
  bool skipDialog = false;
  // Cookie text sent with the download's requests.
  std::string cookieText;
  // The page the address was found on, sent as the Referer.
  std::string referrer;
  int32_t startMode = kStartModeNow;
  // The title a video page gave (handed-over video downloads): it names the
  // file when no name is given.
  std::string title;
};

// What the new download dialog shows and gives back.
struct AddDownloadFields {
  std::string url;
  std::string fileName;  // a name, not a path
  std::string folder;
  bool login = false;
  std::string userName;
  std::string password;
  uint32_t connections = 0;  // 0: ConcurrentConnections
  uint32_t priority = 5;     // 0..5 (5: none)
  std::string comment;
  uint32_t categoryId = 0;
  int32_t startMode = kStartModeNow;
  uint32_t liveStopOnConnectLost = 1;
  uint32_t expectedRecordingMinutes = 0;
  std::string cookieText;
  std::string referrer;
  // The address is a video site's page whose video is found when it starts.
  bool analyseVideo = false;
};

enum class AddOutcome {
  kAdded,          // id: the new download
  kListedAlready,  // id: the download that has this address
  kRefused,        // messageId says why
};

struct AddDownloadOutput {
  AddOutcome outcome = AddOutcome::kRefused;
  uint32_t id = 0;
  // The text to show (290, 291, 295), or 0 when nothing is to be said.
  uint32_t messageId = 0;
  // Handed to the download service (start mode 1).
  bool started = false;
  // ShowDownloadStatus is set: the window opens the download's status window.
  bool showStatus = false;
};

// Steps 1 to 3 without a dialog: the fields as the dialog would show them.
// With input.skipDialog set, the category is chosen by extension
// (AutoCategorize) and the start mode is the given one; clear, the start mode
// is StartSetting and the category the dialog's automatic choice.
AddDownloadFields PrepareAddDownload(const AddDownloadInput& input, CSettingsStore& settings,
                                     CDownloadListStore& store);

// Steps 4 to 6.
AddDownloadOutput CommitAddDownload(CZelvoDoc& doc, const AddDownloadFields& fields);

// The whole operation. A request that asks for the new download dialog shows
// the one registered with SetNewDownloadDialog (NewDownloadRules.h); Cancel
// there gives kRefused with no message.
AddDownloadOutput AddDownload(CZelvoDoc& doc, const AddDownloadInput& input);

// The category whose extension list holds the extension of name (lower-cased,
// compared exactly), searched through the tree from the root; 0 for none.
uint32_t CategoryForName(CDownloadListStore& store, const std::string& name);

}  // namespace app
