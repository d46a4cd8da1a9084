// The search box's history: newest first, each text once (letter case aside,
// as the registry compares names), at most 50 texts, kept in the tool band's
// own key "Software\Zelvo Software\ZelvoDM\ZVToolBand\IE\History" of the
// current user. Each text is a value name; the registry lists names sorted,
// so the value (a number, 1 = newest) carries the order.
#pragma once

#include <string>
#include <vector>

namespace toolband {

inline constexpr char kHistoryKeyPath[] = "Software\\Zelvo Software\\ZelvoDM\\ZVToolBand\\IE\\History";
inline constexpr size_t kHistoryMax = 50;

class SearchHistory {
 public:
  // Puts a non-empty text at the top (an equal entry moves there; the 51st
  // goes) and stores the list. False for an empty text.
  bool Add(const std::string& text);
  // Empties the list and the stored one.
  void Clear();
  // Reads the stored list (ordered by value; a text with no number, or a
  // stored list from before numbers were kept, follows in name order).
  void Load();
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  void Store() const;
  std::vector<std::string> texts_;
};

}  // namespace toolband
