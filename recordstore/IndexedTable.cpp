/*
 * Keeps rows in one doubly linked list in insertion order and, for each indexed column, a hash map
 * from value to the chain of rows holding it. A lookup on an indexed column goes through the map
 * and follows the chain; on another column it walks the main list. The map keys view bytes inside
 * the stored rows, so a row is unlinked before its value changes or its memory goes. Operations
 * take the shared or exclusive lock around this work, while the node helpers take none and rely on
 * their caller.
 */
#include "recordstore/IndexedTable.h"

#include <new>
#include <utility>

namespace {

// A null flag means the lookup cannot be aborted. Relaxed order is enough because no other data is
// read on the strength of the flag.
bool Aborted(const AbortFlag* abort) { return abort != nullptr && abort->load(std::memory_order_relaxed) != 0; }

}  // namespace

IndexedTable::IndexedTable(uint32_t columns, uint32_t) : columns_(columns), indexes_(columns), slot_(columns) {
  // With every column indexed, a column's slot equals its number.
  for (uint32_t c = 0; c < columns; ++c) slot_[c] = static_cast<int>(indexedCount_++);
}

IndexedTable::IndexedTable(uint32_t columns, const std::vector<uint32_t>& indexed)
    : columns_(columns), indexes_(columns), slot_(columns, -1) {
  // Out-of-range and repeated columns are skipped, and slots follow the order of the list. For 4
  // columns and {2, 0, 2, 9}, column 2 gets slot 0, column 0 gets slot 1, and columns 1 and 3 stay
  // at -1.
  for (uint32_t c : indexed)
    if (c < columns && slot_[c] < 0) slot_[c] = static_cast<int>(indexedCount_++);
}

IndexedTable::Node* IndexedTable::ScanFirst(uint32_t column, std::string_view key, Node* from) const {
  for (Node* n = from; n != nullptr; n = n->next)
    if (View(n->row.Column(column)) == key) return n;
  return nullptr;
}

IndexedTable::~IndexedTable() { FreeAllNodes(); }

IndexedTable::Node* IndexedTable::NewNode(TableRow&& row) {
  // The links share the node's allocation, so indexedCount_ must not change once a row exists.
  // With 3 indexed columns, 3 Links follow the Node.
  void* mem = ::operator new(sizeof(Node) + indexedCount_ * sizeof(Link));
  Node* n = new (mem) Node{std::move(row)};
  for (uint32_t k = 0; k < indexedCount_; ++k) new (n->Links() + k) Link();
  return n;
}

void IndexedTable::FreeNode(Node* n) {
  n->~Node();  // Links are trivial
  ::operator delete(n);
}

void IndexedTable::FreeAllNodes() {
  for (Node* n = head_; n != nullptr;) {
    // Read before the node is freed, as the pointer lives inside it.
    Node* next = n->next;
    FreeNode(n);
    n = next;
  }
  head_ = tail_ = nullptr;
  rowCount_ = 0;
}

uint32_t IndexedTable::Bucket(const ByteBuffer& value, uint32_t buckets) {
  uint32_t sum = 0;
  const uint8_t* b = value.Bytes();
  for (uint32_t k = 0; k < value.Length(); ++k) sum += (k + 1) * b[k];
  // Zero buckets yields 0 instead of a division by zero. For bytes {200, 3} and 100 buckets the
  // sum is 200 + 6 = 206, giving bucket 6.
  return buckets == 0 ? 0 : sum % buckets;
}

IndexedTable::Node* IndexedTable::FindNode(uint32_t i, const ByteBuffer& key) {
  if (!Indexed(i)) return ScanFirst(i, View(key), head_);
  const auto it = indexes_[i].find(View(key));
  return it == indexes_[i].end() ? nullptr : it->second.head;
}

void IndexedTable::LinkNode(uint32_t column, Node* n) {
  if (!Indexed(column)) return;
  const std::string_view key = View(n->row.Column(column));
  // A new group's key views this row's bytes; an existing group keeps its key and the row joins at
  // the tail. The views hold because a node stays at its address until it is freed.
  auto [it, fresh] = indexes_[column].try_emplace(key);
  Group& g = it->second;
  Link& l = LinkOf(n, column);
  l.next = nullptr;
  l.prev = g.tail;
  if (g.tail != nullptr)
    LinkOf(g.tail, column).next = n;
  else
    g.head = n;
  g.tail = n;
}

void IndexedTable::UnlinkNode(uint32_t column, Node* n) {
  if (!Indexed(column)) return;
  Index& index = indexes_[column];
  const auto it = index.find(View(n->row.Column(column)));
  if (it == index.end()) return;
  Group& g = it->second;
  Link& l = LinkOf(n, column);
  if (l.prev != nullptr)
    LinkOf(l.prev, column).next = l.next;
  else
    g.head = l.next;
  if (l.next != nullptr)
    LinkOf(l.next, column).prev = l.prev;
  else
    g.tail = l.prev;
  // Cleared so the node can be linked again, as UpdateColumn does.
  l = {};
  if (g.head == nullptr) {
    index.erase(it);
  } else if (it->first.data() == View(n->row.Column(column)).data()) {
    // The key viewed this row's bytes: it now views the new first row's.
    auto handle = index.extract(it);
    // Extracting the entry lets its key be changed in place. The new head holds equal bytes, so
    // the hash and the group stay the same.
    handle.key() = View(handle.mapped().head->row.Column(column));
    index.insert(std::move(handle));
  }
}

IndexedTable::Node* IndexedTable::Next(uint32_t column, Node* n) const {
  if (Indexed(column)) return LinkOf(n, column).next;
  return ScanFirst(column, View(n->row.Column(column)), n->next);
}

void IndexedTable::RemoveNode(Node* n) {
  // Must come before FreeNode: unlinking reads the row's values and links, and moves index keys
  // off its bytes.
  for (uint32_t c = 0; c < columns_; ++c) UnlinkNode(c, n);
  (n->prev != nullptr ? n->prev->next : head_) = n->next;
  (n->next != nullptr ? n->next->prev : tail_) = n->prev;
  FreeNode(n);
  --rowCount_;
}

int IndexedTable::Insert(TableRow row) {
  if (row.ColumnCount() != columns_) return 0;
  // Built before the lock is taken, so readers are not held up by the allocation.
  Node* n = NewNode(std::move(row));
  EnterExclusive();
  n->prev = tail_;
  (tail_ != nullptr ? tail_->next : head_) = n;
  tail_ = n;
  for (uint32_t c = 0; c < columns_; ++c) LinkNode(c, n);
  ++rowCount_;
  LeaveExclusive();
  return 1;
}

TableRow IndexedTable::FindFirst(uint32_t i, const ByteBuffer& key) {
  if (i >= columns_) return TableRow();
  EnterShared();
  Node* n = FindNode(i, key);
  // Copied under the lock, since a writer may free the node once it is released.
  TableRow r = n != nullptr ? n->row : TableRow();
  LeaveShared();
  return r;
}

const TableRow* IndexedTable::FindFirstRef(uint32_t i, std::string_view key) {
  if (i >= columns_) return nullptr;
  ReadScope scope(*this);
  return FindFirstRefHeld(i, key);
}

const TableRow* IndexedTable::FindFirstRefHeld(uint32_t i, std::string_view key) const {
  if (i >= columns_) return nullptr;
  if (!Indexed(i)) {
    const Node* n = ScanFirst(i, key, head_);
    return n != nullptr ? &n->row : nullptr;
  }
  const auto it = indexes_[i].find(key);
  return it == indexes_[i].end() ? nullptr : &it->second.head->row;
}

uint32_t IndexedTable::FindAllRefs(uint32_t i, const ByteBuffer& key, const AbortFlag* abort,
                                   std::vector<const TableRow*>& out) {
  out.clear();
  if (i >= columns_) return 0;
  EnterShared();
  for (Node* n = FindNode(i, key); n != nullptr; n = Next(i, n)) {
    if (Aborted(abort)) {
      // Drops the partial result, so that the returned size is 0.
      out.clear();
      break;
    }
    out.push_back(&n->row);
  }
  LeaveShared();
  return static_cast<uint32_t>(out.size());
}

uint32_t IndexedTable::AllRefs(const AbortFlag* abort, std::vector<const TableRow*>& out) {
  out.clear();
  EnterShared();
  out.reserve(rowCount_);
  for (Node* n = head_; n != nullptr; n = n->next) {
    if (Aborted(abort)) {
      out.clear();
      break;
    }
    out.push_back(&n->row);
  }
  LeaveShared();
  return static_cast<uint32_t>(out.size());
}

uint32_t IndexedTable::Count() {
  EnterShared();
  const uint32_t c = rowCount_;
  LeaveShared();
  return c;
}

TableRow IndexedTable::UpdateColumn(uint32_t i, const ByteBuffer& key, uint32_t j, const ByteBuffer& value) {
  if (i >= columns_ || j >= columns_) return TableRow();
  EnterExclusive();
  TableRow r;
  if (Node* n = FindNode(i, key)) {
    // Unlinking needs the old value to find the group, whose key may view those bytes. Linking
    // after Set puts the row at the tail of the new value's group, even when the value is
    // unchanged.
    UnlinkNode(j, n);
    n->row.Set(j, value);
    LinkNode(j, n);
    r = n->row;
  }
  LeaveExclusive();
  return r;
}

TableRow IndexedTable::RemoveFirst(uint32_t i, const ByteBuffer& key) {
  if (i >= columns_) return TableRow();
  EnterExclusive();
  TableRow r;
  if (Node* n = FindNode(i, key)) {
    r = n->row;
    RemoveNode(n);
  }
  LeaveExclusive();
  return r;
}

uint32_t IndexedTable::RemoveAll(uint32_t i, const ByteBuffer& key, std::vector<TableRow>& out) {
  out.clear();
  if (i >= columns_) return 0;
  EnterExclusive();
  std::vector<Node*> hits;
  // Matches are collected first, because RemoveNode frees the node that Next would continue from.
  for (Node* n = FindNode(i, key); n != nullptr; n = Next(i, n)) hits.push_back(n);
  for (Node* n : hits) {
    out.push_back(n->row);
    RemoveNode(n);
  }
  LeaveExclusive();
  return static_cast<uint32_t>(out.size());
}

uint32_t IndexedTable::TakeAll(std::vector<TableRow>& out) {
  out.clear();
  EnterExclusive();
  out.reserve(rowCount_);
  // The indexes view the rows' bytes: they go first.
  for (auto& index : indexes_) index.clear();
  for (Node* n = head_; n != nullptr; n = n->next) out.push_back(std::move(n->row));
  // The rows have been moved out by now; this frees their nodes and resets the list and the count.
  FreeAllNodes();
  LeaveExclusive();
  return static_cast<uint32_t>(out.size());
}
