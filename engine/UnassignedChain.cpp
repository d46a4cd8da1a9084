/*
 * Keeps the blocks not yet handed out as ascending runs in a linked list. Taking a block shortens,
 * splits or removes a run; returning one starts a run, extends one or joins two. Callers hold
 * Fragment pointers between calls, which works because list nodes do not move until they are
 * erased. The inactive counter must match the flags, since it decides whether a waiting run is
 * served or a busy one is split.
 */
#include "engine/UnassignedChain.h"

#include <new>

#include "platform/Diag.h"

namespace {
constexpr const char* kCls = "CUnassignedChain";
}

std::list<Fragment>::iterator CUnassignedChain::Find(const Fragment* f) {
  for (auto it = fragments_.begin(); it != fragments_.end(); ++it)
    if (&*it == f) return it;
  return fragments_.end();
}

void CUnassignedChain::Clear() {
  fragments_.clear();
  inactive_ = 0;
}

// Callers append in ascending order, which the searches below rely on to stop early. The counter
// moves only once the node exists.
Fragment* CUnassignedChain::InsertTail(uint32_t active, int32_t first, int32_t last) {
  if (last < first) {
    platform::Diag(kCls, "InsertTail", 1);
    return nullptr;
  }
  try {
    fragments_.push_back(Fragment{active ? 1u : 0u, first, last});
  } catch (const std::bad_alloc&) {
    platform::Diag(kCls, "InsertTail", 2);
    return nullptr;
  }
  if (!active) ++inactive_;
  return &fragments_.back();
}

Fragment* CUnassignedChain::GetInactiveCell() {
  for (auto& f : fragments_)
    if (!f.active) return &f;
  if (inactive_ > 0) platform::Diag(kCls, "GetInactiveCell", 1);
  return nullptr;
}

Fragment* CUnassignedChain::GetLargestFragment() {
  Fragment* best = nullptr;
  for (auto& f : fragments_)
    if (best == nullptr || f.last - f.first > best->last - best->first) best = &f;
  return best;
}

// The run turns active because the taker of its first block will run on into the rest: an inactive
// 5..9 gives 5 and stays as an active 6..9, while 7..7 gives 7 and is erased.
void CUnassignedChain::TakeFront(std::list<Fragment>::iterator it, Fragment*& following, int32_t& index) {
  index = it->first;
  if (!it->active) {
    it->active = 1;
    --inactive_;
  }
  ++it->first;
  if (it->first > it->last) {
    fragments_.erase(it);
    following = nullptr;
  } else {
    following = &*it;
  }
}

int CUnassignedChain::AssignOneBlock_FastMode(Fragment*& following, int32_t& index) {
  following = nullptr;
  index = -1;
  if (inactive_ > 0) {
    // A gap nobody is heading for (a returned block, or a gap left by an earlier
    // run) is served before any running connection's gap is split.
    if (Fragment* f = GetInactiveCell()) {
      TakeFront(Find(f), following, index);
      return 1;
    }
  }
  Fragment* largest = GetLargestFragment();
  if (largest == nullptr) {
    platform::DiagLine("CUnassignedChain::AssignOneBlock_FastMode-no Fragments");
    return 0;
  }
  const int32_t length = largest->last - largest->first + 1;
  // The lone block goes to the asker even if another connection was heading for it.
  if (length == 1) {
    index = largest->first;
    if (!largest->active) --inactive_;
    fragments_.erase(Find(largest));
    return 1;
  }
  if (length == 2) {
    // The connection heading into the gap keeps its first block.
    index = largest->last;
    largest->last = largest->first;
    return 1;
  }
  // From three blocks up both sides keep at least one: 10..19 hands out 15, leaving 10..14 and an
  // active 16..19. In 0..4999 it is block 512.
  const int32_t h = length > 1024 ? 512 : length / 2;
  const int32_t split = largest->first + h;
  auto it = Find(largest);
  std::list<Fragment>::iterator tail;
  try {
    tail = fragments_.insert(std::next(it), Fragment{1, split + 1, largest->last});
  } catch (const std::bad_alloc&) {
    return 0;  // nothing changed; the caller asks again later
  }
  // Shortened only after the insert, since the tail needs the old end and a failed allocation must
  // leave the run whole.
  largest->last = split - 1;
  index = split;
  following = &*tail;
  return 1;
}

int CUnassignedChain::AssignOneBlock_Sequential(Fragment*& following, int32_t& index) {
  following = nullptr;
  index = -1;
  if (fragments_.empty()) {
    platform::DiagLine("CUnassignedChain::AssignOneBlock_Sequential-no Fragments");
    return 0;
  }
  TakeFront(fragments_.begin(), following, index);
  return 1;
}

// The fragment is read before it is looked up, so it must still be in the chain. The run may be
// erased here; the allocator tells by whether the next block is free.
int CUnassignedChain::AssignedOneBlock(Fragment* fragment, int32_t index) {
  if (fragment == nullptr) {
    platform::Diag(kCls, "AssignedOneBlock", 1);
    return 0;
  }
  if (!fragment->active || fragment->first != index) {
    platform::Diag(kCls, "AssignedOneBlock", 2);
    return 0;
  }
  auto it = Find(fragment);
  if (it == fragments_.end()) return 0;
  Fragment* ignored = nullptr;
  int32_t taken = -1;
  TakeFront(it, ignored, taken);
  return 1;
}

int CUnassignedChain::TakeFirstBlock(Fragment* fragment, int32_t index) {
  if (fragment == nullptr || fragment->first != index) return 0;
  auto it = Find(fragment);
  if (it == fragments_.end()) return 0;
  Fragment* ignored = nullptr;
  int32_t taken = -1;
  TakeFront(it, ignored, taken);
  return 1;
}

int CUnassignedChain::TakeBlockAt(int32_t index, Fragment*& following) {
  following = nullptr;
  // The first run ending at or after index is the only one that can hold it.
  auto it = fragments_.begin();
  while (it != fragments_.end() && it->last < index) ++it;
  if (it == fragments_.end() || it->first > index) return 0;
  if (index == it->first) {
    int32_t taken = -1;
    TakeFront(it, following, taken);
    return 1;
  }
  // A one-block run was caught above, so this leaves no empty run.
  if (index == it->last) {
    --it->last;
    return 1;
  }
  std::list<Fragment>::iterator tail;
  try {
    tail = fragments_.insert(std::next(it), Fragment{1, index + 1, it->last});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  it->last = index - 1;
  following = &*tail;
  return 1;
}

// Placed before the first run starting after index to keep the order, and inactive as nobody is
// heading for it.
Fragment* CUnassignedChain::UnassignOneBlock_Insert(int32_t index) {
  auto it = fragments_.begin();
  while (it != fragments_.end() && it->first <= index) ++it;
  try {
    auto made = fragments_.insert(it, Fragment{0, index, index});
    ++inactive_;
    return &*made;
  } catch (const std::bad_alloc&) {
    platform::Diag(kCls, "UnassignOneBlock_Insert", 1);
    return nullptr;
  }
}

// The run's front does not move, so its flag stays: 3..6 plus 7 is 3..7.
int CUnassignedChain::UnassignOneBlock_AttachtoPre(int32_t index) {
  Fragment* pre = nullptr;
  for (auto& f : fragments_) {
    if (f.first >= index) break;
    pre = &f;
  }
  if (pre == nullptr) {
    platform::Diag(kCls, "UnassignOneBlock_AttachtoPre", 1);
    return 0;
  }
  if (pre->last != index - 1) {
    platform::Diag(kCls, "UnassignOneBlock_AttachtoPre", 2);
    return 0;
  }
  pre->last = index;
  return 1;
}

int CUnassignedChain::UnassignOneBlock_AttachtoNext(int32_t index, Fragment* fragment) {
  if (fragment == nullptr) {
    platform::DiagLine("UnassignOneBlock_AttachtoNext-1");
    return 0;
  }
  if (fragment->first != index + 1) {
    platform::DiagLine("UnassignOneBlock_AttachtoNext-2");
    return 0;
  }
  fragment->first = index;
  // Whoever held the returned block was the one heading into this gap; now nobody is.
  if (fragment->active) {
    fragment->active = 0;
    ++inactive_;
  }
  return 1;
}

// Returning 7 between 3..6 and 8..12 leaves 3..12; the front run survives with its flag, and
// pointers to the fragment passed in are dead afterwards.
int CUnassignedChain::UnassignOneBlock_Join(int32_t index, Fragment* fragment) {
  if (fragment == nullptr) {
    platform::Diag(kCls, "UnassignOneBlock_Join", 1);
    return 0;
  }
  auto next = Find(fragment);
  if (next == fragments_.end() || next == fragments_.begin()) {
    platform::Diag(kCls, "UnassignOneBlock_Join", 2);
    return 0;
  }
  auto pre = std::prev(next);
  if (pre->last != index - 1 || next->first != index + 1) {
    platform::Diag(kCls, "UnassignOneBlock_Join", 3);
    return 0;
  }
  if (!next->active) {
    platform::Diag(kCls, "UnassignOneBlock_Join", 4);
    --inactive_;  // the fragment disappears below; keep the count true
  }
  pre->last = next->last;
  fragments_.erase(next);
  return 1;
}
