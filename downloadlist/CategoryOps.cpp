// Adding, changing and deleting categories.
#include "downloadlist/StoreInternal.h"
#include "platform/Diag.h"

using namespace dlstore;

// Works under the exclusive lock its callers already hold. The new category goes into the table
// first and into the file second, so a failed write can be undone in memory. With a batch, nothing
// is written here: the insert is only queued, and the caller has to write the batch.
int CDownloadListStore::AddCategoryLocked(uint32_t id, uint32_t parent, const std::string& name,
                                          const std::string& folder, uint32_t icon, const std::string& extensions,
                                          std::vector<RecordChange>* batch) {
  // The two reserved ids and an id already in the table are refused, so FindCategory can't meet
  // two categories with one id.
  if (id == kCategoryNone || id == kCategoryRoot || FindCategory(id) != nullptr) return 0;
  if (parent != kCategoryRoot && FindCategory(parent) == nullptr) return 0;
  auto c = std::make_unique<CategoryRecord>();
  c->CATEGORYID = id;
  c->ParentID = parent;
  c->Name = name;
  c->Dir = folder;
  c->IconID = icon;
  c->FileExt = SplitExtensions(extensions);
  if (!categories_->Insert(MakeCategoryRow(c.get()))) return 0;
  // From here the table's row holds the only pointer to the record; until now a failed Insert left
  // it to the unique_ptr to free.
  CategoryRecord* rec = c.release();
  if (batch != nullptr) {
    RecordChange change;
    change.kind = RecordChange::kInsert;
    change.key = id;
    change.list = EncodeCategory(*rec);
    batch->push_back(std::move(change));
    return 1;
  }
  if (categoryFile_.Insert(id, EncodeCategory(*rec)) != kRfOk) {
    // The row has to go before the record is freed, or the table would keep a dangling pointer.
    categories_->RemoveFirst(kCatColId, Num(id));
    delete rec;
    platform::Diag("CDownloadListStore", "AddCategory", 0);
    return 0;
  }
  return 1;
}

int CDownloadListStore::AddCategory(uint32_t parent, uint32_t& id, const std::string& name, const std::string& folder,
                                    uint32_t icon, const std::string& extensions) {
  id = 0;
  // The first test spares a closing list the wait for the lock; the second is needed because
  // closing may have begun while this thread waited.
  if (closing_) return 0;
  Exclusive lock(*this);
  if (closing_ || !open_) return 0;
  if (parent != kCategoryRoot && FindCategory(parent) == nullptr) return 0;
  const uint32_t newId = categoryFile_.NextId();
  // The caller's id stays 0 on every failure and is set only once the category is stored.
  if (newId == 0 || !AddCategoryLocked(newId, parent, name, folder, icon, extensions)) return 0;
  id = newId;
  return 1;
}

int CDownloadListStore::AddCategoryWithId(uint32_t id, uint32_t parent, const std::string& name,
                                          const std::string& folder, uint32_t icon, const std::string& extensions) {
  if (closing_) return 0;
  Exclusive lock(*this);
  if (closing_ || !open_) return 0;
  return AddCategoryLocked(id, parent, name, folder, icon, extensions);
}

int CDownloadListStore::UpdateCategoryLocked(uint32_t id, const std::string& name, const std::string& folder,
                                             uint32_t icon, const std::string& extensions) {
  CategoryRecord* c = FindCategory(id);
  if (c == nullptr) return 0;
  // The id and the parent, which the table is searched by, are left alone, so the row needs no
  // update.
  c->Name = name;
  c->Dir = folder;
  c->IconID = icon;
  c->FileExt = SplitExtensions(extensions);
  return SaveCategory(*c);
}

int CDownloadListStore::UpdateCategory(uint32_t id, const std::string& name, const std::string& folder, uint32_t icon,
                                       const std::string& extensions) {
  if (closing_) return 0;
  Exclusive lock(*this);
  if (closing_ || !open_) return 0;
  return UpdateCategoryLocked(id, name, folder, icon, extensions);
}

int CDownloadListStore::DeleteCategory(uint32_t id) {
  if (closing_) return 0;
  int result = 1;
  size_t moved = 0;
  {
    Exclusive lock(*this);
    if (closing_ || !open_) return 0;
    const TableRow row = categories_->RemoveFirst(kCatColId, Num(id));
    CategoryRecord* c = CategoryOf(row);
    if (c == nullptr) return 0;
    // Read before the delete, because the children are handed to this parent below.
    const uint32_t parent = c->ParentID;
    delete c;
    if (categoryFile_.Delete(id) != kRfOk) result = 0;
    // Sub-categories move up to the deleted one's parent: left pointing at a
    // category that no longer exists they would vanish from the tree.
    std::vector<const TableRow*> childRefs;
    categories_->FindAllRefs(kCatColParent, Num(id), nullptr, childRefs);
    // Ids are collected before any change, since UpdateColumn alters the very column the
    // references were found by. With category 7 under 3 and 9 under 7, deleting 7 leaves 9 under
    // 3.
    std::vector<uint32_t> children;
    for (const TableRow* r : childRefs) children.push_back(CategoryOf(*r)->CATEGORYID);
    for (uint32_t child : children) {
      // The parent is kept twice, in the row's column and in the record, and both must change
      // together.
      categories_->UpdateColumn(kCatColId, Num(child), kCatColParent, Num(parent));
      CategoryRecord* cr = FindCategory(child);
      if (cr == nullptr) continue;
      cr->ParentID = parent;
      // A failed write turns the result to 0 but doesn't stop the remaining moves.
      if (!SaveCategory(*cr)) result = 0;
    }
    // Its downloads stay, without a category.
    std::vector<DownloadRecord*> members;
    // Members are gathered first because SetCategoryLocked changes the category this walk selects
    // by.
    downloads_->ForEachInCategory(id, [&members](DownloadRecord& d) {
      members.push_back(&d);
      return true;
    });
    for (DownloadRecord* d : members) {
      SetCategoryLocked(*d, kCategoryNone);
      if (!Save(*d)) result = 0;
    }
    moved = members.size();
  }
  // Sent after the lock's scope has ended, and only if downloads lost their category.
  if (moved != 0) Announce(kNotifyCategoryDeleted, 0, id, -1);
  return result;
}
