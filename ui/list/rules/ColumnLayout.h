// The column layout of the download list: per column whether it shows, its
// width and its display position; kept in the setting
// "Zelvo View Head Control Status" as "visible width position%" per column.
//
// Hiding a column moves it to the first display position (width 0); showing it
// walks it right again to just before the first visible column whose index is
// larger than its remembered position, then gives its width back. The header
// widget mirrors this state; the rules live here so they are tested alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kColumnLayoutValue[] = "Zelvo View Head Control Status";
inline constexpr char kDefaultColumnLayout[] =
    "1 25 0%1 120 1%1 90 2%1 80 3%1 80 4%1 80 5%1 70 6%1 50 7%1 114 8%1 65 9%1 65 10%1 50 11%1 345 12%";

class ColumnLayout {
 public:
  // Columns as created: all visible, in index order, with these widths.
  explicit ColumnLayout(std::vector<int> widths);

  // Applies a stored layout: entries beyond the column count are ignored; a
  // text with fewer entries leaves the remaining columns as created. An order
  // that is not a permutation of the columns is not applied (widths and
  // visibility still are). Malformed entries stop the parse there.
  void Apply(const std::string& text);
  // The stored form of the current state.
  std::string Format() const;

  int Count() const { return static_cast<int>(width_.size()); }
  bool Visible(int column) const { return visible_[column]; }
  // The width it shows with (0 while hidden).
  int Width(int column) const { return visible_[column] ? width_[column] : 0; }
  // The width it had when last visible.
  int RecordedWidth(int column) const { return width_[column]; }
  // The column shown at a display position, and the other way round.
  int ColumnAt(int position) const { return order_[position]; }
  int PositionOf(int column) const;
  const std::vector<int>& Order() const { return order_; }

  // The user changed a width or dragged a column.
  void SetWidth(int column, int width);
  void MoveColumn(int from, int to);  // display positions

  void Hide(int column);
  void Show(int column);

 private:
  std::vector<int> width_;
  std::vector<bool> visible_;
  std::vector<int> order_;       // display position -> column
  std::vector<int> remembered_;  // display position at the time it was hidden
};
