// An in-memory table of rows with one hash index per column, so that rows can be
// found by the value of any column in one bucket walk. Any number of readers may
// look up at once; writers exclude readers and each other. Not re-entrant: no
// operation may be called from inside another operation of the same table.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "foundation/SharedLock.h"
#include "recordstore/TableRow.h"

// Set by another thread to make a long lookup give up (result 0, no rows).
using AbortFlag = std::atomic<int32_t>;

class IndexedTable {
 public:
  static constexpr uint32_t kDefaultBuckets = 1999;

  IndexedTable(uint32_t columns, uint32_t buckets = kDefaultBuckets);
  ~IndexedTable();
  IndexedTable(const IndexedTable&) = delete;
  IndexedTable& operator=(const IndexedTable&) = delete;

  // The bucket of a value: sum of (position * byte), positions from 1, unsigned
  // 32-bit with wrap-around, modulo the bucket count.
  static uint32_t Bucket(const ByteBuffer& value, uint32_t buckets);

  uint32_t ColumnCount() const { return columns_; }

  // Stores a copy; 1, or 0 when the row does not have the table's column count.
  int Insert(const TableRow& row);
  // A copy of the earliest row whose column i equals key, or an empty row.
  TableRow FindFirst(uint32_t i, const ByteBuffer& key);
  // Pointers to the stored rows whose column i equals key, earliest first. The
  // caller keeps writers out while it uses them. 0 and no rows when aborted.
  uint32_t FindAllRefs(uint32_t i, const ByteBuffer& key, const AbortFlag* abort,
                       std::vector<const TableRow*>& out);
  // Pointers to all rows in insertion order, same rules.
  uint32_t AllRefs(const AbortFlag* abort, std::vector<const TableRow*>& out);
  uint32_t Count();
  // Sets column j of the first row whose column i equals key; a copy of the
  // updated row, or an empty row when none matched.
  TableRow UpdateColumn(uint32_t i, const ByteBuffer& key, uint32_t j, const ByteBuffer& value);
  // Takes out the first matching row; its copy or an empty row.
  TableRow RemoveFirst(uint32_t i, const ByteBuffer& key);
  // Takes out every matching row; their number, copies in out.
  uint32_t RemoveAll(uint32_t i, const ByteBuffer& key, std::vector<TableRow>& out);
  // Empties the table; all rows in insertion order.
  uint32_t TakeAll(std::vector<TableRow>& out);

 private:
  struct Node;
  using RowList = std::list<std::unique_ptr<Node>>;
  struct Node {
    TableRow row;
    RowList::iterator pos;
  };

  std::vector<Node*>& BucketOf(uint32_t index, const ByteBuffer& value);
  Node* FindNode(uint32_t i, const ByteBuffer& key);
  void Unindex(uint32_t index, Node* n);
  void RemoveNode(Node* n);

  void EnterShared() { lock_.EnterShared(); }
  void LeaveShared() { lock_.LeaveShared(); }
  void EnterExclusive() { lock_.EnterExclusive(); }
  void LeaveExclusive() { lock_.LeaveExclusive(); }

  uint32_t columns_;
  uint32_t rowCount_ = 0;
  uint32_t buckets_;
  std::vector<std::vector<Node*>> indexes_;  // columns_ * buckets_ buckets
  RowList rows_;
  SharedLock lock_;
};
