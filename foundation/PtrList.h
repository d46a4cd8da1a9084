// A doubly linked list of untyped pointers. The list never owns what the
// pointers point to: clearing or destroying it frees the nodes only. Null
// pointers may be stored (readers that walk the list skip them where it matters).
//
// Not thread-safe: its users guard it with their own Semaphore.
#pragma once

#include <cstdint>

struct PtrListNode {
  void* ptr;
  PtrListNode* prev;
  PtrListNode* next;
};

class PtrList {
 public:
  PtrList() = default;
  ~PtrList() { Clear(); }
  PtrList(const PtrList&) = delete;
  PtrList& operator=(const PtrList&) = delete;

  // Appends at the tail. 1, or 0 if the node could not be allocated.
  int Append(void* ptr);
  // Removes the head node and returns its pointer; null when the list is empty.
  void* RemoveHead();
  // Removes the first node holding ptr. 1 if one was removed, else 0.
  int Remove(void* ptr);
  // 1 if some node holds ptr.
  int Contains(const void* ptr) const;

  uint32_t Count() const { return count_; }
  PtrListNode* First() const { return head_; }
  PtrListNode* Last() const { return tail_; }
  // The node after node; null after the tail (and for a null node).
  static PtrListNode* Next(const PtrListNode* node) { return node ? node->next : nullptr; }
  static void* Value(const PtrListNode* node) { return node ? node->ptr : nullptr; }

  // The pointer at a zero-based position (null when out of range). Walks from
  // whichever end is nearer.
  void* At(uint32_t index) const;

  void Clear();
  // Makes this list hold other's pointers in other's order. Copying a list onto
  // itself leaves it unchanged. 1, or 0 if a node could not be allocated (the
  // list then holds the pointers copied so far).
  int CopyFrom(const PtrList& other);

 private:
  PtrListNode* head_ = nullptr;
  PtrListNode* tail_ = nullptr;
  uint32_t count_ = 0;
};
