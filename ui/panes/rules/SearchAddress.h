// The web search box's addresses: eight kinds of search on one public search
// service, the escaping of the searched words, and the history of texts
// searched since the program started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace search {

inline constexpr uint32_t kKinds = 8;

// The search service: its root address (scheme, host and a closing "/") and
// the partner number every address carries.
inline constexpr char kRoot[] = "http://search.zelvo-software.example/";
inline constexpr char kPartner[] = "1085";

struct Kind {
  uint32_t command;     // the command that makes it current
  uint32_t cueText;     // shown in the empty box
  uint32_t caption;     // the search button's caption
  const char* path;     // after the root
  const char* tool;     // appended parameter, "" for none
};
// Kind k (0..7); kinds beyond count as 0.
const Kind& KindOf(uint32_t k);

// The searched words as they go into the address: "%" first, then "#", "&",
// "+", "=" and "?" percent-escaped, blanks as "+", and every byte outside
// ASCII (and every control character) as its percent escape (upper-case
// hexadecimal). The text is UTF-8
// already and is escaped as it stands, once.
std::string EscapeQuery(const std::string& utf8);

// The address of a search of kind k for text (blanks at either end dropped).
std::string SearchAddress(uint32_t kind, const std::string& text);
// The service's start page.
std::string HomeAddress();

// Texts searched since the start, oldest first, each once.
class History {
 public:
  // Adds a trimmed, non-empty text that is not held yet; true when added.
  bool Add(const std::string& text);
  void Clear() { texts_.clear(); }
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;
};

// Blanks (space, tab, CR, LF) trimmed off both ends.
std::string TrimBlanks(const std::string& text);

}  // namespace search
