// The pure part of the video page analysis: what is read out of a watch page's
// text (title, stream list, the chosen stream), the file name built from it,
// the request that fetches the page, and the two video-site address tests.
// Nothing here touches a socket or a thread, so every rule can be tested and
// fuzzed on plain texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/ProxySettings.h"

namespace webanalysis {

// At most this many bytes of page text are analysed.
constexpr size_t kMaxPageText = 204800;

// Public host names of the two video sites.
inline constexpr const char kYouTubeHost[] = "www.youtube.com";
inline constexpr const char kDailymotionDomain[] = "dailymotion.com";

// Format codes from least to most wanted; codes not listed rank below all.
inline constexpr uint32_t kFormatPreference[] = {5, 34, 35, 22, 37, 38};

struct StreamEntry {
  uint32_t format = 0;
  std::string url;
};

struct VideoPageResult {
  std::string title;      // as found (unescaped, entities handled), not yet cleaned
  std::string streamUrl;  // the chosen stream, "begin=" and "noflv=" removed
  uint32_t format = 0;
};

// The title meta tag's content, URL-unescaped, with every "&amp;" removed and
// every "quot;" turned into '"'. Empty when the tag is missing or unterminated.
std::string ParseTitle(std::string_view page);

// The items of the "&amp;fmt_url_map=" list, in page order (empty when none).
std::vector<StreamEntry> ParseStreamList(std::string_view page);

// The index of the item to fetch: the first item of the most wanted listed
// format, else the first item. -1 for an empty list.
int ChooseStream(const std::vector<StreamEntry>& streams);

// Removes the query parameter name (e.g. "begin=") wherever it starts a
// parameter: the text after the following "&" takes its place, or, when it is
// the last parameter, its leading "?" or "&" goes with it.
std::string RemoveQueryParameter(std::string_view url, std::string_view name);

// Everything read out of a page. The stream URL loses "begin=" and "noflv="
// only when both a stream and a title were found.
VideoPageResult AnalyseVideoPage(std::string_view page);

// The title made fit for a file name: tabs and line ends removed, the
// characters \ / : * ? " < > | and blanks replaced by "_".
std::string CleanTitle(std::string_view title);

// "[YOUTUBE-HD]-" etc. and ".mp4"/".flv" by format.
const char* FormatPrefix(uint32_t format);
const char* FormatExtension(uint32_t format);

// prefix + cleaned title + extension.
std::string VideoFileName(std::string_view title, uint32_t format);

// The UTF-8 page text as kept: invalid sequences become U+FFFD and the text
// is cut to at most kMaxPageText bytes without splitting a character.
std::string PageTextFromBody(std::string_view body);

// Host and path of a page address ("http://", or "https://" at its start, which
// sets secure). When the path names a "video_id=", the path becomes the watch
// path for that id. 1/0.
int SplitPageUrl(std::string_view url, std::string& host, std::string& path, bool* secure = nullptr);

// The request for path on host, with lines ended by LF (the proxy login and
// the user agent line by CR LF). userAgent "" means the built-in agent.
std::string BuildPageRequest(const std::string& host, const std::string& path,
                             const protocols::ProxySettings& proxy, const std::string& userAgent);

// What a line of the answer head says about the body (compared in lower case).
struct PageHeadInfo {
  bool haveLength = false;
  uint64_t contentLength = 0;
  bool chunked = false;
};
void ReadPageHeadLine(std::string_view line, PageHeadInfo& info);

// True for the video site's watch or fetch addresses (http or https); then "#v=" and after it
// "#!v=" are rewritten to "?v=" in url.
bool IsYouTubeWatchUrl(std::string& url);
// True when url names the other video site's domain followed by "/".
bool IsDailymotionUrl(std::string_view url);

}  // namespace webanalysis
