#include "versioncheck/VersionFetch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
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
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string InstallationId() {
  auto key = OpenSettingsKey(true);
  if (!key) return NewInstallationId();
  std::string id;
  ReadText(*key, kInstallationIdValue, id, "");
  if (IsInstallationId(id)) return id;
  id = NewInstallationId();
  WriteText(*key, kInstallationIdValue, id);
  return id;
}

std::string BuildCheckRequest(uint32_t downloadCount, std::string_view host) {
  std::string description = RequestSafe(SystemDescription(ReadSystemFacts()));
  return BuildRequest(host, RequestPath(InstallationId(), description, downloadCount));
}

int FetchAnswer(const std::string& request, std::string& answer, const std::string& host, uint32_t port,
                int receiveWaitSec) {
  answer.clear();
  protocols::TcpSocket socket;
  if (!socket.Create() || !socket.Connect(host, port)) return kFetchConnectFailed;
  if (!socket.SendText(request)) return kFetchSendFailed;
  std::string piece(kReceivePiece, '\0');
  while (answer.size() < kMaxAnswerBytes) {
    size_t n = socket.ReceiveSome(piece.data(), piece.size(), receiveWaitSec);
    if (n == 0) {
      uint32_t err = socket.LastError();
      // Silence or the server's close ends the answer; a broken socket fails it.
      if (err != 0 && err != ETIMEDOUT) return kFetchReceiveFailed;
      break;
    }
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
  if (!a.ttl.empty()) r.updatePage = LfToCrLf(a.ttl);
  r.latest = a.version;
  if (VersionDiffers(a.version)) {
    r.notify = 1;
    r.title = title413 + " " + a.version;
  }
  return r;
}

int RunStartupCheck(uint32_t downloadCount, const std::string& title413, StartupCheckResult& out,
                    const std::string& host, uint32_t port) {
  out = StartupCheckResult{};
  std::string answer;
  int st = FetchAnswer(BuildCheckRequest(downloadCount, host), answer, host, port);
  if (st == kFetchConnectFailed || st == kFetchSendFailed) return 0;
  // A receive that broke off still leaves what arrived; the start-up check
  // uses it as it is.
  out = StartupResultFromAnswer(answer, title413);
  return 1;
}

DialogCheckResult DialogResultFromAnswer(std::string_view answer) {
  DialogCheckResult r;
  r.status = kIdsAnswerRead;
  VersionAnswer a = ParseAnswer(answer);
  r.latest = a.version;
  r.link = a.link;
  if (VersionDiffers(a.version)) {
    r.changes = LfToCrLf(a.changelog);
  } else {
    r.sameVersion = 1;
  }
  return r;
}

DialogCheckResult RunDialogCheck(uint32_t downloadCount, const std::string& host, uint32_t port) {
  std::string answer;
  int st = FetchAnswer(BuildCheckRequest(downloadCount, host), answer, host, port);
  if (st == kFetchConnectFailed) {
    platform::DiagLine("Initial Connect Failed");
    return {};
  }
  if (st == kFetchSendFailed) {
    platform::DiagLine("Send of Header Failed");
    return {};
  }
  if (st == kFetchReceiveFailed) return {};
  return DialogResultFromAnswer(answer);
}

}  // namespace versioncheck
