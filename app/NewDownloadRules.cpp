/*
 * Turns pasted text into one address, checks entered fields, decides whether a row may carry the
 * page's cookie, and adds rows in bulk. The address functions depend on their arguments alone. The
 * registered dialog is the one piece of changing state kept here, guarded by its mutex. Bulk
 * adding alters its own copy of a row and sorts the results by outcome.
 */
#include "app/NewDownloadRules.h"

#include <mutex>

#include "app/ZelvoDoc.h"
#include "foundation/SafeFileName.h"
#include "foundation/TextOps.h"

namespace app {

namespace {

std::mutex g_dialogMutex;
NewDownloadDialogFn g_dialog;

const char* const kSchemes[] = {"http://", "ftp://", "mms://"};

}  // namespace

std::string FirstAddressOfText(const std::string& text) {
  std::string work = text;
  for (char& c : work) {
    // A '|' already in the text separates addresses too, since work no longer tells the two apart.
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') c = '|';
  }
  // Trimmed of the separators at both ends; positions below refer to it.
  size_t lead = work.find_first_not_of('|');
  if (lead == std::string::npos) return text;
  size_t tail = work.find_last_not_of('|');
  work = work.substr(lead, tail - lead + 1);
  std::vector<size_t> starts;
  size_t from = 0;
  while (from < work.size()) {
    size_t best = std::string::npos;
    for (const char* s : kSchemes) {
      for (size_t p = work.find(s, from); p != std::string::npos; p = work.find(s, p + 1)) {
        if (p == 0 || work[p - 1] == '|') {
          if (p < best) best = p;
          break;
        }
      }
    }
    if (best == std::string::npos) break;
    starts.push_back(best);
    from = best + 1;
    if (starts.size() == 2) break;
  }
  if (starts.size() < 2) return text;
  // The first address runs up to the second one; the line breaks and tabs
  // between them go, the rest is trimmed.
  std::string out;
  for (size_t i = lead + starts[0]; i < lead + starts[1] && i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n' && c != '\t') out += c;
  }
  return TrimWhite(out);
}

bool HasDownloadScheme(const std::string& url) {
  for (const char* s : kSchemes) {
    if (url.find(s) != std::string::npos) return true;
  }
  // Secure addresses download wherever plain ones do.
  return url.find("https://") != std::string::npos;
}

uint32_t ValidateNewDownload(const std::string& url, const std::string& fileName) {
  if (!HasDownloadScheme(url)) return kIdsBadScheme;
  if (TrimWhite(fileName).empty()) return kIdsNeedFileName;
  return 0;
}

std::string HostOfUrl(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return {};
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The login goes before the port is sought, as it may hold a colon itself: "me:x@Host:21"
  // becomes "Host:21", then "host".
  size_t at = host.rfind('@');
  if (at != std::string::npos) host = host.substr(at + 1);
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    // Colons inside a bracketed IPv6 address are not port marks: "[::1]:80" gives "[::1]".
    host = close == std::string::npos ? host : host.substr(0, close + 1);
  } else {
    size_t colon = host.find(':');
    if (colon != std::string::npos) host = host.substr(0, colon);
  }
  return ToLowerAscii(host);
}

std::string CookieForRow(const std::string& pageUrl, const std::string& rowUrl, const std::string& cookie) {
  const std::string page = HostOfUrl(pageUrl);
  // Without the page test, two addresses that both lack a host would compare equal and the cookie
  // would be passed on.
  if (cookie.empty() || page.empty()) return {};
  return HostOfUrl(rowUrl) == page ? cookie : std::string();
}

void SetNewDownloadDialog(NewDownloadDialogFn fn) {
  std::lock_guard<std::mutex> l(g_dialogMutex);
  g_dialog = std::move(fn);
}

NewDownloadDialogFn GetNewDownloadDialog() {
  std::lock_guard<std::mutex> l(g_dialogMutex);
  // The caller gets a copy and can run the dialog with the mutex free.
  return g_dialog;
}

AddManyOutcome AddDownloads(CZelvoDoc& doc, const std::vector<AddDownloadFields>& rows) {
  AddManyOutcome o;
  for (AddDownloadFields row : rows) {
    // Names come from pages and patterns: each must stay a name inside the folder.
    row.fileName = MakeSafeFileName(row.fileName);
    AddDownloadOutput out = CommitAddDownload(doc, row);
    switch (out.outcome) {
      case AddOutcome::kAdded: o.added.push_back(out.id); break;
      case AddOutcome::kListedAlready: o.existing.push_back(out.id); break;
      case AddOutcome::kRefused:
        ++o.failed;
        if (o.firstMessage == 0) o.firstMessage = out.messageId;
        break;
    }
  }
  return o;
}

}  // namespace app
