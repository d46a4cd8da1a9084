/*
 * Builds search addresses from a table of kinds and keeps the list of searched texts.
 * SearchAddress trims the text, escapes it and sets it between the kind's path and its tool
 * parameter. History trims the same way, so texts differing in outer blanks count as one.
 */
#include "ui/panes/rules/SearchAddress.h"

#include <algorithm>

#include "translations/StringIds.h"

namespace search {

namespace {

// The position in the table is the kind's number, and row 0 also serves numbers out of range. The
// tool texts are appended unescaped, so each brings its own "&".
const Kind kTable[kKinds] = {
    {ID_SEARCH_KIND_WEB, IDS_SEARCH_CUE_WEB, IDS_SEARCH_CAPTION_WEB, "web", ""},
    {ID_SEARCH_KIND_PICTURES, IDS_SEARCH_CUE_PICTURES, IDS_SEARCH_CAPTION_PICTURES, "pictures", "&tool=img"},
    {ID_SEARCH_KIND_VIDEO, IDS_SEARCH_CUE_VIDEO, IDS_SEARCH_CAPTION_VIDEO, "video", "&tool=vid"},
    {ID_SEARCH_KIND_WEATHER, IDS_SEARCH_CUE_WEATHER, IDS_SEARCH_CAPTION_WEATHER, "web", "&tool=wea"},
    {ID_SEARCH_KIND_DICTIONARY, IDS_SEARCH_CUE_DICTIONARY, IDS_SEARCH_CAPTION_DICTIONARY, "web", "&tool=dic"},
    {ID_SEARCH_KIND_ENCYCLOPEDIA, IDS_SEARCH_CUE_ENCYCLOPEDIA, IDS_SEARCH_CAPTION_ENCYCLOPEDIA, "web", "&tool=enc"},
    {ID_SEARCH_KIND_THESAURUS, IDS_SEARCH_CUE_THESAURUS, IDS_SEARCH_CAPTION_THESAURUS, "web", "&tool=the"},
    {ID_SEARCH_KIND_STOCKS, IDS_SEARCH_CUE_STOCKS, IDS_SEARCH_CAPTION_STOCKS, "web", "&tool=stk"},
};

}  // namespace

const Kind& KindOf(uint32_t k) { return kTable[k < kKinds ? k : 0]; }

std::string TrimBlanks(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  // A text of blanks alone has no last character to cut at and becomes empty.
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string EscapeQuery(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  // One pass, so the "%" of an escape is not escaped again: "a&b c" becomes "a%26b+c". The byte is
  // unsigned because its halves index kHex; C3 gives "%C3".
  for (unsigned char c : utf8) {
    switch (c) {
      case '%': out += "%25"; break;
      case '#': out += "%23"; break;
      case '&': out += "%26"; break;
      case '+': out += "%2B"; break;
      case '=': out += "%3D"; break;
      case '?': out += "%3F"; break;
      case ' ': out += '+'; break;
      default:
        if (c >= 0x80 || c < 0x20 || c == 0x7f) {
          out += '%';
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string SearchAddress(uint32_t kind, const std::string& text) {
  const Kind& k = KindOf(kind);
  // Trimming comes before escaping, which would turn outer blanks into "+". Kind 1 with " red car
  // " gives path "pictures", q=red+car and the ending "&tool=img".
  return std::string(kRoot) + k.path + "?q=" + EscapeQuery(TrimBlanks(text)) + "&o=" + kPartner + "&l=dis" + k.tool;
}

std::string HomeAddress() { return std::string(kRoot) + "web?o=" + kPartner + "&l=dis"; }

bool History::Add(const std::string& text) {
  const std::string t = TrimBlanks(text);
  // The comparison is exact, so "Cat" and "cat" are both kept.
  if (t.empty() || std::find(texts_.begin(), texts_.end(), t) != texts_.end()) return false;
  texts_.push_back(t);
  return true;
}

}  // namespace search
