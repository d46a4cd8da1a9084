/*
 * Keeps width and visibility by column index and the display order as a list from position to
 * column, and converts all three to and from the stored text. Apply replaces the order only when
 * the text yields a complete one, and Format writes what Apply can read back. Hide and Show work
 * as a pair through the remembered position. Calls that change one column ignore indexes out of
 * range, while the inline getters index directly and need a valid argument.
 */
#include "ui/list/rules/ColumnLayout.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

// The other vectors are sized from width_ because the parameter has been moved from, so width_
// must stay declared first.
ColumnLayout::ColumnLayout(std::vector<int> widths)
    : width_(std::move(widths)), visible_(width_.size(), true), order_(width_.size()), remembered_(width_.size()) {
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int>(i);
  for (size_t i = 0; i < order_.size(); ++i) remembered_[i] = static_cast<int>(i);
}

void ColumnLayout::Apply(const std::string& text) {
  std::vector<int> positions;
  size_t start = 0;
  int column = 0;
  while (column < Count() && start < text.size()) {
    const size_t end = text.find('%', start);
    if (end == std::string::npos) break;
    std::istringstream in(text.substr(start, end - start));
    int visible = 0, width = 0, position = 0;
    if (!(in >> visible >> width >> position) || width < 0) break;
    if (visible == 1) {
      visible_[column] = true;
      width_[column] = width;
    } else if (visible == 0) {
      visible_[column] = false;
      // The stored width of a hidden column is the one it comes back with.
      if (width > 0) width_[column] = width;
    }
    positions.push_back(position);
    start = end + 1;
    ++column;
  }
  // Columns not in the text keep their created place after the stored ones.
  for (int c = column; c < Count(); ++c) positions.push_back(c);
  std::vector<int> order(Count(), -1);
  bool ok = true;
  // Turns positions by column into columns by position. With three columns, "1 50 2%" gives
  // positions 2, 1, 2: column 2 finds its place taken, so the old order stays.
  for (int c = 0; c < Count() && ok; ++c) {
    const int p = positions[c];
    if (p < 0 || p >= Count() || order[p] != -1) ok = false;
    else order[p] = c;
  }
  if (ok) order_ = order;
  // A column hidden in an earlier run comes back at its own index: where it
  // stood when it was hidden is not stored.
  for (int c = 0; c < Count(); ++c) remembered_[c] = visible_[c] ? PositionOf(c) : c;
}

std::string ColumnLayout::Format() const {
  std::string out;
  char b[48];
  for (int c = 0; c < Count(); ++c) {
    std::snprintf(b, sizeof b, "%d %d %d%%", visible_[c] ? 1 : 0, width_[c], PositionOf(c));
    out += b;
  }
  return out;
}

int ColumnLayout::PositionOf(int column) const {
  for (int p = 0; p < Count(); ++p) {
    if (order_[p] == column) return p;
  }
  return -1;
}

void ColumnLayout::SetWidth(int column, int width) {
  if (column < 0 || column >= Count() || !visible_[column] || width <= 0) return;
  width_[column] = width;
}

void ColumnLayout::MoveColumn(int from, int to) {
  if (from < 0 || to < 0 || from >= Count() || to >= Count() || from == to) return;
  const int c = order_[from];
  order_.erase(order_.begin() + from);
  // The erase has already closed the gap, so to is the final position: moving 0 to 2 in 0 1 2 3
  // gives 1 2 0 3.
  order_.insert(order_.begin() + to, c);
}

void ColumnLayout::Hide(int column) {
  if (column < 0 || column >= Count() || !visible_[column]) return;
  // Must be read before the move, after which the position is 0.
  remembered_[column] = PositionOf(column);
  MoveColumn(PositionOf(column), 0);
  visible_[column] = false;
}

void ColumnLayout::Show(int column) {
  if (column < 0 || column >= Count() || visible_[column]) return;
  int p = PositionOf(column);
  while (p + 1 < Count()) {
    const int next = order_[p + 1];
    // Hidden columns are stepped over whatever their index. Hiding column 2 of 0 1 2 3 gives 2 0 1
    // 3; showing it passes 0 and 1 and stops before 3.
    if (next > remembered_[column] && visible_[next]) break;
    std::swap(order_[p], order_[p + 1]);
    ++p;
  }
  visible_[column] = true;
}
