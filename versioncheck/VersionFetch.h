// The version check on the wire and the two callers' logic, without windows:
// the installation identifier kept in the setting "g", one request over a plain
// socket to the update server on port 80, the answer gathered until silence,
// and what the start-up check and the update dialog make of it. The main frame
// and the dialog run these on their own threads and only show the results.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "versioncheck/VersionCheck.h"

namespace protocols {
class TcpSocket;
}

namespace versioncheck {

// Receives of at most this many bytes, each waiting at most kReceiveWaitSec.
constexpr size_t kReceivePiece = 10240;
constexpr int kReceiveWaitSec = 5;
// An answer is a few hundred bytes; a server that keeps talking is cut here.
constexpr size_t kMaxAnswerBytes = 1u << 20;
// The whole check, connection included, ends after this many seconds: a
// server that trickles a byte now and then never lets a receive run dry.
constexpr int kCheckDeadlineSec = 30;

// String ids the callers show.
enum : uint32_t {
  kIdsChecking = 151,
  kIdsAnswerRead = 218,
  kIdsSameVersion = 267,
  kIdsCheckFailed = 268,
  kIdsUpdateTitle = 413,
  kIdsProductPage = 320,  // the product's page, opened when no update page is known
};
inline constexpr char kNotificationText[] = "Click here for more information";

// True for a well-formed identifier: 36 characters, hexadecimal digits and
// '-' in the places of the registry form of a GUID.
bool IsInstallationId(std::string_view id);

// The identifier of this installation from the setting "g" in the settings
// key. When it is empty (or not an identifier: it goes into the request line
// as it is), a new one is made and written back. Without a usable settings key
// a fresh identifier is returned unsaved.
std::string InstallationId();

// The whole request for this machine: identifier, system description and the
// number of downloads in the list.
std::string BuildCheckRequest(uint32_t downloadCount, std::string_view host = kUpdateHost);

enum FetchStatus : int {
  kFetchTimedOut = -3,  // the deadline passed or the check was aborted
  kFetchConnectFailed = -2,
  kFetchSendFailed = -1,
  kFetchReceiveFailed = 0,  // a receive failed on a socket error (not silence or a close)
  kFetchOk = 1,
};

// Connects to host:port, sends the request and gathers the answer until a
// receive yields nothing. What arrived before a failed receive stays in answer.
int FetchAnswer(const std::string& request, std::string& answer, const std::string& host = kUpdateHost,
                uint32_t port = kUpdatePort, int receiveWaitSec = kReceiveWaitSec);

// Where and how long one check talks to the server. socket, when given, is the
// caller's, so that another thread can Abort it (closing the dialog, exiting).
struct FetchTarget {
  std::string host = kUpdateHost;
  uint32_t port = kUpdatePort;
  int receiveWaitSec = kReceiveWaitSec;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  protocols::TcpSocket* socket = nullptr;
};
int FetchAnswer(const std::string& request, std::string& answer, const FetchTarget& target);

// ---- the start-up check

// "AutoCheckUpdate" read straight from the settings key (default 1, written
// back when missing): whether the main frame checks at start.
bool StartupCheckWanted();

struct StartupCheckResult {
  int notify = 0;          // show the link notification
  std::string title;       // "%s %s" of string 413 and the latest version
  std::string latest;
  std::string updatePage;  // CR LF lines; empty: keep the previous address
};

// Runs the check; 0 when the server could not be reached, the request not
// sent, the deadline passed or the answer named no version (nothing is shown
// then), 1 otherwise. title413 is the text of string 413.
int RunStartupCheck(uint32_t downloadCount, const std::string& title413, StartupCheckResult& out,
                    const std::string& host = kUpdateHost, uint32_t port = kUpdatePort);
int RunStartupCheck(uint32_t downloadCount, const std::string& title413, StartupCheckResult& out,
                    const FetchTarget& target);

// What the start-up check makes of an answer. An answer without a version (an
// error page, a captive portal's page) is no news: nothing is shown and the
// update page address is kept.
StartupCheckResult StartupResultFromAnswer(std::string_view answer, const std::string& title413);

// The address a click on the update notification opens: the update page the
// server named when it is one line holding an http or https address, else
// productPage (text 320). The server is not authenticated, so nothing else it
// names is handed to the desktop.
std::string UpdatePageToOpen(std::string_view updatePage, const std::string& productPage);

// ---- the update dialog

struct DialogCheckResult {
  uint32_t status = kIdsCheckFailed;  // 218 read, 268 failed
  std::string latest;                 // for 1022
  std::string link;                   // what OK adds
  int sameVersion = 0;                // 1019 shows string 267
  std::string changes;                // for 1019 when the versions differ, CR LF lines
};

// Runs the check as the dialog does ("Initial Connect Failed" / "Send of Header
// Failed" go to the diagnostics).
DialogCheckResult RunDialogCheck(uint32_t downloadCount, const std::string& host = kUpdateHost,
                                 uint32_t port = kUpdatePort);
DialogCheckResult RunDialogCheck(uint32_t downloadCount, const FetchTarget& target);

// An answer without a version is a failed check (string 268), not news.
DialogCheckResult DialogResultFromAnswer(std::string_view answer);

}  // namespace versioncheck
