// The downloads of the list in memory. Each record lives in one slot of a
// block of many, together with its links: in the order the downloads were
// added, and in the group of its status in the order the members took that
// status (a download whose status is set again moves to the end of its
// group), which is the order waiting downloads start in. Found by id and by
// original address in one probe of an open-addressing table of pointers.
//
// A list of a hundred thousand downloads is mostly these records, so a row
// costs the record and a few pointers, not a copy of its indexed values.
// The members of a category are found by walking the list (a view of one
// category is loaded on a list thread and sorted anyway).
//
// No lock of its own: the store's lock covers every call. A record's URLID
// and URLorg must not change while it is held; status and category change
// only through SetStatus and SetCategory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
  // Sets the status and moves the download to the end of its group.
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
  // The members of a category in the order added.
  template <typename F>
  void ForEachInCategory(uint32_t category, F&& f) const {
    for (Entry* e = head_; e != nullptr; e = e->next)
      if (e->rec.CatID == category && !f(e->rec)) return;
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
    Link status;
  };
  struct Group {
    Entry* head = nullptr;
    Entry* tail = nullptr;
  };
  // Open addressing with linear probing over entry pointers, the key read
  // from the entry itself: 8 bytes a slot, at most 4/5 of them used.
  template <typename Traits>
  class Index {
   public:
    using Key = typename Traits::Key;
    Entry* Find(Key key) const;
    // The entry holding e's key, or nullptr after putting e there.
    Entry* FindOrAdd(Entry* e);
    // Puts e in the slot of its key (present).
    void Replace(Entry* e);
    void Erase(Key key);
    void Reserve(size_t n);
    void Clear() {
      slots_.clear();
      slots_.shrink_to_fit();
      used_ = 0;
    }

   private:
    size_t SlotOf(Key key) const;  // of key, or of the empty slot ending its probe
    void Grow(size_t capacity);
    std::vector<Entry*> slots_;
    size_t used_ = 0;
  };
  struct IdTraits {
    using Key = uint32_t;
    static constexpr double kLoad = 0.8;
    static Key KeyOf(const Entry* e) { return e->rec.URLID; }
    static size_t Hash(Key k) { return static_cast<size_t>(k) * 0x9E3779B97F4A7C15ull >> 16; }
  };
  struct UrlTraits {
    using Key = std::string_view;
    static constexpr double kLoad = 0.8;
    static Key KeyOf(const Entry* e) { return e->rec.URLorg; }
    static size_t Hash(Key k) { return std::hash<std::string_view>()(k); }
  };

  // The entry holding this record, or nullptr for a record held elsewhere.
  Entry* EntryOf(const DownloadRecord* r) const;
  void AppendStatus(Entry* e);
  void UnlinkStatus(Entry* e);
  void LinkUrl(Entry* e);
  void UnlinkUrl(Entry* e);
  Entry* NewEntry(DownloadRecord&& record);
  void FreeEntry(Entry* e);

  Entry* head_ = nullptr;
  Entry* tail_ = nullptr;
  uint32_t count_ = 0;
  Index<IdTraits> byId_;
  Index<UrlTraits> byUrl_;  // the first download of each address
  // The later downloads of an address that several share, in the order added
  // (rare: a new recording of a live stream).
  std::unordered_map<std::string, std::vector<Entry*>> laterOfUrl_;
  std::unordered_map<int32_t, Group> byStatus_;
  // Entries are carved from blocks of many (no allocation per download); a
  // freed slot waits in a list threaded through the slots for the next one.
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  size_t usedInLastBlock_ = 0;
  void* freeSlots_ = nullptr;
};
