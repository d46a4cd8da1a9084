// An in-memory table of rows with one hash index per column, so that rows can be
// found by the value of any column in one bucket walk. Any number of readers may
// look up at once; writers exclude readers and each other. Not re-entrant: no
// operation may be called from inside another operation of the same table.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/SharedLock.h"
#include "recordstore/TableRow.h"

// Set by another thread to make a long lookup give up (result 0, no rows).
using AbortFlag = std::atomic<int32_t>;

class IndexedTable {
  struct Node;

 public:
  static constexpr uint32_t kDefaultBuckets = 1999;

  // buckets: the size of the table files' hash (Bucket); the in-memory
  // indexes size themselves. Every column is indexed.
  IndexedTable(uint32_t columns, uint32_t buckets = kDefaultBuckets);
  // Only the columns in indexed get an index: a lookup by another column
  // walks the rows in insertion order. A column holding large values that
  // nobody looks up (a whole serialized record) would otherwise cost a hash
  // of its bytes on every change and an index entry per row.
  IndexedTable(uint32_t columns, const std::vector<uint32_t>& indexed);
  ~IndexedTable();
  IndexedTable(const IndexedTable&) = delete;
  IndexedTable& operator=(const IndexedTable&) = delete;

  // The bucket of a value as the table files count it: sum of (position *
  // byte), positions from 1, unsigned 32-bit with wrap-around, modulo the
  // bucket count. The in-memory indexes do not use it: it gives small
  // numbers few distinct buckets (ids 1 to 100,000 share about 770).
  static uint32_t Bucket(const ByteBuffer& value, uint32_t buckets);

  uint32_t ColumnCount() const { return columns_; }

  // Stores a copy; 1, or 0 when the row does not have the table's column count.
  int Insert(TableRow row);
  // A copy of the earliest row whose column i equals key, or an empty row.
  TableRow FindFirst(uint32_t i, const ByteBuffer& key);
  // The earliest row whose column i equals key, or nullptr. The caller keeps
  // writers out while it uses it.
  const TableRow* FindFirstRef(uint32_t i, const ByteBuffer& key) { return FindFirstRef(i, View(key)); }
  // The same for a key given as its bytes, so that a lookup by a number
  // allocates nothing.
  const TableRow* FindFirstRef(uint32_t i, std::string_view key);
  // Pointers to the stored rows whose column i equals key, earliest first. The
  // caller keeps writers out while it uses them. 0 and no rows when aborted.
  // Readers' access held over a batch of lookups by FindFirstRefHeld, so
  // that a lookup per row of a long list does not take the lock each time.
  class ReadScope {
   public:
    explicit ReadScope(IndexedTable& t) : t_(t) { t_.EnterShared(); }
    ~ReadScope() { t_.LeaveShared(); }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    IndexedTable& t_;
  };
  // FindFirstRef for a caller that holds a ReadScope of this table.
  const TableRow* FindFirstRefHeld(uint32_t i, std::string_view key) const;
  uint32_t FindAllRefs(uint32_t i, const ByteBuffer& key, const AbortFlag* abort, std::vector<const TableRow*>& out);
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
  // A node's place in the group of equal values of one column.
  struct Link {
    Node* prev = nullptr;
    Node* next = nullptr;
  };
  // One allocation per row: the row, its place in insertion order and, right
  // behind it, one Link per indexed column.
  struct Node {
    TableRow row;
    Node* prev = nullptr;
    Node* next = nullptr;
    Link* Links() { return reinterpret_cast<Link*>(this + 1); }
  };
  // The rows with one value of a column, in the order they took that value.
  struct Group {
    Node* head = nullptr;
    Node* tail = nullptr;
  };
  struct KeyHash {
    size_t operator()(std::string_view v) const noexcept { return std::hash<std::string_view>()(v); }
  };
  // Keyed by the bytes of the group's first row (a view into that row, moved
  // to the next row when the first leaves the group).
  using Index = std::unordered_map<std::string_view, Group, KeyHash>;

  static std::string_view View(const ByteBuffer& b) {
    return std::string_view(reinterpret_cast<const char*>(b.Bytes()), b.Length());
  }
  Node* NewNode(TableRow&& row);
  static void FreeNode(Node* n);
  Node* FindNode(uint32_t i, const ByteBuffer& key);
  void LinkNode(uint32_t column, Node* n);
  void UnlinkNode(uint32_t column, Node* n);
  void RemoveNode(Node* n);
  void FreeAllNodes();

  void EnterShared() { lock_.EnterShared(); }
  void LeaveShared() { lock_.LeaveShared(); }
  void EnterExclusive() { lock_.EnterExclusive(); }
  void LeaveExclusive() { lock_.LeaveExclusive(); }

  uint32_t columns_;
  uint32_t rowCount_ = 0;
  std::vector<Index> indexes_;  // one per column (empty when not indexed)
  // Per column its place in a node's links, or -1 when it has no index.
  std::vector<int> slot_;
  uint32_t indexedCount_ = 0;
  bool Indexed(uint32_t column) const { return slot_[column] >= 0; }
  Link& LinkOf(Node* n, uint32_t column) const { return n->Links()[slot_[column]]; }
  // The earliest row in insertion order, from `from` on, whose column equals
  // key (a column without an index).
  Node* ScanFirst(uint32_t column, std::string_view key, Node* from) const;
  // The next row after n with the same value of column.
  Node* Next(uint32_t column, Node* n) const;
  Node* head_ = nullptr;  // rows in insertion order
  Node* tail_ = nullptr;
  SharedLock lock_;
};
