// Splits a text into tokens, by one separator character or by a set of them.
//
// With a character, every occurrence ends a token, so two adjacent separators
// delimit an empty token and a text of n separators has n + 1 tokens. With a
// set, a whole run of separators ends a token (a text that starts with a
// separator still yields an empty first token), and separators at the very end
// start no further token. When no separator follows, Next returns the rest of
// the text; after that, and for an empty text, it returns an empty text.
#pragma once

#include <string>
#include <string_view>

class Tokenizer {
 public:
  Tokenizer();
  Tokenizer(std::string_view text, char separator);
  Tokenizer(std::string_view text, std::string_view separator_set);

  void SetText(std::string_view text);
  // Selects the character form; clears the set.
  void SetSeparator(char separator);
  // Selects the set form (an empty set behaves as the character form).
  void SetSeparatorSet(std::string_view separator_set);

  std::string Next();
  // True while Next still has a token to give.
  bool HasMore() const { return has_pos_; }
  // The number of tokens the whole text yields (0 for an empty text),
  // independent of how far Next has come.
  int Count() const;

 private:
  bool IsSeparator(char c) const;
  bool UsesSet() const { return !set_.empty(); }

  char separator_ = ' ';
  std::string set_;
  std::string text_;
  size_t pos_ = 0;
  bool has_pos_ = false;
};
