// The downloads of the list in memory. Each record lives in one block together
// with its links: in the order the downloads were added, in the group of its
// status, of its category and of its address, each group in the order its
// members took that value (a download whose status is set again moves to the
// end of its group). Found by id and by original address in one hash lookup.
//
// A list of a hundred thousand downloads is mostly these records, so a row
// costs the record and a few pointers, not a copy of its indexed values.
//
// No lock of its own: the store's lock covers every call. A record's URLID
// and URLorg must not change while it is held; status and category change
// only through SetStatus and SetCategory.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "downloadlist/DownloadRecord.h"

class DownloadTable {
 public:
  DownloadTable() = default;
  ~DownloadTable() { Clear(); }
  DownloadTable(const DownloadTable&) = delete;
  DownloadTable& operator=(const DownloadTable&) = delete;

  // Room for this many downloads without growing the indexes.
  void Reserve(size_t n);
  // Stores the record; the stored one, or nullptr when its id is held already.
  DownloadRecord* Insert(DownloadRecord&& record);
  DownloadRecord* Find(uint32_t id) const;
  // The earliest download added with this original address, or nullptr.
  DownloadRecord* FindUrl(std::string_view urlOrg) const;
  // Sets the status / category and moves the download to the end of its group.
  void SetStatus(DownloadRecord* r, int32_t status);
  void SetCategory(DownloadRecord* r, uint32_t category);
  // Frees the record; false for an unknown id.
  bool Remove(uint32_t id);
  void Clear();
  uint32_t Count() const { return count_; }

  // f(DownloadRecord&) for every download in the order added, or for the
  // members of one group in their order; f returns false to stop early.
  // f must not change the table.
  template <typename F>
  void ForEach(F&& f) const {
    for (Entry* e = head_; e != nullptr; e = e->next)
      if (!f(e->rec)) return;
  }
  template <typename F>
  void ForEachWithStatus(int32_t status, F&& f) const {
    const auto it = byStatus_.find(status);
    if (it == byStatus_.end()) return;
    for (Entry* e = it->second.head; e != nullptr; e = e->status.next)
      if (!f(e->rec)) return;
  }
  template <typename F>
  void ForEachInCategory(uint32_t category, F&& f) const {
    const auto it = byCategory_.find(category);
    if (it == byCategory_.end()) return;
    for (Entry* e = it->second.head; e != nullptr; e = e->category.next)
      if (!f(e->rec)) return;
  }

 private:
  struct Entry;
  struct Link {
    Entry* prev = nullptr;
    Entry* next = nullptr;
  };
  struct Entry {
    explicit Entry(DownloadRecord&& r) : rec(std::move(r)) {}
    DownloadRecord rec;
    Entry* prev = nullptr;  // order added
    Entry* next = nullptr;
    Link status, category, url;
  };
  struct Group {
    Entry* head = nullptr;
    Entry* tail = nullptr;
  };
  // The entry holding this record, or nullptr for a record held elsewhere.
  Entry* EntryOf(const DownloadRecord* r) const;
  template <typename Key, typename Map>
  static void Append(Map& groups, const Key& key, Link Entry::*link, Entry* e);
  template <typename Key, typename Map>
  static void Unlink(Map& groups, const Key& key, Link Entry::*link, Entry* e);
  void LinkUrl(Entry* e);
  void UnlinkUrl(Entry* e);

  Entry* head_ = nullptr;
  Entry* tail_ = nullptr;
  uint32_t count_ = 0;
  std::unordered_map<uint32_t, Entry*> byId_;
  std::unordered_map<int32_t, Group> byStatus_;
  std::unordered_map<uint32_t, Group> byCategory_;
  // Keyed by a view of the first member's URLorg (moved on when it leaves).
  std::unordered_map<std::string_view, Group> byUrl_;
};
