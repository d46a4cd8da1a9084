#include "launcher/CaptureFilter.h"

#include <cstdint>

#include "app/HandOffRecord.h"

namespace launcher {

const char kDefaultExtensionsEnabled[] =
    "EXE MSI WMV ASF MOV MPG MP4 MPEG QT PLJ RM RMVB AVI FLV ON2 FLH SWF MP3 MID WAV AIF WMA ZIP RAR TGZ TAZ "
    "CAB MIM ARJ ACE BIN GZ GZIP Z LZH TAR ISO";

const char kWatchPagePrefix[] = "http://www.youtube.com/watch";
const char kSecureWatchPagePrefix[] = "https://www.youtube.com/watch";

namespace {

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t end = s.find(sep, start);
    const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) out.push_back(part);  // runs of separators count as one
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

bool OnIgnoredSite(const std::string& url, const std::string& ignoreSites) {
  const std::string lowerUrl = Lower(url);
  for (const std::string& site : Split(ignoreSites, ';')) {
    if (lowerUrl.find(Lower(site)) != std::string::npos) return true;
  }
  return false;
}

bool ExtensionEnabled(const std::string& ext, const std::string& list) {
  for (std::string entry : Split(list, ' ')) {
    const size_t first = entry.find_first_not_of(" \t");
    entry = first == std::string::npos ? std::string() : entry.substr(first);
    if (!entry.empty() && Lower(entry) == ext) return true;
  }
  return false;
}

}  // namespace

std::string ExtensionOf(const std::string& url) {
  const size_t dot = url.rfind('.');
  std::string ext = Lower(dot == std::string::npos ? url : url.substr(dot + 1));
  const size_t q = ext.find('?');
  if (q != std::string::npos) ext.resize(q);
  return ext;
}

std::string WebSiteOf(const std::string& url) {
  const size_t first = url.find('/');
  if (first == std::string::npos) return {};
  const size_t second = url.find('/', first + 1);
  if (second == std::string::npos) return {};
  const size_t third = url.find('/', second + 1);
  return url.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
}

std::string FileNameOf(const std::string& url) {
  const size_t slash = url.rfind('/');
  std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
  const size_t q = name.find('?');
  if (q != std::string::npos) name.resize(q);
  return name;
}

CaptureDecision DecideCapture(const std::string& urlValue, const CaptureSettings& s) {
  CaptureDecision d;
  std::string url = urlValue;
  while (!url.empty() && url.back() == '"') url.pop_back();
  d.url = url;
  if (url.empty()) return d;
  // The address has to reach ZelvoDM whole: one that does not fit the record's
  // text area is left to the browser instead of being cut into another address.
  if (url.size() > app::kHandOffTextMax) return d;
  // A folder or page address stays with the browser.
  if (url.back() == '/') return d;

  // Watch pages are served over https today; the video page analysis takes both.
  const bool watchPage =
      url.find(kWatchPagePrefix) != std::string::npos || url.find(kSecureWatchPagePrefix) != std::string::npos;
  if (watchPage) {
    ReplaceAll(url, "#v=", "?v=");
    ReplaceAll(url, "#!v=", "?v=");
    d.url = url;
  }
  if (s.capture == 0) {
    d.verdict = watchPage ? CaptureVerdict::kToBrowserInfo : CaptureVerdict::kToBrowser;
    return d;
  }
  if (OnIgnoredSite(url, s.ignoreSites)) return d;
  if (watchPage) {
    d.verdict = CaptureVerdict::kTakeWatchPage;
    return d;
  }
  const std::string ext = ExtensionOf(url);
  if (ext.size() > 4) return d;
  if (!ExtensionEnabled(ext, s.extensionsEnabled)) return d;
  d.verdict = CaptureVerdict::kTake;
  return d;
}

}  // namespace launcher
