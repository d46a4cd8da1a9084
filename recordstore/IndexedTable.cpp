#include "recordstore/IndexedTable.h"

#include <algorithm>

namespace {

bool Aborted(const AbortFlag* abort) {
  return abort != nullptr && abort->load(std::memory_order_relaxed) != 0;
}

}  // namespace

IndexedTable::IndexedTable(uint32_t columns, uint32_t buckets)
    : columns_(columns), buckets_(buckets == 0 ? 1 : buckets),
      indexes_(static_cast<size_t>(columns) * (buckets == 0 ? 1 : buckets)) {}

IndexedTable::~IndexedTable() = default;

uint32_t IndexedTable::Bucket(const ByteBuffer& value, uint32_t buckets) {
  uint32_t sum = 0;
  const uint8_t* b = value.Bytes();
  for (uint32_t k = 0; k < value.Length(); ++k) sum += (k + 1) * b[k];
  return buckets == 0 ? 0 : sum % buckets;
}

std::vector<IndexedTable::Node*>& IndexedTable::BucketOf(uint32_t index, const ByteBuffer& value) {
  return indexes_[static_cast<size_t>(index) * buckets_ + Bucket(value, buckets_)];
}


IndexedTable::Node* IndexedTable::FindNode(uint32_t i, const ByteBuffer& key) {
  for (Node* n : BucketOf(i, key))
    if (n->row.Column(i) == key) return n;
  return nullptr;
}

void IndexedTable::Unindex(uint32_t index, Node* n) {
  auto& bucket = BucketOf(index, n->row.Column(index));
  auto it = std::find(bucket.begin(), bucket.end(), n);
  if (it != bucket.end()) bucket.erase(it);
}

void IndexedTable::RemoveNode(Node* n) {
  for (uint32_t c = 0; c < columns_; ++c) Unindex(c, n);
  rows_.erase(n->pos);  // frees the node
  --rowCount_;
}

int IndexedTable::Insert(const TableRow& row) {
  if (row.ColumnCount() != columns_) return 0;
  EnterExclusive();
  auto node = std::make_unique<Node>();
  node->row = row;
  Node* n = node.get();
  rows_.push_back(std::move(node));
  n->pos = std::prev(rows_.end());
  for (uint32_t c = 0; c < columns_; ++c) BucketOf(c, n->row.Column(c)).push_back(n);
  ++rowCount_;
  LeaveExclusive();
  return 1;
}

TableRow IndexedTable::FindFirst(uint32_t i, const ByteBuffer& key) {
  if (i >= columns_) return TableRow();
  EnterShared();
  Node* n = FindNode(i, key);
  TableRow r = n != nullptr ? n->row : TableRow();
  LeaveShared();
  return r;
}

uint32_t IndexedTable::FindAllRefs(uint32_t i, const ByteBuffer& key, const AbortFlag* abort,
                                   std::vector<const TableRow*>& out) {
  out.clear();
  if (i >= columns_) return 0;
  EnterShared();
  for (Node* n : BucketOf(i, key)) {
    if (Aborted(abort)) {
      out.clear();
      break;
    }
    if (n->row.Column(i) == key) out.push_back(&n->row);
  }
  LeaveShared();
  return static_cast<uint32_t>(out.size());
}

uint32_t IndexedTable::AllRefs(const AbortFlag* abort, std::vector<const TableRow*>& out) {
  out.clear();
  EnterShared();
  out.reserve(rowCount_);
  for (auto& n : rows_) {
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
    Unindex(j, n);
    n->row.Set(j, value);
    BucketOf(j, value).push_back(n);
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
  for (Node* n : BucketOf(i, key))
    if (n->row.Column(i) == key) hits.push_back(n);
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
  for (auto& n : rows_) out.push_back(std::move(n->row));
  rows_.clear();
  for (auto& b : indexes_) b.clear();
  rowCount_ = 0;
  LeaveExclusive();
  return static_cast<uint32_t>(out.size());
}
