#include "downloadlist/DownloadTable.h"

#include <utility>

void DownloadTable::Reserve(size_t n) {
  byId_.reserve(n);
  byUrl_.reserve(n);
}

template <typename Key, typename Map>
void DownloadTable::Append(Map& groups, const Key& key, Link Entry::*link, Entry* e) {
  Group& g = groups[key];
  Link& l = e->*link;
  l.prev = g.tail;
  l.next = nullptr;
  if (g.tail != nullptr) (g.tail->*link).next = e;
  else g.head = e;
  g.tail = e;
}

template <typename Key, typename Map>
void DownloadTable::Unlink(Map& groups, const Key& key, Link Entry::*link, Entry* e) {
  const auto it = groups.find(key);
  if (it == groups.end()) return;
  Group& g = it->second;
  Link& l = e->*link;
  (l.prev != nullptr ? (l.prev->*link).next : g.head) = l.next;
  (l.next != nullptr ? (l.next->*link).prev : g.tail) = l.prev;
  l = Link();
  if (g.head == nullptr) groups.erase(it);
}

void DownloadTable::LinkUrl(Entry* e) {
  const std::string_view key(e->rec.URLorg);
  const auto it = byUrl_.find(key);
  if (it == byUrl_.end()) {
    byUrl_.emplace(key, Group{e, e});
    e->url = Link();
    return;
  }
  Group& g = it->second;
  e->url.prev = g.tail;
  e->url.next = nullptr;
  g.tail->url.next = e;
  g.tail = e;
}

void DownloadTable::UnlinkUrl(Entry* e) {
  const auto it = byUrl_.find(std::string_view(e->rec.URLorg));
  if (it == byUrl_.end()) return;
  Group& g = it->second;
  Link& l = e->url;
  (l.prev != nullptr ? l.prev->url.next : g.head) = l.next;
  (l.next != nullptr ? l.next->url.prev : g.tail) = l.prev;
  l = Link();
  if (g.head == nullptr) {
    byUrl_.erase(it);
  } else if (it->first.data() == e->rec.URLorg.data()) {
    // The key viewed this record's address: it now views the new first one's.
    auto node = byUrl_.extract(it);
    node.key() = std::string_view(node.mapped().head->rec.URLorg);
    byUrl_.insert(std::move(node));
  }
}

DownloadRecord* DownloadTable::Insert(DownloadRecord&& record) {
  if (byId_.count(record.URLID) != 0) return nullptr;
  Entry* e = new Entry(std::move(record));
  byId_.emplace(e->rec.URLID, e);
  e->prev = tail_;
  (tail_ != nullptr ? tail_->next : head_) = e;
  tail_ = e;
  Append(byStatus_, e->rec.Status, &Entry::status, e);
  Append(byCategory_, e->rec.CatID, &Entry::category, e);
  LinkUrl(e);
  ++count_;
  return &e->rec;
}

DownloadTable::Entry* DownloadTable::EntryOf(const DownloadRecord* r) const {
  const auto it = byId_.find(r->URLID);
  return it != byId_.end() && &it->second->rec == r ? it->second : nullptr;
}

DownloadRecord* DownloadTable::Find(uint32_t id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : &it->second->rec;
}

DownloadRecord* DownloadTable::FindUrl(std::string_view urlOrg) const {
  const auto it = byUrl_.find(urlOrg);
  return it == byUrl_.end() ? nullptr : &it->second.head->rec;
}

void DownloadTable::SetStatus(DownloadRecord* r, int32_t status) {
  Entry* e = EntryOf(r);
  if (e == nullptr) {
    r->Status = status;
    return;
  }
  Unlink(byStatus_, r->Status, &Entry::status, e);
  r->Status = status;
  Append(byStatus_, status, &Entry::status, e);
}

void DownloadTable::SetCategory(DownloadRecord* r, uint32_t category) {
  Entry* e = EntryOf(r);
  if (e == nullptr) {
    r->CatID = category;
    return;
  }
  Unlink(byCategory_, r->CatID, &Entry::category, e);
  r->CatID = category;
  Append(byCategory_, category, &Entry::category, e);
}

bool DownloadTable::Remove(uint32_t id) {
  const auto it = byId_.find(id);
  if (it == byId_.end()) return false;
  Entry* e = it->second;
  byId_.erase(it);
  Unlink(byStatus_, e->rec.Status, &Entry::status, e);
  Unlink(byCategory_, e->rec.CatID, &Entry::category, e);
  UnlinkUrl(e);
  (e->prev != nullptr ? e->prev->next : head_) = e->next;
  (e->next != nullptr ? e->next->prev : tail_) = e->prev;
  delete e;
  --count_;
  return true;
}

void DownloadTable::Clear() {
  byId_.clear();
  byStatus_.clear();
  byCategory_.clear();
  byUrl_.clear();
  for (Entry* e = head_; e != nullptr;) {
    Entry* next = e->next;
    delete e;
    e = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
}
