/*
 * Carries a version check over a socket and turns the answer into what each caller shows.
 * RunStartupCheck and RunDialogCheck follow the same path: BuildCheckRequest composes the text,
 * FetchAnswer sends it and gathers the reply, and StartupResultFromAnswer or
 * DialogResultFromAnswer reads it. They part on a broken receive, where the start-up check still
 * uses what arrived and the dialog reports failure. The target's deadline and its optional shared
 * socket bound the fetch and let another thread end it.
 */
#include "versioncheck/VersionFetch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
#include "foundation/TextOps.h"
#include "platform/Diag.h"
#include "protocols/TcpSocket.h"

namespace versioncheck {

namespace {

constexpr char kInstallationIdValue[] = "g";

// The description comes from os-release, which anyone with root may fill with
// anything; it goes into the request line unescaped, so nothing in it may end
// the line or the header.
std::string RequestSafe(std::string text) {
  for (char& c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Blanks, control bytes and bytes outside ASCII become one dash each, so a two-byte UTF-8
    // letter turns into two. '#' goes too, as it would start a fragment in an address.
    if (u <= 32 || u >= 127 || c == '#') c = '-';
  }
  return text;
}

}  // namespace

bool IsInstallationId(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Digits of either case pass, and the version and variant digits are not looked at; only the
    // shape counts.
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string InstallationId() {
  auto key = OpenSettingsKey(true);
  // Nothing is remembered in this case, so the next call without a key returns a different
  // identifier.
  if (!key) return NewInstallationId();
  std::string id;
  ReadText(*key, kInstallationIdValue, id, "");
  if (IsInstallationId(id)) return id;
  id = NewInstallationId();
  WriteText(*key, kInstallationIdValue, id);
  return id;
}

std::string BuildCheckRequest(uint32_t downloadCount, std::string_view host) {
  // Only the description needs cleaning: InstallationId returns either a text that passed
  // IsInstallationId or one made by NewInstallationId.
  std::string description = RequestSafe(SystemDescription(ReadSystemFacts()));
  return BuildRequest(host, RequestPath(InstallationId(), description, downloadCount));
}

int FetchAnswer(const std::string& request, std::string& answer, const std::string& host, uint32_t port,
                int receiveWaitSec) {
  // deadline and socket keep their defaults, so this form has no overall time limit and cannot be
  // aborted from another thread.
  FetchTarget target;
  target.host = host;
  target.port = port;
  target.receiveWaitSec = receiveWaitSec;
  return FetchAnswer(request, answer, target);
}

int FetchAnswer(const std::string& request, std::string& answer, const FetchTarget& target) {
  using Clock = std::chrono::steady_clock;
  answer.clear();
  protocols::TcpSocket own;
  protocols::TcpSocket& socket = target.socket != nullptr ? *target.socket : own;
  // Aborting the socket makes its calls fail like a network fault does, so each failure below asks
  // this first to report the right cause.
  auto timedOut = [&] { return socket.IsAborted() || Clock::now() >= target.deadline; };
  if (!socket.Create() || !socket.Connect(target.host, target.port)) {
    return timedOut() ? kFetchTimedOut : kFetchConnectFailed;
  }
  if (!socket.SendText(request)) return timedOut() ? kFetchTimedOut : kFetchSendFailed;
  std::string piece(kReceivePiece, '\0');
  while (answer.size() < kMaxAnswerBytes) {
    if (timedOut()) return kFetchTimedOut;
    int wait = target.receiveWaitSec;
    if (target.deadline != Clock::time_point::max()) {
      // Rounded up so that the wait does not become 0: with 1.2 seconds left the receive waits 2
      // instead of 5, with 0.3 left it waits 1.
      const auto left = std::chrono::ceil<std::chrono::seconds>(target.deadline - Clock::now()).count();
      if (left < wait) wait = static_cast<int>(left < 1 ? 1 : left);
    }
    size_t n = socket.ReceiveSome(piece.data(), piece.size(), wait);
    if (n == 0) {
      if (timedOut()) return kFetchTimedOut;
      uint32_t err = socket.LastError();
      // Silence or the server's close ends the answer; a broken socket fails it.
      if (err != 0 && err != ETIMEDOUT) return kFetchReceiveFailed;
      // This also ends an exchange in which nothing arrived: the status is kFetchOk with an empty
      // answer, and the callers then find no version in it.
      break;
    }
    // Cuts the last piece at the limit: with 1,048,000 bytes held and 10,240 received, 576 are
    // added. The loop then ends, and the cut answer counts as kFetchOk.
    answer.append(piece.data(), std::min(n, kMaxAnswerBytes - answer.size()));
  }
  return kFetchOk;
}

bool StartupCheckWanted() {
  auto key = OpenSettingsKey(true);
  if (!key) return true;
  uint32_t v = 1;
  ReadNumber(*key, "AutoCheckUpdate", v, 1);
  return v != 0;
}

StartupCheckResult StartupResultFromAnswer(std::string_view answer, const std::string& title413) {
  StartupCheckResult r;
  VersionAnswer a = ParseAnswer(answer);
  // No version, no news: an error page or a portal says nothing about updates.
  if (a.version.empty()) return r;
  if (!a.ttl.empty()) r.updatePage = LfToCrLf(a.ttl);
  // Filled in even when the version is ours, because RunStartupCheck tells a usable answer from a
  // useless one by this field.
  r.latest = a.version;
  if (VersionDiffers(a.version)) {
    r.notify = 1;
    r.title = title413 + " " + a.version;
  }
  return r;
}

std::string UpdatePageToOpen(std::string_view updatePage, const std::string& productPage) {
  const std::string page = TrimWhite(updatePage);
  // The lowered copy serves only to recognise the scheme; the address is returned in its own
  // letter case, trimmed.
  const std::string lower = ToLowerAscii(page);
  size_t scheme = 0;
  if (lower.rfind("http://", 0) == 0) {
    scheme = 7;
  } else if (lower.rfind("https://", 0) == 0) {
    scheme = 8;
  } else {
    return productPage;
  }
  if (page.size() == scheme || page[scheme] == '/') return productPage;
  for (char c : page) {
    const unsigned char u = static_cast<unsigned char>(c);
    // One line, no blanks: anything else is not one address.
    if (u <= 32 || u == 127) return productPage;
  }
  return page;
}

int RunStartupCheck(uint32_t downloadCount, const std::string& title413, StartupCheckResult& out,
                    const std::string& host, uint32_t port) {
  FetchTarget target;
  target.host = host;
  target.port = port;
  return RunStartupCheck(downloadCount, title413, out, target);
}

int RunStartupCheck(uint32_t downloadCount, const std::string& title413, StartupCheckResult& out,
                    const FetchTarget& target) {
  out = StartupCheckResult{};
  std::string answer;
  int st = FetchAnswer(BuildCheckRequest(downloadCount, target.host), answer, target);
  if (st == kFetchConnectFailed || st == kFetchSendFailed || st == kFetchTimedOut) return 0;
  // A receive that broke off still leaves what arrived; the start-up check
  // uses it as it is.
  out = StartupResultFromAnswer(answer, title413);
  // After a broken receive this is 1 only if the whole version element had arrived; elements that
  // came later are simply empty.
  return out.latest.empty() ? 0 : 1;
}

DialogCheckResult DialogResultFromAnswer(std::string_view answer) {
  DialogCheckResult r;
  VersionAnswer a = ParseAnswer(answer);
  // r still holds its defaults here, so the status is kIdsCheckFailed and the texts are empty.
  if (a.version.empty()) return r;  // a failed check
  r.status = kIdsAnswerRead;
  r.latest = a.version;
  r.link = a.link;
  if (VersionDiffers(a.version)) {
    r.changes = LfToCrLf(a.changelog);
  } else {
    // The server's change list is dropped when the versions match; the dialog shows a fixed text
    // instead.
    r.sameVersion = 1;
  }
  return r;
}

DialogCheckResult RunDialogCheck(uint32_t downloadCount, const std::string& host, uint32_t port) {
  FetchTarget target;
  target.host = host;
  target.port = port;
  return RunDialogCheck(downloadCount, target);
}

DialogCheckResult RunDialogCheck(uint32_t downloadCount, const FetchTarget& target) {
  std::string answer;
  int st = FetchAnswer(BuildCheckRequest(downloadCount, target.host), answer, target);
  if (st == kFetchConnectFailed) {
    platform::DiagLine("Initial Connect Failed");
    return {};
  }
  if (st == kFetchSendFailed) {
    platform::DiagLine("Send of Header Failed");
    return {};
  }
  // Covers a timeout, an abort and a broken receive: a partial answer is not used here, so its
  // link cannot be a truncated one from a failed receive.
  if (st != kFetchOk) return {};
  return DialogResultFromAnswer(answer);
}

}  // namespace versioncheck
