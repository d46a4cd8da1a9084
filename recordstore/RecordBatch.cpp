// Applying changes to a table file: each change is a short sequence of steps
// that must reach the disk in order; a batch runs the steps of all its changes
// side by side, so one barrier serves every change at that step.
#include <algorithm>

#include "platform/Diag.h"
#include "recordstore/RecordFile.h"

namespace {

constexpr uint64_t kFileLimit = 0x100000000ull;

std::vector<uint32_t> Tail(const std::vector<uint32_t>& blocks) {
  return blocks.size() <= 1 ? std::vector<uint32_t>() : std::vector<uint32_t>(blocks.begin() + 1, blocks.end());
}

}  // namespace

struct RecordFile::Pending {
  RecordChange* change = nullptr;
  std::vector<uint8_t> data;
  uint32_t oldHead = 0;
  std::vector<uint32_t> old;      // the record's chain before the change
  std::vector<uint32_t> scratch;  // a replace's committed copy
  std::vector<uint32_t> chain;    // the chain being written now
  std::vector<uint32_t> spare;    // old blocks the rewrite does not need
  BlockHeader head;               // the header that commits `chain`
  int step = 0;
  bool done = false;
};

void RecordFile::Finish(Pending& p, int result, const char* op, int code) {
  p.change->result = result;
  p.done = true;
  if (op != nullptr) platform::Diag("RecordFile", op, code);
}

// Checks a change against the index and the batch; finishes it when it cannot
// go ahead.
void RecordFile::Prepare(Pending& p, std::vector<uint32_t>& keys) {
  RecordChange& c = *p.change;
  const bool deleting = c.kind == RecordChange::kDelete;
  if (state_ != kReady && !(deleting && state_ == kScanning)) return Finish(p, 0, nullptr, 0);
  if (std::find(keys.begin(), keys.end(), c.key) != keys.end()) return Finish(p, 0, nullptr, 0);
  keys.push_back(c.key);
  const bool present = IndexLookup(c.key, p.oldHead) != 0;
  switch (c.kind) {
    case RecordChange::kInsert:
      if (present) return Finish(p, kRfKeyExists, nullptr, 0);
      break;
    case RecordChange::kReplace:
      if (!present) return Finish(p, kRfNoSuchKey, nullptr, 0);
      if (!LoadChain(p.oldHead, p.old, nullptr)) return Finish(p, 0, nullptr, 0);
      break;
    case RecordChange::kDelete:
      if (!present) return Finish(p, kRfNoSuchKey, nullptr, 0);
      IndexRemove(c.key);
      if (!LoadChain(p.oldHead, p.old, nullptr)) p.old.assign(1, p.oldHead);
      return;
  }
  if (c.make != nullptr && *c.make) {
    const NameValueList made = (*c.make)();
    if (made.Count() == 0) return Finish(p, kRfOk, nullptr, 0);
    p.data = made.Serialize();
  } else {
    p.data = c.list.Serialize();
  }
  if (p.data.size() >= kFileLimit) Finish(p, 0, nullptr, 0);
}

// Insert: 0 data, 1 commit. Delete: 0 release. Replace: 0 copy's data, 1 copy's
// commit, 2 release of the original, 3 data in the original's blocks, 4 their
// commit (then the copy is released without a barrier of its own).
void RecordFile::Before(Pending& p) {
  const RecordChange::Kind kind = p.change->kind;
  if (kind == RecordChange::kDelete) {
    // Head first: once it is free the rest are orphans, never a broken chain.
    if (!ZeroBlockHeader(p.oldHead)) After(p, false);
    return;
  }
  const char* op = kind == RecordChange::kInsert ? "Insert" : "Replace";
  // An insert runs the last two stages of a replace: data, then commit.
  const int stage = kind == RecordChange::kInsert ? p.step + 3 : p.step;
  switch (stage) {
    case 0:
    case 3: {
      std::vector<uint32_t>* preferred = stage == 3 && kind == RecordChange::kReplace ? &p.spare : nullptr;
      if (preferred != nullptr) p.spare = p.old;
      if (!AllocChain(BlocksFor(p.data.size()), p.chain, preferred)) {
        if (stage == 3 && kind == RecordChange::kReplace) {
          // The copy is whole and committed; the original's blocks are free.
          IndexSet(p.change->key, p.scratch[0]);
          GiveBack(p.old, true);
        }
        return Finish(p, 0, op, 0);
      }
      if (!WriteChainData(p.chain, p.data, p.head)) {
        // Before the commit every block is still free on disk.
        GiveBack(p.chain, true);
        GiveBack(p.spare, true);
        if (stage == 3 && kind == RecordChange::kReplace) IndexSet(p.change->key, p.scratch[0]);
        return Finish(p, 0, op, kind == RecordChange::kInsert ? 0 : stage == 0 ? 1 : 3);
      }
      return;
    }
    case 1:
    case 4:
      if (!WriteBlockHeader(p.chain[0], p.head)) After(p, false);
      return;
    case 2:
      if (!ZeroBlockHeader(p.oldHead)) After(p, false);
      return;
  }
}

void RecordFile::After(Pending& p, bool ok) {
  RecordChange& c = *p.change;
  if (c.kind == RecordChange::kDelete) {
    if (!ok) {
      // The record may still be whole on disk: it stays known, so that a
      // later delete can try again; its blocks are not reused meanwhile.
      IndexSet(c.key, p.oldHead);
      return Finish(p, 0, "Delete", 0);
    }
    AddFree(p.oldHead);
    for (size_t i = 1; i < p.old.size(); ++i)
      if (ZeroBlockHeader(p.old[i])) AddFree(p.old[i]);
    return Finish(p, kRfOk, nullptr, 0);
  }
  const bool insert = c.kind == RecordChange::kInsert;
  const char* op = insert ? "Insert" : "Replace";
  const int stage = insert ? p.step + 3 : p.step;
  switch (stage) {
    case 0:
    case 3:
      if (!ok) {
        GiveBack(p.chain, true);
        GiveBack(p.spare, true);
        if (stage == 3 && !insert) IndexSet(c.key, p.scratch[0]);
        return Finish(p, 0, op, insert ? 0 : stage == 0 ? 1 : 3);
      }
      break;
    case 1:
      if (!ok) {
        // The copy's head may be live: only its continuations are reusable.
        GiveBack(Tail(p.chain), true);
        return Finish(p, 0, op, 1);
      }
      p.scratch = p.chain;
      p.chain.clear();
      break;
    case 2:
      if (!ok) {
        // The copy is whole and on disk; the original's state is unknown, so
        // its blocks stay out of use until the next scan.
        IndexSet(c.key, p.scratch[0]);
        return Finish(p, 0, op, 2);
      }
      for (size_t i = 1; i < p.old.size(); ++i) ZeroBlockHeader(p.old[i]);
      break;
    case 4:
      if (!ok) {
        if (!insert) IndexSet(c.key, p.scratch[0]);
        GiveBack(Tail(p.chain), true);
        GiveBack(p.spare, true);
        return Finish(p, 0, op, insert ? -1 : 3);
      }
      IndexSet(c.key, p.chain[0]);
      GiveBack(p.spare, true);
      if (!insert) {
        // The copy goes; should its release not reach the disk, the next scan
        // finds two equal records and keeps one. Only its head is cleared:
        // with no barrier after it, cleared continuations could reach the disk
        // without the cleared head and leave a live head with a broken chain.
        // They stay orphans, which the scan reclaims, and are rewritten when
        // reused. Its blocks wait for a barrier, and stay out of use when its
        // head could not be cleared.
        if (ZeroBlockHeader(p.scratch[0])) {
          Quarantine(p.scratch);
        } else {
          platform::Diag("RecordFile", "Replace", 4);
        }
      }
      return Finish(p, kRfOk, nullptr, 0);
  }
  ++p.step;
}

int RecordFile::Apply(std::vector<RecordChange>& changes) {
  std::vector<Pending> work(changes.size());
  std::vector<uint32_t> keys;
  keys.reserve(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    work[i].change = &changes[i];
    changes[i].result = 0;
    Prepare(work[i], keys);
  }
  bool header = headerDirty_ && state_ != kClosed;
  if (header && !WriteHeader()) {
    // The counter must be on the disk before any key above it.
    for (Pending& p : work)
      if (!p.done) {
        if (p.change->kind == RecordChange::kDelete) IndexSet(p.change->key, p.oldHead);
        Finish(p, 0, "Apply", 0);
      }
    header = false;
  }
  for (;;) {
    bool active = false;
    for (Pending& p : work)
      if (!p.done) {
        Before(p);
        active = active || !p.done;
      }
    if (!active && !header) break;
    const bool ok = Barrier() != 0;
    if (header && ok) headerDirty_ = false;
    header = false;
    for (Pending& p : work)
      if (!p.done) After(p, ok);
    if (!active) break;
  }
  for (const RecordChange& c : changes)
    if (c.result != kRfOk) return 0;
  return kRfOk;
}

int RecordFile::ApplyOne(RecordChange::Kind kind, uint32_t key, const NameValueList* list) {
  std::vector<RecordChange> one(1);
  one[0].kind = kind;
  one[0].key = key;
  if (list != nullptr) one[0].list = *list;
  Apply(one);
  return one[0].result;
}

int RecordFile::Insert(uint32_t key, const NameValueList& list) { return ApplyOne(RecordChange::kInsert, key, &list); }

int RecordFile::Replace(uint32_t key, const NameValueList& list) {
  return ApplyOne(RecordChange::kReplace, key, &list);
}

int RecordFile::Delete(uint32_t key) { return ApplyOne(RecordChange::kDelete, key, nullptr); }
