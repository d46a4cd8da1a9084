#include "foundation/SafeFileName.h"

namespace {

constexpr std::string_view kRegistered = "\xC2\xAE";  // U+00AE
constexpr std::string_view kBullet = "\xE2\x80\xA2";  // U+2022

}  // namespace

bool ForbiddenInFileName(char c) {
  switch (c) {
    case ' ':
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t Utf8PrefixLength(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t n = max;
  // Step back over continuation bytes to the lead byte of the character that
  // the cut would split; a cut just before a lead byte splits nothing.
  while (n > 0 && Continuation(static_cast<unsigned char>(text[n]))) --n;
  return n;
}

std::string FitFileName(std::string_view name, size_t max) {
  if (name.size() <= max) return std::string(name);
  std::string_view ext;
  const size_t dot = name.rfind('.');
  // An extension is kept only when it leaves most of the room to the name.
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= max / 2) ext = name.substr(dot);
  const std::string_view stem = name.substr(0, name.size() - ext.size());
  std::string out(stem.substr(0, Utf8PrefixLength(stem, max - ext.size())));
  out.append(ext.substr(0, Utf8PrefixLength(ext, max - out.size())));
  return out;
}

std::string MakeSafeFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const std::string_view rest = name.substr(i);
    if (rest.substr(0, kRegistered.size()) == kRegistered) {
      out.push_back('_');
      i += kRegistered.size();
    } else if (rest.substr(0, kBullet.size()) == kBullet) {
      out.push_back('_');
      i += kBullet.size();
    } else {
      out.push_back(ForbiddenInFileName(name[i]) ? '_' : name[i]);
      ++i;
    }
  }
  if (out == "." || out == "..") out = "_";
  return FitFileName(out);
}
