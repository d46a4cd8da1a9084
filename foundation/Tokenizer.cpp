/*
 * Walks its own copy of the text from left to right; has_pos_, not the position, tells whether a
 * token is left, since an empty last token starts at the very end.
 */
#include "foundation/Tokenizer.h"

Tokenizer::Tokenizer() = default;

Tokenizer::Tokenizer(std::string_view text, char separator) : separator_(separator) { SetText(text); }

Tokenizer::Tokenizer(std::string_view text, std::string_view separator_set) : set_(separator_set) { SetText(text); }

void Tokenizer::SetText(std::string_view text) {
  text_.assign(text);
  pos_ = 0;
  has_pos_ = !text_.empty();
}

void Tokenizer::SetSeparator(char separator) {
  separator_ = separator;
  set_.clear();
}

// The position stays, so a change midway affects only the tokens still to come.
void Tokenizer::SetSeparatorSet(std::string_view separator_set) { set_.assign(separator_set); }

bool Tokenizer::IsSeparator(char c) const {
  return UsesSet() ? set_.find(c) != std::string::npos : c == separator_;
}

std::string Tokenizer::Next() {
  if (!has_pos_) return std::string();
  size_t end = pos_;
  while (end < text_.size() && !IsSeparator(text_[end])) ++end;
  std::string token = text_.substr(pos_, end - pos_);
  if (end == text_.size()) {  // no separator follows: the text is used up
    has_pos_ = false;
    return token;
  }
  size_t next = end + 1;
  if (UsesSet()) {
    while (next < text_.size() && IsSeparator(text_[next])) ++next;
    if (next == text_.size()) has_pos_ = false;  // trailing separators start nothing
  }
  // For "a," split at ',' this is 2, the text's size, with has_pos_ still true: the next call
  // returns the empty second token.
  pos_ = next;
  return token;
}

int Tokenizer::Count() const {
  if (text_.empty()) return 0;
  // Running Next on a rewound copy leaves this object's position alone.
  Tokenizer copy(*this);
  copy.pos_ = 0;
  copy.has_pos_ = true;
  int n = 0;
  while (copy.HasMore()) {
    copy.Next();
    ++n;
  }
  return n;
}
