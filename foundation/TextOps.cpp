/*
 * Edits and compares text byte by byte. Case folding covers A to Z alone, so the locale plays no
 * part and the bytes of other UTF-8 characters stay as they are.
 */
#include "foundation/TextOps.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string TrimChars(std::string_view text, std::string_view chars) {
  size_t b = text.find_first_not_of(chars);
  if (b == std::string_view::npos) return std::string();
  size_t e = text.find_last_not_of(chars);
  // e is the last position kept, hence the + 1: for "  ab " b is 2 and e is 3, so two characters
  // stay.
  return std::string(text.substr(b, e - b + 1));
}

std::string TrimWhite(std::string_view text) { return TrimChars(text, std::string_view(" \t\r\n\v\f", 6)); }

std::string CollapseRuns(std::string_view text, char separator) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != separator || out.empty() || out.back() != separator) out.push_back(c);
  return out;
}

int ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  // An empty what would match at the same place for ever, since pos would not advance.
  if (what.empty()) return 0;
  std::string out;
  size_t pos = 0;
  int count = 0;
  // The search goes on behind each match in the old text, so inserted text is not searched again:
  // replacing "aa" by "b" in "aaa" gives "ba" and a count of 1.
  for (size_t at; (at = text.find(what, pos)) != std::string::npos; pos = at + what.size()) {
    out.append(text, pos, at - pos);
    out.append(with);
    ++count;
  }
  if (count == 0) return 0;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
  return count;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

size_t FindNoCase(std::string_view text, std::string_view what, size_t from) {
  if (what.size() > text.size()) return std::string_view::npos;
  // An empty what matches at from itself, provided from is not past the end of the text.
  for (size_t i = from; i + what.size() <= text.size(); ++i)
    if (EqualsNoCase(text.substr(i, what.size()), what)) return i;
  return std::string_view::npos;
}
