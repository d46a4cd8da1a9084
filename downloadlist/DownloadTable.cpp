/*
 * Keeps download records in fixed slots and threads them into an added-order list, per-status
 * lists and two hash indexes, by id and by original address. Insert builds the entry, then links
 * it into each structure; Remove undoes those links while the entry is still alive, because the
 * indexes and groups read their keys from the record itself. Blocks never move, so a record
 * pointer holds until Remove or Clear.
 */
#include "downloadlist/DownloadTable.h"

#include <new>
#include <utility>

// ---------------------------------------------------------------- the indexes

template <typename Traits>
size_t DownloadTable::Index<Traits>::SlotOf(Key key) const {
  const size_t mask = slots_.size() - 1;
  // Ends only because the load limit leaves an empty slot; the mask needs a power-of-two capacity.
  // Callers make sure the table is not empty first.
  for (size_t i = Traits::Hash(key) & mask;; i = (i + 1) & mask)
    if (slots_[i] == nullptr || Traits::KeyOf(slots_[i]) == key) return i;
}

template <typename Traits>
DownloadTable::Entry* DownloadTable::Index<Traits>::Find(Key key) const {
  if (used_ == 0) return nullptr;
  return slots_[SlotOf(key)];
}

template <typename Traits>
void DownloadTable::Index<Traits>::Grow(size_t capacity) {
  std::vector<Entry*> old = std::move(slots_);
  slots_.assign(capacity, nullptr);
  const size_t mask = capacity - 1;
  for (Entry* e : old) {
    if (e == nullptr) continue;
    // Slots depend on the capacity, so each entry is probed afresh. Keys are already distinct and
    // need no comparing.
    size_t i = Traits::Hash(Traits::KeyOf(e)) & mask;
    while (slots_[i] != nullptr) i = (i + 1) & mask;
    slots_[i] = e;
  }
}

template <typename Traits>
void DownloadTable::Index<Traits>::Reserve(size_t n) {
  // For 100 downloads this stops at 128, since 64 * 0.8 = 51.2 is too few and 128 * 0.8 = 102.4 is
  // enough.
  size_t capacity = 16;
  while (static_cast<double>(capacity) * Traits::kLoad < static_cast<double>(n)) capacity *= 2;
  if (capacity > slots_.size()) Grow(capacity);
}

template <typename Traits>
DownloadTable::Entry* DownloadTable::Index<Traits>::FindOrAdd(Entry* e) {
  // Growing comes before the slot is looked up, as it replaces the array the reference points
  // into. With 16 slots the 13th entry triggers it: 13 > 12.8.
  if (static_cast<double>(used_ + 1) > static_cast<double>(slots_.size()) * Traits::kLoad)
    Grow(slots_.empty() ? 16 : 2 * slots_.size());
  Entry*& slot = slots_[SlotOf(Traits::KeyOf(e))];
  if (slot != nullptr) return slot;
  slot = e;
  ++used_;
  return nullptr;
}

template <typename Traits>
void DownloadTable::Index<Traits>::Replace(Entry* e) {
  slots_[SlotOf(Traits::KeyOf(e))] = e;
}

template <typename Traits>
void DownloadTable::Index<Traits>::Erase(Key key) {
  if (used_ == 0) return;
  const size_t mask = slots_.size() - 1;
  size_t hole = SlotOf(key);
  if (slots_[hole] == nullptr) return;
  slots_[hole] = nullptr;
  --used_;
  // Moves back every later member of the probe run that the hole would
  // otherwise cut off from its home slot.
  for (size_t i = (hole + 1) & mask; slots_[i] != nullptr; i = (i + 1) & mask) {
    // With 16 slots, hole 14 and i 1, a home of 15 stays reachable, but a home of 14 must move
    // back into the hole.
    const size_t home = Traits::Hash(Traits::KeyOf(slots_[i])) & mask;
    // Whether home lies cyclically in (hole, i]: then the entry stays.
    const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
    if (stays) continue;
    slots_[hole] = slots_[i];
    slots_[i] = nullptr;
    hole = i;
  }
}

// ---------------------------------------------------------------- groups

void DownloadTable::Reserve(size_t n) {
  byId_.Reserve(n);
  byUrl_.Reserve(n);
}

void DownloadTable::AppendStatus(Entry* e) {
  Group& g = byStatus_[e->rec.Status];
  e->status.prev = g.tail;
  e->status.next = nullptr;
  if (g.tail != nullptr)
    g.tail->status.next = e;
  else
    g.head = e;
  g.tail = e;
}

void DownloadTable::UnlinkStatus(Entry* e) {
  // Status must still hold the old value here, as it selects the group whose ends are mended.
  const auto it = byStatus_.find(e->rec.Status);
  if (it == byStatus_.end()) return;
  Group& g = it->second;
  Link& l = e->status;
  (l.prev != nullptr ? l.prev->status.next : g.head) = l.next;
  (l.next != nullptr ? l.next->status.prev : g.tail) = l.prev;
  l = Link();
  if (g.head == nullptr) byStatus_.erase(it);
}

void DownloadTable::LinkUrl(Entry* e) {
  // The first holder of an address stays in the index; later ones queue up behind it.
  if (byUrl_.FindOrAdd(e) != nullptr) laterOfUrl_[e->rec.URLorg].push_back(e);
}

void DownloadTable::UnlinkUrl(Entry* e) {
  const Entry* first = byUrl_.Find(e->rec.URLorg);
  if (first == nullptr) return;
  const auto later = laterOfUrl_.find(e->rec.URLorg);
  if (first == e) {
    if (later == laterOfUrl_.end()) {
      byUrl_.Erase(e->rec.URLorg);
      return;
    }
    // The next one added with this address becomes the one found.
    byUrl_.Replace(later->second.front());
    later->second.erase(later->second.begin());
  } else if (later != laterOfUrl_.end()) {
    std::vector<Entry*>& v = later->second;
    for (auto it = v.begin(); it != v.end(); ++it)
      if (*it == e) {
        v.erase(it);
        break;
      }
  }
  // An empty vector must not remain: finding one is taken above to mean that a successor exists.
  if (later != laterOfUrl_.end() && later->second.empty()) laterOfUrl_.erase(later);
}

DownloadTable::Entry* DownloadTable::NewEntry(DownloadRecord&& record) {
  constexpr size_t kPerBlock = 256;
  void* slot = freeSlots_;
  if (slot != nullptr) {
    // The freed slot's first bytes hold the next free slot, so they are read before the new entry
    // overwrites them.
    freeSlots_ = *static_cast<void**>(slot);
  } else {
    if (blocks_.empty() || usedInLastBlock_ == kPerBlock) {
      blocks_.push_back(std::make_unique<unsigned char[]>(kPerBlock * sizeof(Entry)));
      usedInLastBlock_ = 0;
    }
    slot = blocks_.back().get() + usedInLastBlock_++ * sizeof(Entry);
  }
  return new (slot) Entry(std::move(record));
}

void DownloadTable::FreeEntry(Entry* e) {
  // The record is destroyed before the link is written over its storage. The slot freed last is
  // reused first.
  e->~Entry();
  void* slot = e;
  *static_cast<void**>(slot) = freeSlots_;
  freeSlots_ = slot;
}

// ---------------------------------------------------------------- rows

DownloadTable::Entry* DownloadTable::EntryOf(const DownloadRecord* r) const {
  Entry* e = byId_.Find(r->URLID);
  // Comparing addresses keeps a copy with the same id from passing for the stored record.
  return e != nullptr && &e->rec == r ? e : nullptr;
}

DownloadRecord* DownloadTable::Insert(DownloadRecord&& record) {
  // A duplicate id is turned down before the move, so the caller's record stays intact.
  if (byId_.Find(record.URLID) != nullptr) return nullptr;
  Entry* e = NewEntry(std::move(record));
  byId_.FindOrAdd(e);
  e->prev = tail_;
  (tail_ != nullptr ? tail_->next : head_) = e;
  tail_ = e;
  AppendStatus(e);
  LinkUrl(e);
  ++count_;
  return &e->rec;
}

DownloadRecord* DownloadTable::Find(uint32_t id) const {
  Entry* e = byId_.Find(id);
  return e == nullptr ? nullptr : &e->rec;
}

DownloadRecord* DownloadTable::FindUrl(std::string_view urlOrg) const {
  Entry* e = byUrl_.Find(urlOrg);
  return e == nullptr ? nullptr : &e->rec;
}

void DownloadTable::SetStatus(DownloadRecord* r, int32_t status) {
  Entry* e = EntryOf(r);
  if (e == nullptr) {
    r->Status = status;
    return;
  }
  UnlinkStatus(e);
  r->Status = status;
  AppendStatus(e);
}

void DownloadTable::SetCategory(DownloadRecord* r, uint32_t category) { r->CatID = category; }

bool DownloadTable::Remove(uint32_t id) {
  Entry* e = byId_.Find(id);
  if (e == nullptr) return false;
  byId_.Erase(id);
  UnlinkStatus(e);
  UnlinkUrl(e);
  (e->prev != nullptr ? e->prev->next : head_) = e->next;
  (e->next != nullptr ? e->next->prev : tail_) = e->prev;
  FreeEntry(e);
  --count_;
  return true;
}

void DownloadTable::Clear() {
  byId_.Clear();
  byUrl_.Clear();
  laterOfUrl_.clear();
  byStatus_.clear();
  // The blocks are raw bytes, so live entries are destroyed by hand before their memory goes.
  // Freed slots are no longer in this list and are not destroyed twice.
  for (Entry* e = head_; e != nullptr;) {
    Entry* next = e->next;
    e->~Entry();
    e = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
  blocks_.clear();
  usedInLastBlock_ = 0;
  freeSlots_ = nullptr;
}
