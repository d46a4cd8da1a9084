// The unassigned part of a download's block range: an ordered list of fragments
// (runs of consecutive unassigned blocks). The block allocator owns one chain and
// calls it only under its own lock; the chain has no lock of its own.
//
// A fragment is "active" when the connection holding the block just before it will
// run on into it; idle connections take inactive fragments first and only split an
// active one when none is left.
#pragma once

#include <cstdint>
#include <list>

struct Fragment {
  uint32_t active = 0;
  int32_t first = 0;
  int32_t last = 0;
};

class CUnassignedChain {
 public:
  CUnassignedChain() = default;
  CUnassignedChain(const CUnassignedChain&) = delete;
  CUnassignedChain& operator=(const CUnassignedChain&) = delete;

  // Appends a fragment; none when last < first or memory runs out.
  Fragment* InsertTail(uint32_t active, int32_t first, int32_t last);

  // Picks a block for a connection that holds none: the first block of the first
  // inactive fragment, else the middle of the largest fragment (512 blocks in for
  // fragments over 1024 blocks). Returns 1 with the block in index and, in
  // following, the fragment that now begins right after it (or none); 0 when the
  // chain is empty.
  int AssignOneBlock_FastMode(Fragment*& following, int32_t& index);

  // Picks the lowest unassigned block (the sequential policy). Same results as
  // AssignOneBlock_FastMode.
  int AssignOneBlock_Sequential(Fragment*& following, int32_t& index);

  // A connection runs on into the first block of fragment; it must be active and
  // begin at index. Returns 1, or 0 when the preconditions do not hold.
  int AssignedOneBlock(Fragment* fragment, int32_t index);

  // Takes the first block of fragment whatever its active flag (the sequential
  // policy's continuation). Returns 1, or 0 when fragment does not begin at index.
  int TakeFirstBlock(Fragment* fragment, int32_t index);

  // Takes block index, wherever it lies in its fragment (a split chosen by the
  // caller). following is the fragment that now begins right after it, or
  // none. Returns 1, or 0 when index is in no fragment.
  int TakeBlockAt(int32_t index, Fragment*& following);

  // The four ways a returned block re-enters the chain. Each checks its
  // preconditions and changes nothing (result none/0) when they do not hold.
  Fragment* UnassignOneBlock_Insert(int32_t index);
  int UnassignOneBlock_AttachtoPre(int32_t index);
  int UnassignOneBlock_AttachtoNext(int32_t index, Fragment* fragment);
  int UnassignOneBlock_Join(int32_t index, Fragment* fragment);

  Fragment* GetInactiveCell();
  Fragment* GetLargestFragment();

  void Clear();
  uint32_t InactiveCount() const { return inactive_; }
  const std::list<Fragment>& Fragments() const { return fragments_; }

 private:
  std::list<Fragment>::iterator Find(const Fragment* f);
  // Hands out the first block of *it and marks it active; removes it when empty.
  void TakeFront(std::list<Fragment>::iterator it, Fragment*& following, int32_t& index);

  std::list<Fragment> fragments_;  // ascending block order, never overlapping
  uint32_t inactive_ = 0;
};
