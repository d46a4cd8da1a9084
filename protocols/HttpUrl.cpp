/*
 * Turns URL text into the host, port and path a request needs, and a redirect's Location text into
 * an absolute URL, keeping no state between calls. Splitting and resolving find the scheme with
 * the same helper and cut the authority at the first '/', '?' or '#'. Resolving neither checks the
 * host nor encodes the path, so its result is still raw text until SplitHttpUrl has accepted it.
 */
#include "protocols/HttpUrl.h"

#include <string>

#include "protocols/LineReader.h"
#include "protocols/NumberText.h"

namespace protocols {
namespace {

bool HostCharOk(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// '%' itself passes through unchanged, so escapes already in the URL are not encoded twice.
std::string EncodeUnsafe(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    // Going through unsigned char keeps bytes above 0x7F positive: the UTF-8 byte 0xC3 gives the
    // indexes 12 and 3 and so "%C3", where a signed char could index before the table.
    unsigned char c = static_cast<unsigned char>(ch);
    // Bytes outside printable ASCII (control characters, blanks, the bytes of
    // UTF-8 letters) go as "%XX", as browsers send them.
    if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Position just after "https://" at the start or "http://" (any letter case),
// or npos.
size_t AfterScheme(const std::string& url, bool* secure = nullptr) {
  std::string lower = ToLower(url.substr(0, std::min<size_t>(url.size(), 4096)));
  if (secure != nullptr) *secure = false;
  if (lower.compare(0, 8, "https://") == 0) {
    if (secure != nullptr) *secure = true;
    return 8;
  }
  size_t p = lower.find("http://");
  return p == std::string::npos ? p : p + 7;
}

// A character outside the scheme alphabet before the first colon means there is no scheme, so
// "dir/a:b" counts as relative because of its slash.
bool HasScheme(const std::string& s) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return true;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return false;
}

// Removes "." and ".." segments of an absolute path (the query is left alone).
std::string RemoveDotSegments(const std::string& pathAndQuery) {
  size_t q = pathAndQuery.find('?');
  std::string in = pathAndQuery.substr(0, q);
  const std::string query = q == std::string::npos ? std::string() : pathAndQuery.substr(q);
  std::string out;
  auto starts = [&](const char* p) { return in.compare(0, std::char_traits<char>::length(p), p) == 0; };
  auto popSegment = [&] {
    size_t last = out.rfind('/');
    out.erase(last == std::string::npos ? 0 : last);
  };
  while (!in.empty()) {
    if (starts("../")) {
      in.erase(0, 3);
    } else if (starts("./")) {
      in.erase(0, 2);
    } else if (starts("/./")) {
      in.replace(0, 3, "/");
    } else if (in == "/.") {
      in = "/";
    } else if (starts("/../")) {
      in.replace(0, 4, "/");
      popSegment();
    } else if (in == "/..") {
      in = "/";
      popSegment();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // Moves one segment with its leading slash and leaves the next slash in the input, where the
      // dot tests expect it. "/a/../c" moves "/a", then "/../" becomes "/" and takes "/a" off
      // again, which ends as "/c".
      size_t s = in.find('/', in[0] == '/' ? 1 : 0);
      out += in.substr(0, s);
      in.erase(0, s);
    }
  }
  if (out.empty() || out[0] != '/') out.insert(0, "/");
  return out + query;
}

}  // namespace

int SplitHttpUrl(const std::string& url, HttpUrlParts& out) {
  out = HttpUrlParts();
  size_t start = AfterScheme(url, &out.secure);
  if (start == std::string::npos) return 0;
  if (out.secure) out.port = 443;
  size_t end = url.find_first_of("/?#", start);
  out.authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::string hostPort = out.authority;
  // The last '@' ends the user part, so a password may itself contain one.
  size_t at = hostPort.rfind('@');
  if (at != std::string::npos) hostPort = hostPort.substr(at + 1);
  size_t colon = hostPort.find(':');
  out.host = hostPort.substr(0, colon);
  if (colon != std::string::npos) out.portText = hostPort.substr(colon + 1);
  if (out.host.empty()) return 0;
  for (char c : out.host)
    if (!HostCharOk(c)) return 0;
  // A port must be one to five digits with a value from 1 to 65535. An empty port text, as in
  // "host:", skips the check and keeps the scheme's default.
  if (!out.portText.empty()) {
    uint32_t port = 0;
    if (out.portText.size() > 5 || ParseDecimal32(out.portText, port) != kNumberOk ||
        out.portText.find_first_not_of("0123456789") != std::string::npos || port == 0 || port > 65535)
      return 0;
    out.port = port;
  }
  std::string rest = end == std::string::npos ? std::string() : url.substr(end);
  size_t hash = rest.find('#');
  if (hash != std::string::npos) rest.erase(hash);  // fragments stay with the client
  if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  out.path = EncodeUnsafe(rest);
  return 1;
}

std::string ResolveLocation(const std::string& requestUrl, const std::string& location) {
  if (location.empty() || HasScheme(location)) return location;
  size_t start = AfterScheme(requestUrl);
  if (start == std::string::npos) return location;
  const std::string scheme = requestUrl.substr(0, start - 2);  // "http:" as written
  if (location.size() >= 2 && location[0] == '/' && location[1] == '/') return scheme + location;
  size_t end = requestUrl.find_first_of("/?#", start);
  const std::string base = requestUrl.substr(0, end == std::string::npos ? requestUrl.size() : end);
  std::string basePath = end == std::string::npos ? std::string("/") : requestUrl.substr(end);
  size_t hash = basePath.find('#');
  if (hash != std::string::npos) basePath.erase(hash);
  if (basePath.empty() || basePath[0] != '/') basePath = "/" + basePath;
  size_t q = basePath.find('?');
  std::string baseDirPath = basePath.substr(0, q);
  std::string target;
  if (location[0] == '/') {
    target = location;
  } else if (location[0] == '?') {
    // Only the query is replaced: "/a/b?x" with "?y" gives "/a/b?y".
    target = baseDirPath + location;
  } else if (location[0] == '#') {
    target = basePath;
  } else {
    // Keeps the base path up to its last slash: "/a/b.bin" with "../c" gives "/a/../c", which the
    // dot removal below turns into "/c".
    target = baseDirPath.substr(0, baseDirPath.rfind('/') + 1) + location;
  }
  hash = target.find('#');
  if (hash != std::string::npos) target.erase(hash);
  return base + RemoveDotSegments(target);
}

}  // namespace protocols
