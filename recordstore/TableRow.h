// One row of an IndexedTable: a fixed number of byte-string columns.
#pragma once

#include <cstdint>
#include <vector>

#include "recordstore/ByteBuffer.h"

class TableRow {
 public:
  TableRow() = default;  // column count 0: the "no row" answer of lookups
  explicit TableRow(uint32_t columns) : cols_(columns) {}

  uint32_t ColumnCount() const { return static_cast<uint32_t>(cols_.size()); }
  bool Empty() const { return cols_.empty(); }
  // Out-of-range indexes are ignored (set) or give an empty buffer (get).
  void Set(uint32_t i, const ByteBuffer& value) {
    if (i < cols_.size()) cols_[i] = value;
  }
  ByteBuffer Get(uint32_t i) const { return i < cols_.size() ? cols_[i] : ByteBuffer(); }
  // Read access without a copy, for the table's own comparisons.
  const ByteBuffer& Column(uint32_t i) const { return cols_[i]; }

 private:
  std::vector<ByteBuffer> cols_;
};
