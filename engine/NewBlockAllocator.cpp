#include <algorithm>

#include "engine/BlockAllocator.h"
#include "platform/Diag.h"

namespace {
constexpr const char* kCls = "CNewBlockAllocator";
}

int32_t CNewBlockAllocator::GetNextBlock(int32_t finished, int32_t preferred, BlockEntry** entry) {
  SemaphoreGuard guard(lock_);
  if (!initialised_) return -1;
  Request request{-1, 0};
  if (auto it = requestEnds_.find(finished); it != requestEnds_.end()) {
    request = it->second;
    requestEnds_.erase(it);
  }
  CompleteOneBlock(finished);
  if (unassignedCount_ == 0) return -1;
  const int32_t index =
      mode_ == kModeSequential ? AssignOneBlock_Sequential(preferred) : AssignOneBlock_FastMode(preferred);
  if (index < 0) return -1;
  // Running on into the next block, the connection's request goes on with it.
  if (index == preferred && finished >= 0 && preferred == finished + 1 && request.end > index)
    requestEnds_[index] = request;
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
    while (contiguousDone_ + 1 < blockCount_ && slots_[contiguousDone_ + 1].state == BlockState::Done)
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
  if (!requestEnds_.empty() && chain_.InactiveCount() == 0) {
    // Every free stretch has a connection heading into it; some of them have
    // asked for part of theirs already.
    index = UnrequestedMiddle();
    if (index < 0) index = TakeOverMiddle();
    if (index < 0) return -1;
    if (!chain_.TakeBlockAt(index, following)) {
      platform::Diag(kCls, "AssignOneBlock_FastMode", -6);
      return -1;
    }
    TakeFromChain(index, following, "AssignOneBlock_FastMode");
    return index;
  }
  if (!chain_.AssignOneBlock_FastMode(following, index) || !ValidIndex(index)) {
    platform::Diag(kCls, "AssignOneBlock_FastMode", -4);
    return -1;
  }
  TakeFromChain(index, following, "AssignOneBlock_FastMode");
  return index;
}

int32_t CNewBlockAllocator::UnrequestedMiddle() const {
  int32_t bestStart = -1, bestLength = 0;
  for (const Fragment& f : chain_.Fragments()) {
    int32_t start = f.first;
    if (auto it = requestEnds_.find(f.first - 1); it != requestEnds_.end()) start = std::max(start, it->second.end);
    const int32_t length = f.last - start + 1;
    if (length > bestLength) {
      bestStart = start;
      bestLength = length;
    }
  }
  // As the chain splits a stretch: its middle, 512 blocks in for long ones.
  return bestLength == 0 ? -1 : bestStart + (bestLength > 1024 ? 512 : bestLength / 2);
}

int32_t CNewBlockAllocator::TakeOverMiddle() {
  if (takeOverBlocks_ <= 0) return -1;
  auto best = requestEnds_.end();
  int32_t bestKeep = 0, bestTaken = 0;
  for (auto it = requestEnds_.begin(); it != requestEnds_.end(); ++it) {
    int32_t length = 0;
    while (it->first + 1 + length < it->second.end && IsFree(it->first + 1 + length)) ++length;
    if (length < 2 * takeOverBlocks_) continue;
    // The owner keeps half, and at least what may have reached it already
    // (and a block more for what arrives meanwhile).
    const int32_t keep = std::max(length - length / 2, it->second.lead + 1);
    if (length - keep < takeOverBlocks_ || length - keep <= bestTaken) continue;
    best = it;
    bestKeep = keep;
    bestTaken = length - keep;
  }
  if (best == requestEnds_.end()) return -1;
  const int32_t index = best->first + 1 + bestKeep;
  best->second.end = index;
  takeOvers_.fetch_add(1, std::memory_order_release);
  return index;
}

int32_t CNewBlockAllocator::RequestEndOf(int32_t b) {
  SemaphoreGuard guard(lock_);
  const auto it = requestEnds_.find(b);
  return it == requestEnds_.end() ? -1 : it->second.end;
}

void CNewBlockAllocator::SetLead(int32_t b, int32_t blocks) {
  SemaphoreGuard guard(lock_);
  if (const auto it = requestEnds_.find(b); it != requestEnds_.end()) it->second.lead = blocks;
}

void CNewBlockAllocator::SetTakeOverBlocks(int32_t blocks) {
  SemaphoreGuard guard(lock_);
  takeOverBlocks_ = blocks;
}

void CNewBlockAllocator::SetRequestEnd(int32_t b, int32_t endBlock) {
  SemaphoreGuard guard(lock_);
  if (initialised_) RecordRequestLocked(b, endBlock);
}

void CNewBlockAllocator::RecordRequestLocked(int32_t b, int32_t endBlock) {
  if (!ValidIndex(b) || slots_[b].state != BlockState::Assigned) return;
  if (endBlock > b + 1)
    requestEnds_[b] = Request{endBlock, 0};
  else
    requestEnds_.erase(b);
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
  return RequestEndLocked(b, othersMaySplit);
}

int32_t CNewBlockAllocator::RequestEndLocked(int32_t b, bool othersMaySplit) const {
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

int32_t CNewBlockAllocator::ReserveRequest(int32_t b, bool othersMaySplit, int32_t maxBlocks) {
  SemaphoreGuard guard(lock_);
  int32_t end = RequestEndLocked(b, othersMaySplit);
  if (!ValidIndex(b)) return end;
  if (othersMaySplit && maxBlocks > 0 && end - (b + 1) > maxBlocks) end = b + 1 + maxBlocks;
  RecordRequestLocked(b, end);
  return end;
}
