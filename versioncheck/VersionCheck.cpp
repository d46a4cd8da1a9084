/*
 * Turns facts about the machine and the download count into the text of an HTTP request, and picks
 * the tagged values out of the answer's text. ReadSystemFacts feeds SystemDescription, whose text
 * goes through RequestPath into BuildRequest; on the way back ParseAnswer calls ExtractElement for
 * its values, and VersionDiffers compares the version found. No state is kept between calls, and
 * sending and receiving are left to the caller.
 */
#include "versioncheck/VersionCheck.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>

#include "foundation/TextOps.h"

namespace versioncheck {
namespace {

// Leading decimal number of s starting at pos; advances pos past it.
int NumberAt(const std::string& s, size_t& pos) {
  int v = 0;
  bool any = false;
  // The bound is tested before each digit: v is then at most 99,999,999, so the result stays at or
  // below 999,999,999 and fits an int. Digits past that are left unread.
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && v < 100000000) {
    v = v * 10 + (s[pos] - '0');
    ++pos;
    any = true;
  }
  return any ? v : 0;
}

std::string OsReleaseName() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string v = line.substr(12);
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return "Linux";
}

}  // namespace

SystemFacts ReadSystemFacts() {
  SystemFacts f;
  utsname u{};
  if (uname(&u) == 0) {
    std::string rel = u.release;
    // A dot is skipped only when present, so a short release still parses: "6.8-rc1" gives 6, 8
    // and build 0, since NumberAt reads nothing at the '-'. If uname fails, the numbers stay 0 and
    // the machine word stays empty.
    size_t pos = 0;
    f.major = NumberAt(rel, pos);
    if (pos < rel.size() && rel[pos] == '.') ++pos;
    f.minor = NumberAt(rel, pos);
    if (pos < rel.size() && rel[pos] == '.') ++pos;
    f.build = NumberAt(rel, pos);
    f.machine = u.machine;
  }
  f.release = OsReleaseName();
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  f.processors = n > 0 ? static_cast<int>(n) : 1;
  return f;
}

std::string ArchitectureWord(std::string_view machine) {
  const std::string m = ToLowerAscii(machine);
  if (m == "x86_64" || m == "amd64" || m == "i386" || m == "i486" || m == "i586" || m == "i686" ||
      m == "x86")
    return "x86";
  if (m == "ia64") return "ipf";
  return "unknown";
}

std::string SystemDescription(const SystemFacts& f) {
  std::string s = std::to_string(f.major) + "." + std::to_string(f.minor) + "." + std::to_string(f.build) +
                  "-" + f.release + "-" + ArchitectureWord(f.machine) + "-" + std::to_string(f.processors);
  // Kernel 6.1.0, "Debian GNU/Linux 12", x86_64 and 8 processors give
  // "6.1.0-Debian-GNU/Linux-12-x86-8".
  std::replace(s.begin(), s.end(), ' ', '-');
  return s;
}

std::string NewInstallationId() {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
  uint8_t b[16];
  for (auto& x : b) x = static_cast<uint8_t>(gen());
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4 (random)
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  // 32 digits, 4 dashes and the closing zero make 37.
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::string RequestPath(std::string_view installation_id, std::string_view system_description,
                        uint32_t download_count) {
  std::string p = "/zelvodm/version.php";
  p.append("?g=").append(installation_id);
  p.append("&i=").append("zelvodm_en");
  p.append("&v=").append(kProgramVersion);
  p.append("&p=").append("zv");
  p.append("&s=").append(system_description);
  p.append("&t=").append(std::to_string(download_count));
  return p;
}

std::string BuildRequest(std::string_view host, std::string_view path) {
  std::string r;
  r.append("GET ").append(path).append(" HTTP/1.1\n");
  r.append("Host: ").append(host).append("\n");
  r.append("Accept: */*\n");
  r.append("Range: bytes= 0-\n");
  r.append("Pragma: no-cache\n");
  r.append("Cache-Control: no-cache\n");
  // The server's close then marks the end of the answer, whose length is not read from its header.
  r.append("Connection: close\n");
  r.append("\n");
  return r;
}

std::string ExtractElement(std::string_view answer, std::string_view element) {
  const std::string lower = ToLowerAscii(answer);
  // The closing bracket is part of the search text, so looking for zvversion does not stop at
  // zvversionlink.
  const std::string open = "<" + ToLowerAscii(element) + ">";
  const std::string close = "</" + ToLowerAscii(element) + ">";
  size_t a = lower.find(open);
  size_t b = lower.find(close);
  if (a == std::string::npos || b == std::string::npos) return {};
  a += open.size();
  if (b < a) return {};
  // Offsets found in the lowered copy are used on answer itself, which relies on ToLowerAscii
  // keeping the length.
  return std::string(answer.substr(a, b - a));
}

VersionAnswer ParseAnswer(std::string_view answer) {
  VersionAnswer v;
  v.version = ExtractElement(answer, "zvversion");
  v.link = ExtractElement(answer, "zvversionlink");
  v.changelog = ExtractElement(answer, "zvversionchangelog");
  v.ttl = ExtractElement(answer, "zvversionttl");
  return v;
}

// Only equality is tested, not order: against 4.7.3.1085 an older 4.7.3.1084 differs just as a
// newer one does.
bool VersionDiffers(std::string_view latest) { return ToLowerAscii(latest) != ToLowerAscii(kProgramVersion); }

std::string LfToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace versioncheck
