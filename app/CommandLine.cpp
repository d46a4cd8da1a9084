#include "app/CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/HandOffRecord.h"

namespace app {

// The product's web host, the same one the User-Agent names.
const char kShowOptionsAddress[] = "http://www.zelvosoftware.example/options.html?src=zelvodm_en";

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void Record(CommandLineOptions& opts, std::string_view key, std::string_view value) {
  if (key.empty()) return;
  for (const auto& kv : opts) {
    if (kv.first == key) return;  // the first value wins
  }
  opts.emplace_back(std::string(key), std::string(value));
}

const std::string* Find(const CommandLineOptions& opts, std::string_view key) {
  for (const auto& kv : opts) {
    if (kv.first == key) return &kv.second;
  }
  return nullptr;
}

std::string WithoutTrailingQuotes(std::string s) {
  while (!s.empty() && s.back() == '"') s.pop_back();
  return s;
}

// Leading decimal digits with an optional sign, like atoi: "12abc" is 12, "abc" is 0.
int32_t DecimalValue(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > INT32_MAX) return neg ? INT32_MIN : INT32_MAX;  // saturate instead of wrapping
  }
  return static_cast<int32_t>(neg ? -v : v);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte written by two hex digits at in[at], in[at+1]; -1 when not both are hex.
int HexByte(std::string_view in, size_t at) {
  if (at + 1 >= in.size()) return -1;
  const int hi = HexDigit(in[at]);
  const int lo = HexDigit(in[at + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// One character of raw (unescaped) UTF-8 text appended as UTF-16; a byte that
// does not start a valid sequence is taken as the character of that byte value.
size_t AppendRawChar(std::string_view in, size_t i, std::u16string& out) {
  const uint8_t b = static_cast<uint8_t>(in[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  if (len == 0 || i + len > in.size()) {
    out.push_back(b);
    return 1;
  }
  for (size_t k = 1; k < len; ++k) {
    const uint8_t c = static_cast<uint8_t>(in[i + k]);
    if ((c & 0xC0) != 0x80) {
      out.push_back(b);
      return 1;
    }
    cp = cp << 6 | (c & 0x3F);
  }
  if (cp >= 0x10000 && cp <= 0x10FFFF) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
  return len;
}

// Reads at most this much of a cookie file: the text has to fit one text area of
// the hand-off record anyway, and a huge file must not fill memory.
constexpr size_t kCookieReadMax = 64 * 1024;

// 1 and the file's bytes when path names a readable regular file, which is then
// deleted; 0 (file left alone) otherwise. A FIFO or device is refused without
// blocking: the start must not hang on a name that is not a cookie file.
int TakeCookieFile(const std::string& path, std::string& text) {
  if (path.empty()) return 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  std::string data;
  char buf[8192];
  while (data.size() < kCookieReadMax) {
    const ssize_t n = read(fd, buf, std::min(sizeof buf, kCookieReadMax - data.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return 0;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  // The bytes are text: a zero byte would end it early anywhere it is used.
  text += data.substr(0, data.find('\0'));
  unlink(path.c_str());
  return 1;
}

}  // namespace

CommandLineOptions ParseCommandLineOptions(std::string_view line) {
  CommandLineOptions opts;
  const size_t n = line.size();
  size_t pos = 0;
  while (pos < n) {
    const size_t mark = line.find_first_of("-/", pos);
    if (mark == std::string_view::npos) break;
    const size_t keyStart = mark + 1;
    if (keyStart >= n) break;
    const size_t end = line.find_first_of(" \t:", keyStart);
    if (end == std::string_view::npos) {
      Record(opts, line.substr(keyStart), {});
      break;
    }
    const std::string_view key = line.substr(keyStart, end - keyStart);
    if (line[end] != ':' || end + 1 == n) {
      Record(opts, key, {});
      pos = end + 1;
      continue;
    }
    const size_t v = end + 1;
    if (line[v] == '"') {
      const size_t close = line.find('"', v + 1);
      if (close == std::string_view::npos) {
        Record(opts, key, line.substr(v + 1));
        break;
      }
      Record(opts, key, line.substr(v + 1, close - v - 1));
      pos = close + 1;
    } else {
      const size_t blank = line.find_first_of(" \t", v);
      if (blank == std::string_view::npos) {
        Record(opts, key, line.substr(v));
        break;
      }
      Record(opts, key, line.substr(v, blank - v));
      pos = blank + 1;
    }
  }
  return opts;
}

int DecodeBase64(std::string_view in, std::string& out) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  size_t len = in.size();
  size_t pad = 0;
  while (len > 0 && in[len - 1] == '=' && pad < 2) {
    --len;
    ++pad;
  }
  if (len % 4 == 1) return 0;                  // no whole byte in the last group
  if (pad > 0 && (len + pad) % 4 != 0) return 0;  // padding that does not complete a group
  std::string r;
  r.reserve(len / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < len; ++i) {
    const int v = value(in[i]);
    if (v < 0) return 0;
    acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      r.push_back(static_cast<char>(acc >> bits & 0xFF));
    }
  }
  out = std::move(r);
  return 1;
}

std::u16string DecodeTitleUtf8(std::string_view in) {
  std::u16string out;
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '%') {
      i += AppendRawChar(in, i, out);
      continue;
    }
    const int b = HexByte(in, i + 1);
    if (b < 0) break;
    size_t extra = 0;
    int64_t cp = 0;
    if (b <= 0x7E) {
      out.push_back(static_cast<char16_t>(b));
      i += 3;
      continue;
    } else if (b >= 0xC0 && b <= 0xDF) {
      extra = 1, cp = b - 0xC0;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b - 0xE0;
    } else if (b >= 0xF0 && b <= 0xF7) {
      extra = 3, cp = b - 0xF0;
    } else if (b >= 0xF8 && b <= 0xFB) {
      extra = 4, cp = b - 0xF8;
    } else if (b >= 0xFC && b <= 0xFD) {
      extra = 5, cp = b - 0xFC;
    } else {
      // 0x7F-0xBF, 0xFE, 0xFF: not a character; the two digits are read as text.
      i += 1;
      continue;
    }
    // The continuation escapes follow at 3-byte steps; their "%" is not checked,
    // only that their digits are there.
    bool complete = true;
    for (size_t k = 1; k <= extra; ++k) {
      const int c = HexByte(in, i + 3 * k + 1);
      if (c < 0) {
        complete = false;
        break;
      }
      cp = cp * 64 + (c - 0x80);
    }
    if (!complete) break;
    out.push_back(static_cast<char16_t>(static_cast<uint64_t>(cp) & 0xFFFF));
    i += 3 * (extra + 1);
  }
  return out;
}

int ParseCommandLine(std::string_view line, StartRequest& req, std::string* error) {
  const CommandLineOptions opts = ParseCommandLineOptions(line);
  StartRequest r;
  auto fail = [&](const char* msg) {
    if (error != nullptr) *error = msg;
    return 0;
  };

  if (const std::string* v = Find(opts, "URL")) {
    r.URL = WithoutTrailingQuotes(*v);
    r.hasURL = !r.URL.empty();
  }
  if (const std::string* v = Find(opts, "linktype")) r.linkType = DecimalValue(*v);
  if (Find(opts, "showoptions") != nullptr) {
    r.URL = kShowOptionsAddress;
    r.command = kCmdShowOptions;
  }
  if (Find(opts, "newdownload") != nullptr) r.command = kCmdNewDownload;
  if (Find(opts, "videodownload") != nullptr) {
    r.command = kCmdVideoDownload;
    if (const std::string* t = Find(opts, "TITLE")) {
      r.titleNarrow = *t;
    } else if (const std::string* w = Find(opts, "TITLE-WCHAR")) {
      std::string bytes;
      if (!DecodeBase64(*w, bytes)) return fail("The TITLE-WCHAR value is not valid Base64 text.");
      if (bytes.size() % 2 != 0) {
        return fail("The TITLE-WCHAR value does not decode to UTF-16LE text (odd number of bytes).");
      }
      for (size_t i = 0; i < bytes.size(); i += 2) {
        r.titleWide.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                    static_cast<uint8_t>(bytes[i + 1]) << 8));
      }
    } else if (const std::string* u = Find(opts, "TITLE-UTF8")) {
      const std::string value = WithoutTrailingQuotes(*u);
      if (!value.empty()) r.titleWide = DecodeTitleUtf8(value);
    }
  }
  if (r.URL.size() > kHandOffTextMax) {
    return fail("The URL is too long to hand over (at most 10239 bytes).");
  }
  if (Find(opts, "minimized") != nullptr) r.startMinimized = true;
  if (const std::string* v = Find(opts, "referrer")) {
    // Text only: a zero character would end it early in the record.
    if (v->find('\0') == std::string::npos) r.referrer = *v;
  }
  // Last: reading the cookie file deletes it, so only a line that is accepted may do it.
  if (const std::string* c = Find(opts, "cookie")) TakeCookieFile(*c, r.cookieText);

  req = std::move(r);
  return 1;
}

std::string CommandLineFromArgs(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    std::string word = argv[i];
    if (!line.empty()) line += ' ';
    const size_t colon = word.find(':');
    const bool isOption = word.size() > 1 && (word[0] == '/' || word[0] == '-') &&
                          colon != std::string::npos && colon > 1;
    if (isOption) {
      const std::string key = word.substr(1, colon - 1);
      const std::string value = word.substr(colon + 1);
      const bool keyPlain = key.find_first_of(" \t") == std::string::npos;
      // A value the caller quoted itself ("/TITLE:\"a b\"") reads back as it is.
      const bool alreadyQuoted = value.size() >= 2 && value.front() == '"' &&
                                 value.find('"', 1) == value.size() - 1;
      // Unquoted, a blank would end the value and a leading quote would make the
      // scan run to the next quote, so the rest of the value (an address's
      // " /cookie:..." or "\"/cookie:...") would be read as options of its own.
      const bool valueNeedsQuotes = !alreadyQuoted && (value.find_first_of(" \t") != std::string::npos ||
                                                       (!value.empty() && value.front() == '"'));
      if (keyPlain && valueNeedsQuotes) {
        // The line has no escape for a quote inside a quoted value: it is written
        // as %22, which an address reads the same way.
        std::string quoted;
        for (const char c : value) {
          if (c == '"') quoted += "%22";
          else quoted += c;
        }
        line += word.substr(0, colon + 1) + '"' + quoted + '"';
        continue;
      }
    }
    line += word;
  }
  return line;
}

}  // namespace app
