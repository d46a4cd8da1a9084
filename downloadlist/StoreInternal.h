// Pieces shared by the files that implement CDownloadListStore.
#pragma once

#include "downloadlist/DownloadListStore.h"
#include "downloadlist/DownloadTable.h"

namespace dlstore {

// Columns of the category table.
enum : uint32_t { kCatColId = 0, kCatColParent = 1, kCatColRecord = 2, kCategoryColumns = 3 };

inline ByteBuffer Num(uint32_t v) { return ByteBuffer::FromNumber(v); }
inline ByteBuffer Status(int32_t s) { return ByteBuffer::FromNumber(static_cast<uint32_t>(s)); }

// The record column carries a raw pointer, so the result is the record itself and not a copy; an
// empty row gives nullptr before any column is read.
inline CategoryRecord* CategoryOf(const TableRow& row) {
  return row.Empty() ? nullptr : static_cast<CategoryRecord*>(row.Column(kCatColRecord).AsPointer());
}

TableRow MakeCategoryRow(const CategoryRecord* c);

}  // namespace dlstore

// Scoped holds of the store's readers/writer lock.
class CDownloadListStore::Shared {
 public:
  explicit Shared(CDownloadListStore& s) : s_(s) { s_.EnterShared(); }
  ~Shared() { s_.LeaveShared(); }

 private:
  CDownloadListStore& s_;
};

class CDownloadListStore::Exclusive {
 public:
  explicit Exclusive(CDownloadListStore& s) : s_(s) { s_.EnterExclusive(); }
  ~Exclusive() { s_.LeaveExclusive(); }

 private:
  CDownloadListStore& s_;
};

// The callback's sign steers the outcome: negative returns 0 with nothing saved or announced, 0
// succeeds without a Save, and positive returns whatever Save gives.
template <typename F>
int CDownloadListStore::Change(uint32_t id, int32_t kind, F change) {
  if (closing_) return 0;
  int result = 1;
  uint32_t category = 0;
  int32_t status = -1;
  {
    Exclusive lock(*this);
    // Checked again because closing_ may have been set while this call waited for the lock.
    if (closing_ || !open_) return 0;
    DownloadRecord* r = Find(id);
    if (r == nullptr) return 0;
    const int what = change(*r);
    if (what < 0) return 0;
    if (what > 0) result = Save(*r);
    // Copied under the lock, since r is not touched after it; Announce then runs with the lock
    // released.
    category = r->CatID;
    status = r->Status;
  }
  if (kind != 0) Announce(kind, id, category, status);
  return result;
}
