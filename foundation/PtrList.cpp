/*
 * Links heap-allocated nodes in both directions and keeps head_, tail_ and count_ in step. Append
 * and the removals patch the neighbouring node or, at an end, the head or tail pointer, so an
 * empty list has both null and a count of 0.
 */
#include "foundation/PtrList.h"

#include <new>

int PtrList::Append(void* ptr) {
  PtrListNode* node = new (std::nothrow) PtrListNode{ptr, tail_, nullptr};
  if (node == nullptr) return 0;
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  ++count_;
  return 1;
}

// Null also comes back when the head node stores a null pointer; only Count tells the two cases
// apart.
void* PtrList::RemoveHead() {
  PtrListNode* node = head_;
  if (node == nullptr) return nullptr;
  head_ = node->next;
  if (head_ != nullptr) {
    head_->prev = nullptr;
  } else {
    tail_ = nullptr;
  }
  --count_;
  void* ptr = node->ptr;
  delete node;
  return ptr;
}

int PtrList::Remove(void* ptr) {
  for (PtrListNode* node = head_; node != nullptr; node = node->next) {
    if (node->ptr != ptr) continue;
    if (node->prev != nullptr) {
      node->prev->next = node->next;
    } else {
      head_ = node->next;
    }
    if (node->next != nullptr) {
      node->next->prev = node->prev;
    } else {
      tail_ = node->prev;
    }
    --count_;
    delete node;
    return 1;
  }
  return 0;
}

int PtrList::Contains(const void* ptr) const {
  for (const PtrListNode* node = head_; node != nullptr; node = node->next) {
    if (node->ptr == ptr) return 1;
  }
  return 0;
}

void* PtrList::At(uint32_t index) const {
  if (index >= count_) return nullptr;
  // With count_ 5, index 1 is below 2 and takes one step from the head; index 2 starts at the
  // tail, position 4, and takes two steps back.
  if (index < count_ / 2) {
    const PtrListNode* node = head_;
    for (uint32_t i = 0; i < index; ++i) node = node->next;
    return node->ptr;
  }
  const PtrListNode* node = tail_;
  for (uint32_t i = count_ - 1; i > index; --i) node = node->prev;
  return node->ptr;
}

void PtrList::Clear() {
  PtrListNode* node = head_;
  while (node != nullptr) {
    PtrListNode* next = node->next;
    delete node;
    node = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
}

int PtrList::CopyFrom(const PtrList& other) {
  // Without this test, Clear would empty the source before it is copied.
  if (&other == this) return 1;
  Clear();
  for (const PtrListNode* node = other.head_; node != nullptr; node = node->next) {
    if (!Append(node->ptr)) return 0;
  }
  return 1;
}
