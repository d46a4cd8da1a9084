#include "foundation/URLString.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>

#include "foundation/TextOps.h"

namespace {

const char kEncodeFirst[] = "%=\"<>\\^[]`+$,@:;/!#?&'";
const char kUnsafe[] = "%\"<>#{}|\\^~[]`";
const char kReserved[] = "$&+,./:;=?@-_!*()'";
const char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The Windows-1255 byte of each character U+0080..U+07FF (0 = none), built once
// from iconv. Only two-byte UTF-8 sequences reach it.
class Cp1255Table {
 public:
  static const Cp1255Table& Get() {
    static Cp1255Table table;
    return table;
  }
  uint8_t ByteOf(uint32_t cp) const { return cp >= 0x80 && cp < 0x800 ? bytes_[cp] : 0; }

 private:
  Cp1255Table() {
    std::memset(bytes_, 0, sizeof bytes_);
    iconv_t cd = iconv_open("CP1255", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;  // no converter: nothing maps
    for (uint32_t cp = 0x80; cp < 0x800; ++cp) {
      char in[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
      char out[8];
      char* inp = in;
      char* outp = out;
      size_t inleft = 2, outleft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) continue;
      // The converter may hold a base letter back for a following combining mark.
      if (iconv(cd, nullptr, nullptr, &outp, &outleft) == static_cast<size_t>(-1)) continue;
      if (inleft == 0 && outp - out == 1) bytes_[cp] = static_cast<uint8_t>(out[0]);
    }
    iconv_close(cd);
  }
  uint8_t bytes_[0x800];
};

}  // namespace

CURLString::CURLString() {
  encode_set_.assign(kEncodeFirst);
  for (int b = 1; b <= 32; ++b) encode_set_.push_back(static_cast<char>(b));
  for (int b = 124; b <= 255; ++b) encode_set_.push_back(static_cast<char>(b));
  std::memset(in_set_, 0, sizeof in_set_);
  for (char c : encode_set_) in_set_[static_cast<unsigned char>(c)] = true;
}

CURLString::CURLString(std::string text) : CURLString() { text_ = std::move(text); }

CURLString::~CURLString() = default;

std::string CURLString::Encode(std::string_view text) const {
  // "%" leads the set, so the percent signs written here are never coded again;
  // one pass over the bytes gives the same result as coding set member by member.
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (in_set_[b]) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string CURLString::Decode(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = UpperHexValue(text[i + 1]);
      int lo = UpperHexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0 && in_set_[hi * 16 + lo]) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Scans for each "%" from left to right; text already produced is never scanned
// again.
//  - "%" without two hex digits (either case) after it is kept.
//  - A control code 1..30 or 127 becomes that byte. "%00" is kept: a zero byte
//    would cut the address short wherever it is handed on as a C string.
//  - A code of a character of the unsafe set "%\"<>#{}|\\^~[]`" or the reserved
//    set "$&+,./:;=?@-_!*()'" becomes that character.
//  - Otherwise, when a second "%XX" follows at once and the two bytes are one
//    two-byte UTF-8 character that Windows-1255 has, the six characters become
//    that one Windows-1255 byte (the page scripts we read code Hebrew titles
//    this way).
//  - Everything else stays as it is.
std::string CURLString::Unescape(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char c = text[i];
    if (c != '%' || i + 2 >= n) {
      out.push_back(c);
      ++i;
      continue;
    }
    int hi = HexValue(text[i + 1]);
    int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) {
      out.push_back(c);
      ++i;
      continue;
    }
    int d = hi * 16 + lo;
    if ((d >= 1 && d <= 30) || d == 127 || (d != 0 && (std::strchr(kUnsafe, d) || std::strchr(kReserved, d)))) {
      out.push_back(static_cast<char>(d));
      i += 3;
      continue;
    }
    if (d >= 0xC2 && d <= 0xDF && i + 5 < n && text[i + 3] == '%') {
      int hi2 = HexValue(text[i + 4]);
      int lo2 = HexValue(text[i + 5]);
      int e = hi2 * 16 + lo2;
      if (hi2 >= 0 && lo2 >= 0 && e >= 0x80 && e <= 0xBF) {
        uint32_t cp = (static_cast<uint32_t>(d & 0x1F) << 6) | static_cast<uint32_t>(e & 0x3F);
        uint8_t b = Cp1255Table::Get().ByteOf(cp);
        if (b != 0) {
          out.push_back(static_cast<char>(b));
          i += 6;
          continue;
        }
      }
    }
    out.push_back(c);  // the three characters stay; their digits are copied next
    ++i;
  }
  return out;
}

std::string CURLString::CleanEntities(std::string_view text) const {
  std::string out(text);
  ReplaceAll(out, "&amp;", "&");
  ReplaceAll(out, "&quot;", "\"");
  ReplaceAll(out, "quot;", "\"");
  return out;
}

std::string FileNameFromUrl(std::string_view url) {
  // The query may hold further "/" (redirect targets), so the name is looked
  // for in the address before it.
  std::string_view base = url.substr(0, url.find('?'));
  if (FindNoCase(url.substr(0, 6), "mms://") == 0) {
    // A stream whose address names no file is not a web page: it is named
    // after its host, as an ASF file.
    const std::string_view rest = base.substr(6);
    const size_t slash = rest.find('/');
    const std::string_view last = slash == std::string_view::npos ? std::string_view() : rest.substr(rest.rfind('/') + 1);
    if (last.empty() || last == "." || last == "..") {
      std::string_view host = rest.substr(0, slash);
      const size_t at = host.rfind('@');
      if (at != std::string_view::npos) host.remove_prefix(at + 1);
      host = host.substr(0, host.find(':'));
      return std::string(host.empty() || host == "." || host == ".." ? "stream" : host) + ".asf";
    }
  }
  if (base.empty() || base.back() == '/') return "index.html";
  size_t slashes = 0;
  for (char c : base) slashes += c == '/';
  if (slashes < 3) return "index.html";
  std::string name(base.substr(base.rfind('/') + 1));
  if (name.empty() || name == "." || name == "..") return "index.html";
  if (name.find('.') == std::string::npos) {
    if (FindNoCase(url, "mms://") != std::string_view::npos) name += ".asf";
  }
  return name;
}

std::string EncodeUrlFileName(std::string_view url) {
  size_t query = url.find('?');
  std::string_view base = url.substr(0, query);
  size_t slash = base.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == base.size()) return std::string(url);
  CURLString coder;
  std::string out(base.substr(0, slash + 1));
  out += coder.Encode(base.substr(slash + 1));
  if (query != std::string_view::npos) out.append(url.substr(query));
  return out;
}

std::string DecodePercents(std::string_view text) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
        hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string DecodedFileNameFromUrl(std::string_view url) {
  std::string name = FileNameFromUrl(url);
  CURLString decoder;
  const std::string decoded = decoder.Decode(name);
  if (!decoded.empty() && decoded.find('/') == std::string::npos && decoded.find('\0') == std::string::npos &&
      decoded != "." && decoded != "..")
    name = decoded;
  return name;
}
