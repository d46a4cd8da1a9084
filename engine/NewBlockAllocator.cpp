#include "platform/Diag.h"
#include "engine/BlockAllocator.h"

namespace {
constexpr const char* kCls = "CNewBlockAllocator";
}

int32_t CNewBlockAllocator::GetNextBlock(int32_t finished, int32_t preferred, BlockEntry** entry) {
  SemaphoreGuard guard(lock_);
  if (!initialised_) return -1;
  CompleteOneBlock(finished);
  if (unassignedCount_ == 0) return -1;
  const int32_t index = mode_ == kModeSequential ? AssignOneBlock_Sequential(preferred)
                                                 : AssignOneBlock_FastMode(preferred);
  if (index < 0) return -1;
  if (index >= blockCount_) {
    platform::Diag(kCls, "GetNextBlock", 1);
    return -1;
  }
  if (entry != nullptr) *entry = &blocks_[index];
  return index;
}

void CNewBlockAllocator::CompleteOneBlock(int32_t finished) {
  if (finished == -1) return;
  if (doneCount_ == blockCount_) {
    platform::Diag(kCls, "CompleteOneBlock", 1);
    return;
  }
  if (!ValidIndex(finished) || slots_[finished].state != BlockState::Assigned) {
    platform::Diag(kCls, "CompleteOneBlock", -2);
    return;
  }
  slots_[finished].state = BlockState::Done;
  ++doneCount_;
  if (mode_ != kModeSequential) return;
  if (doneCount_ == blockCount_) {
    contiguousDone_ = blockCount_ - 1;
  } else if (finished == contiguousDone_ + 1) {
    contiguousDone_ = finished;
    while (contiguousDone_ + 1 < blockCount_ &&
           slots_[contiguousDone_ + 1].state == BlockState::Done)
      ++contiguousDone_;
  }
}

void CNewBlockAllocator::TakeFromChain(int32_t index, Fragment* following, const char* op) {
  slots_[index].state = BlockState::Assigned;
  slots_[index].fragment = nullptr;
  --unassignedCount_;
  if (IsFree(index + 1)) {
    if (following == nullptr) platform::Diag(kCls, op, -5);
    slots_[index + 1].fragment = following;
  }
}

int32_t CNewBlockAllocator::AssignOneBlock_FastMode(int32_t preferred) {
  if (IsFree(preferred)) {
    // The caller runs straight on from the block before; it may do so only into a
    // gap it was heading for. Otherwise it asks again without a preference.
    Fragment* f = slots_[preferred].fragment;
    if (f == nullptr) {
      platform::Diag(kCls, "AssignOneBlock_FastMode", -1);
      return -1;
    }
    if (!chain_.AssignedOneBlock(f, preferred)) {
      platform::Diag(kCls, "AssignOneBlock_FastMode", -2);
      return -1;
    }
    // The chain dropped the fragment if preferred was its only block; then the
    // next block is not free and its slot is left alone.
    TakeFromChain(preferred, IsFree(preferred + 1) ? f : nullptr, "AssignOneBlock_FastMode");
    return preferred;
  }
  Fragment* following = nullptr;
  int32_t index = -1;
  if (!chain_.AssignOneBlock_FastMode(following, index) || !ValidIndex(index)) {
    platform::Diag(kCls, "AssignOneBlock_FastMode", -4);
    return -1;
  }
  TakeFromChain(index, following, "AssignOneBlock_FastMode");
  return index;
}

int32_t CNewBlockAllocator::AssignOneBlock_Sequential(int32_t preferred) {
  if (IsFree(preferred) && slots_[preferred].fragment != nullptr) {
    Fragment* f = slots_[preferred].fragment;
    if (chain_.TakeFirstBlock(f, preferred)) {
      TakeFromChain(preferred, IsFree(preferred + 1) ? f : nullptr, "AssignOneBlock_Sequential");
      return preferred;
    }
  }
  Fragment* following = nullptr;
  int32_t index = -1;
  if (!chain_.AssignOneBlock_Sequential(following, index) || !ValidIndex(index)) {
    platform::Diag(kCls, "AssignOneBlock_Sequential", -4);
    return -1;
  }
  TakeFromChain(index, following, "AssignOneBlock_Sequential");
  return index;
}

int32_t CNewBlockAllocator::RequestEndBlock(int32_t b, bool othersMaySplit) {
  SemaphoreGuard guard(lock_);
  if (!ValidIndex(b)) return blockCount_;
  int32_t end = b + 1;
  while (IsFree(end)) ++end;
  const int32_t length = end - (b + 1);
  if (!othersMaySplit || mode_ == kModeSequential || length <= kWholeRunBlocks) return end;
  // Where the chain splits a gap for a connection that finds none of its own
  // (AssignOneBlock_FastMode); by the time one comes this connection has moved
  // on, so the split lands at or after this point.
  return b + 1 + (length > 1024 ? 512 : length / 2);
}
