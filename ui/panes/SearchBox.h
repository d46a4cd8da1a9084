// CComboBoxSearch: the web search box of the second toolbar. The user types
// words and starts a search; the address of one of eight kinds of search is
// opened in the desktop's browser (platform::Desktop().open, which tests
// replace). While empty the box shows the current kind's cue text; its list
// holds the texts searched since the program started.
#pragma once

#include <QComboBox>
#include <cstdint>
#include <string>

#include "ui/panes/rules/SearchAddress.h"

class CComboBoxSearch : public QComboBox {
  Q_OBJECT

 public:
  explicit CComboBoxSearch(QWidget* parent = nullptr);

  uint32_t Kind() const { return kind_; }
  // Makes kind k (0..7) current and shows its cue text.
  void SetKind(uint32_t k);
  // Searches the box's text with kind k (the current kind is unchanged);
  // returns the address opened.
  std::string Search(uint32_t k);
  std::string Search() { return Search(kind_); }
  void ClearHistory();
  const search::History& History() const { return history_; }
  // The cue text again after a language switch.
  void Retranslate();

 signals:
  void kindChanged(uint32_t kind);

 private:
  uint32_t kind_ = 0;
  search::History history_;
};
