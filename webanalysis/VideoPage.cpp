/*
 * Holds the text work behind fetching and analysing a video watch page, with the socket left to
 * the caller. Before the fetch, a page address is split into host and path and turned into a GET
 * request; during it, head lines are gathered one at a time into a PageHeadInfo and the body
 * becomes valid UTF-8. AnalyseVideoPage then searches that text for title and streams, picks one
 * stream and trims its address, and its title and format code can go on to VideoFileName. Apart
 * from one constant URL coder, the functions share no state, so their order matters only through
 * the data passed along.
 */
#include "webanalysis/VideoPage.h"

#include "foundation/SafeFileName.h"
#include "foundation/TextOps.h"
#include "foundation/URLString.h"
#include "protocols/Base64.h"
#include "protocols/UserAgent.h"

namespace webanalysis {
namespace {

constexpr std::string_view kTitleTag = "<meta name=\"title\" content=\"";
constexpr std::string_view kStreamListTag = "&amp;fmt_url_map=";
constexpr std::string_view kAmp = "&amp;";

const CURLString& Coder() {
  static const CURLString coder;
  return coder;
}

// A decimal number at the front of text, as the page writes format codes;
// anything that is not a plain small number reads as 0.
uint32_t FormatCode(std::string_view raw) {
  // Reading stops at the first non-digit, so "35x" gives 35 and "x35" gives 0. Checking the limit
  // after each digit keeps v far from 64-bit overflow however long the text is.
  const std::string text = TrimWhite(raw);
  uint64_t v = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    if (v > 0xFFFFFFFFu) return 0;
  }
  return static_cast<uint32_t>(v);
}

// Tells a real parameter from the same letters inside a longer name: in "?xbegin=1" the match for
// "begin=" follows "x" and is refused. A match at position 0 is refused too, which lets
// RemoveQueryParameter use pos - 1 freely.
bool StartsParameter(std::string_view url, size_t pos) {
  return pos > 0 && (url[pos - 1] == '?' || url[pos - 1] == '&');
}

}  // namespace

std::string ParseTitle(std::string_view page) {
  size_t start = page.find(kTitleTag);
  if (start == std::string_view::npos) return {};
  start += kTitleTag.size();
  size_t end = page.find("\">", start);
  if (end == std::string_view::npos) return {};
  std::string title = Coder().Unescape(page.substr(start, end - start));
  // A quote escaped twice, as "&amp;quot;", loses its "&amp;" here and the remaining "quot;"
  // becomes a plain quote below.
  ReplaceAll(title, kAmp, "");
  ReplaceAll(title, "quot;", "\"");
  return title;
}

std::vector<StreamEntry> ParseStreamList(std::string_view page) {
  std::vector<StreamEntry> out;
  size_t start = page.find(kStreamListTag);
  if (start == std::string_view::npos) return out;
  start += kStreamListTag.size();
  // The end is looked for in the raw page, before Unescape, so a separator that only appears
  // through decoding cannot cut the list short.
  size_t end = page.find(kAmp, start);
  if (end == std::string_view::npos) end = page.size();
  const std::string list = Coder().Unescape(page.substr(start, end - start));

  size_t pos = 0;
  while (pos < list.size()) {
    size_t bar = list.find("|http:", pos);
    if (bar == std::string::npos) break;
    size_t urlStart = bar + 1;
    size_t comma = list.find(',', urlStart);
    StreamEntry e;
    e.format = FormatCode(std::string_view(list).substr(pos, bar - pos));
    e.url = list.substr(urlStart, comma == std::string::npos ? std::string::npos : comma - urlStart);
    out.push_back(std::move(e));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

int ChooseStream(const std::vector<StreamEntry>& streams) {
  if (streams.empty()) return -1;
  constexpr size_t n = sizeof kFormatPreference / sizeof kFormatPreference[0];
  // The table is walked from its last entry to its first, so later entries win whatever order the
  // page lists its streams in. Among streams of equal format the first is taken; if no format is
  // in the table, the page's first stream is used.
  for (size_t k = n; k-- > 0;) {
    for (size_t i = 0; i < streams.size(); ++i) {
      if (streams[i].format == kFormatPreference[k]) return static_cast<int>(i);
    }
  }
  return 0;
}

std::string RemoveQueryParameter(std::string_view url, std::string_view name) {
  std::string out(url);
  size_t from = 0;
  for (;;) {
    size_t pos = out.find(name, from);
    if (pos == std::string::npos) break;
    if (!StartsParameter(out, pos)) {
      from = pos + 1;
      continue;
    }
    // With a parameter following, the name, value and next "&" go: "?begin=5&id=7" becomes
    // "?id=7". For the last parameter the separator before it goes instead: "?id=7&begin=5" also
    // becomes "?id=7".
    size_t amp = out.find('&', pos);
    if (amp != std::string::npos) {
      out.erase(pos, amp + 1 - pos);
    } else {
      out.erase(pos - 1);
    }
    // Going back to the separator lets a repeated parameter, now moved up to pos, be found and
    // removed as well.
    from = pos > 0 ? pos - 1 : 0;
  }
  return out;
}

VideoPageResult AnalyseVideoPage(std::string_view page) {
  VideoPageResult r;
  r.title = ParseTitle(page);
  std::vector<StreamEntry> streams = ParseStreamList(page);
  int chosen = ChooseStream(streams);
  if (chosen >= 0) {
    r.streamUrl = std::move(streams[static_cast<size_t>(chosen)].url);
    // Still valid after the move above, which took only the url string from the entry.
    r.format = streams[static_cast<size_t>(chosen)].format;
  }
  if (!r.streamUrl.empty() && !r.title.empty()) {
    r.streamUrl = RemoveQueryParameter(r.streamUrl, "begin=");
    r.streamUrl = RemoveQueryParameter(r.streamUrl, "noflv=");
  }
  return r;
}

std::string CleanTitle(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  for (char c : title) {
    // Tested before the forbidden characters, so line breaks and tabs vanish instead of turning
    // into "_".
    if (c == '\t' || c == '\r' || c == '\n') continue;
    out.push_back(ForbiddenInFileName(c) ? '_' : c);
  }
  return out;
}

const char* FormatPrefix(uint32_t format) {
  switch (format) {
    case 18: return "[YOUTUBE-HQ]-";
    case 22: return "[YOUTUBE-HD]-";
    case 35: return "[YOUTUBE-HQ]-";
    case 37: return "[YOUTUBE-FULL-HD]-";
    default: return "[YOUTUBE]-";
  }
}

// Kept apart from the prefix switch, and the two group codes differently: 35 shares its prefix
// with 18 but gets ".flv". A new code has to be considered in both.
const char* FormatExtension(uint32_t format) {
  switch (format) {
    case 18:
    case 22:
    case 37: return ".mp4";
    default: return ".flv";
  }
}

std::string VideoFileName(std::string_view title, uint32_t format) {
  // A long title would give a name the file system refuses.
  return FitFileName(std::string(FormatPrefix(format)) + CleanTitle(title) + FormatExtension(format));
}

std::string PageTextFromBody(std::string_view body) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(body.size() < kMaxPageText ? body.size() : kMaxPageText);
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  const size_t n = body.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    size_t len = 0;
    uint32_t min = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    }
    // A stray continuation byte or a lead byte of 0xF8 and above leaves len at 0 and is invalid.
    // The length test must come first, as it keeps the loop below from reading past a sequence cut
    // off at the end of the body.
    bool valid = len > 0 && i + len <= n;
    for (size_t k = 1; valid && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) valid = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values beyond Unicode. C0 80 decodes to 0, below the
    // two-byte minimum of 0x80, so each of its two bytes becomes a replacement character.
    if (valid && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    std::string_view piece = valid ? std::string_view(body.data() + i, len) : std::string_view(kReplacement, 3);
    // Stops before a piece that would not fit whole, so the limit never splits a character.
    if (out.size() + piece.size() > kMaxPageText) break;
    out.append(piece);
    // After a bad byte only that byte is skipped, so a valid character right behind it is still
    // read.
    i += valid ? len : 1;
  }
  return out;
}

int SplitPageUrl(std::string_view url, std::string& host, std::string& path, bool* secure) {
  const bool tls = ToLowerAscii(url.substr(0, 8)) == "https://";
  if (secure != nullptr) *secure = tls;
  size_t scheme = tls ? 0 : url.find("http://");
  if (scheme == std::string_view::npos) return 0;
  size_t hostStart = scheme + (tls ? 8 : 7);
  size_t slash = url.find('/', hostStart);
  host = std::string(url.substr(hostStart, slash == std::string_view::npos ? std::string_view::npos : slash - hostStart));
  path = slash == std::string_view::npos ? std::string() : std::string(url.substr(slash));
  // An address carrying "video_id=" is redirected to the watch page:
  // "/get_video?video_id=abc&amp;t=1" becomes "/watch?v=abc". The 9 added below is the length of
  // the searched text.
  size_t id = path.find("video_id=");
  if (id != std::string::npos) {
    id += 9;
    size_t end = path.find(kAmp, id);
    std::string videoId = path.substr(id, end == std::string::npos ? std::string::npos : end - id);
    path = "/watch?v=" + videoId;
  }
  if (path.empty()) path = "/";
  // A host that could not be a name (empty, or carrying line breaks or blanks
  // that would split the request) is no address to fetch.
  if (host.empty() || host.find_first_of(" \t\r\n") != std::string::npos) return 0;
  // A line break here would end the request line early and turn the rest of the path into header
  // lines.
  if (path.find_first_of("\r\n") != std::string::npos) return 0;
  return 1;
}

std::string BuildPageRequest(const std::string& host, const std::string& path,
                             const protocols::ProxySettings& proxy, const std::string& userAgent) {
  std::string r;
  // A proxy needs the full address to know where to forward the request. For https pages
  // FetchVideoPage passes default settings, because the proxy only tunnels and the server itself
  // reads the request.
  if (proxy.httpEnabled) r += "GET http://" + host + path + " HTTP/1.1\n";
  else r += "GET " + path + " HTTP/1.1\n";
  r += "Host: " + host + "\n";
  r += "Accept: */*\n";
  if (proxy.httpEnabled && proxy.httpLogin) {
    r += "Proxy-Authorization: Basic " +
         protocols::Base64Mime(proxy.httpUserName + ":" + proxy.httpPassword, false) + "\r\n";
  }
  r += "Range: bytes= 0-\n";
  if (userAgent.empty()) r += std::string("User-Agent: ") + protocols::kBuiltInUserAgent + "\r\n";
  else r += "User-Agent: " + userAgent + "\r\n";
  r += "Pragma: no-cache\n";
  r += "Cache-Control: no-cache\n";
  r += "Connection: Keep-Alive\n";
  r += "\n";
  return r;
}

void ReadPageHeadLine(std::string_view line, PageHeadInfo& info) {
  const std::string lower = ToLowerAscii(line);
  size_t at = lower.find("content-length: ");
  if (at != std::string::npos) {
    std::string digits = TrimWhite(std::string_view(lower).substr(at + 16));
    uint64_t v = 0;
    size_t i = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
      v = v * 10 + static_cast<uint64_t>(digits[i] - '0');
      // Leaving at the first value past 32 bits prevents overflow, and the length is then capped:
      // "5000000000" is stored as 4294967295. Without a leading digit, info stays as it was.
      if (v > 0xFFFFFFFFull) break;
    }
    if (i > 0) {
      info.haveLength = true;
      info.contentLength = v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v;
    }
    return;
  }
  if (lower.find("transfer-encoding: chunked") != std::string::npos) info.chunked = true;
}

bool IsYouTubeWatchUrl(std::string& url) {
  bool found = false;
  for (const char* scheme : {"http://", "https://"}) {
    const std::string base = scheme + std::string(kYouTubeHost);
    if (url.find(base + "/watch") != std::string::npos || url.find(base + "/get_video") != std::string::npos) found = true;
  }
  if (!found) return false;
  // The id sits in the fragment, which is not part of what a server is asked for, so it is moved
  // into the query: "/watch#!v=abc" becomes "/watch?v=abc". The caller's string is changed only
  // when the result is true.
  size_t at = url.find("#v=");
  if (at != std::string::npos) url.replace(at, 3, "?v=");
  at = url.find("#!v=");
  if (at != std::string::npos) url.replace(at, 4, "?v=");
  return true;
}

bool IsDailymotionUrl(std::string_view url) {
  // The added "/" requires the host to end with the domain, so a longer host that merely continues
  // after it does not match.
  return url.find(std::string(kDailymotionDomain) + "/") != std::string_view::npos;
}

}  // namespace webanalysis
