#include "recordstore/RecordFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Diag.h"

namespace {

constexpr uint64_t kFileLimit = 0x100000000ull;  // offsets are 32-bit
constexpr uint32_t kFixedHeader = 32;
constexpr uint32_t kBlockHeader = 16;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Makes a directory entry change (a new file) survive a power cut.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

}  // namespace

RecordFile::~RecordFile() {
  if (state_ != kClosed) Close(false);
}

int RecordFile::IsHeldElsewhere(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int held = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    held = (errno == EWOULDBLOCK) ? 1 : 0;
  else
    ::flock(fd, LOCK_UN);
  ::close(fd);
  return held;
}

// ---------------------------------------------------------------- low level

int RecordFile::PWrite(uint64_t off, const void* data, size_t len) {
  if (off + len > kFileLimit) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  if (trace_ != nullptr) trace_->push_back({off, std::vector<uint8_t>(p, p + len), false});
  unsynced_ = true;
  while (len > 0) {
    const ssize_t n = ::pwrite(fd_, p, len, static_cast<off_t>(off));
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) return 0;
    p += n;
    off += static_cast<uint64_t>(n);
    len -= static_cast<size_t>(n);
  }
  fileEnd_ = std::max(fileEnd_, off);
  return 1;
}

size_t RecordFile::PRead(uint64_t off, void* data, size_t len) {
  auto* p = static_cast<uint8_t*>(data);
  size_t got = 0;
  while (got < len) {
    const ssize_t n = ::pread(fd_, p + got, len - got, static_cast<off_t>(off + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

int RecordFile::Barrier() {
  ++barriers_;
  if (trace_ != nullptr) trace_->push_back({0, {}, true});
  const bool ok = !durable_ || ::fdatasync(fd_) == 0;
  if (ok) unsynced_ = false;
  // Every release written before this point is now on the disk, so those
  // blocks can take new data. After a failed sync nothing is known about them.
  if (ok) GiveBack(quarantine_, true);
  quarantine_.clear();
  return ok ? 1 : 0;
}

void RecordFile::Quarantine(const std::vector<uint32_t>& blocks) {
  quarantine_.insert(quarantine_.end(), blocks.begin(), blocks.end());
}

int RecordFile::ReadBlockHeader(uint32_t off, BlockHeader& h) {
  uint8_t b[kBlockHeader];
  if (PRead(off, b, sizeof b) != sizeof b) return 0;
  h.inUse = Le32(b);
  h.length = Le32(b + 4);
  h.head = Le32(b + 8);
  h.next = Le32(b + 12);
  return 1;
}

int RecordFile::WriteBlockHeader(uint32_t off, const BlockHeader& h) {
  uint8_t b[kBlockHeader];
  PutLe32(b, h.inUse);
  PutLe32(b + 4, h.length);
  PutLe32(b + 8, h.head);
  PutLe32(b + 12, h.next);
  return PWrite(off, b, sizeof b);
}

bool RecordFile::ValidBlockOffset(uint64_t off) const {
  return off >= headerSize_ && (off - headerSize_) % blockSize_ == 0 && off + kBlockHeader <= kFileLimit;
}

int RecordFile::WriteHeader() {
  NameValueList list;
  list.SetText("DBName", tableName_);
  list.SetText("Signature", signature_);
  const std::vector<uint8_t> l = list.Serialize();
  if (kFixedHeader + l.size() > headerSize_) return 0;
  std::vector<uint8_t> h(headerSize_, 0);
  PutLe32(h.data(), version_);
  PutLe32(h.data() + 4, subVersion_);
  PutLe32(h.data() + 8, nextId_);
  std::memcpy(h.data() + 12, reserved_, sizeof reserved_);
  PutLe32(h.data() + 28, static_cast<uint32_t>(l.size()));
  if (!l.empty()) std::memcpy(h.data() + kFixedHeader, l.data(), l.size());
  return PWrite(0, h.data(), h.size());
}

// ---------------------------------------------------------------- open/close

int RecordFile::Open(int& created, const std::string& folder, const std::string& tableName,
                     const std::string& signature, uint32_t version, uint32_t subVersion, uint32_t firstId,
                     uint32_t headerSize, uint32_t blockSize) {
  created = 0;
  if (state_ != kClosed) return kRfAlreadyOpen;
  if (headerSize < kFixedHeader || blockSize <= kBlockHeader || tableName.empty() ||
      tableName.find('/') != std::string::npos || tableName == "." || tableName == "..")
    return kRfCannotOpen;
  std::string dir = folder.empty() ? "./" : folder;
  if (dir.back() != '/') dir += '/';
  path_ = dir + tableName + ".zdb";
  headerSize_ = headerSize;
  blockSize_ = blockSize;

  struct stat st {};
  const bool existed = ::stat(path_.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) {
    path_.clear();
    return kRfCannotOpen;
  }
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    path_.clear();
    return kRfCannotOpen;
  }
  // One owner per table file: a second process would otherwise interleave its
  // writes with ours and corrupt the chains.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int result = errno == EWOULDBLOCK ? kRfInUse : kRfCannotOpen;
    platform::Diag("RecordFile", "Open", result);
    Close(true);
    return result;
  }
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (::fstat(fd_, &st) != 0) {
    Close(true);
    return kRfCannotOpen;
  }
  fileEnd_ = static_cast<uint64_t>(st.st_size);

  tableName_ = tableName;
  signature_ = signature;
  // A file of no bytes is what a start that died right after creating it
  // leaves behind; it holds nothing, so it is made afresh rather than refused.
  if (existed && st.st_size > 0) {
    std::vector<uint8_t> h(headerSize_, 0);
    PRead(0, h.data(), h.size());  // a short file reads as zeros
    version_ = Le32(h.data());
    subVersion_ = Le32(h.data() + 4);
    nextId_ = Le32(h.data() + 8);
    std::memcpy(reserved_, h.data() + 12, sizeof reserved_);
    const uint32_t l = Le32(h.data() + 28);
    NameValueList list;
    if (l <= headerSize_ - kFixedHeader) list.Parse(h.data() + kFixedHeader, l);
    std::string name, sig;
    list.GetText("DBName", name);
    list.GetText("Signature", sig);
    if (version_ != version || subVersion_ != subVersion) {
      Close(true);
      return kRfWrongVersion;
    }
    if (name != tableName || sig != signature) {
      Close(true);
      return kRfWrongName;
    }
    tableName_ = name;
    signature_ = sig;
  } else {
    version_ = version;
    subVersion_ = subVersion;
    nextId_ = firstId;
    std::memset(reserved_, 0, sizeof reserved_);
    if (!WriteHeader() || !Barrier()) {
      Close(true);
      return kRfCannotOpen;
    }
    if (durable_) SyncFolderOf(path_);
    created = 1;
  }
  state_ = kOpen;
  return kRfOk;
}

int RecordFile::Close(bool abandon) {
  if (fd_ >= 0) {
    if (!abandon && state_ != kClosed) {
      // The header as it stands is on the disk already unless the counter
      // moved since; a file with nothing written since its last barrier
      // needs no other.
      if (headerDirty_ && WriteHeader()) headerDirty_ = false;
      if (unsynced_) Barrier();
    }
    ::close(fd_);  // also drops the lock
  }
  fd_ = -1;
  fileEnd_ = 0;
  blockSize_ = headerSize_ = blockCount_ = 0;
  scanPos_ = 0;
  keyName_.clear();
  state_ = kClosed;
  index_.clear();
  index_.shrink_to_fit();
  indexUsed_ = 0;
  indexed_ = false;
  freeList_.clear();
  freeSet_.clear();
  quarantine_.clear();
  headerDirty_ = false;
  unsynced_ = false;
  barriers_ = 0;
  trace_ = nullptr;
  version_ = subVersion_ = nextId_ = 0;
  std::memset(reserved_, 0, sizeof reserved_);
  tableName_.clear();
  signature_.clear();
  path_.clear();
  scanComplete_ = false;
  continuations_.clear();
  reached_.clear();
  scanBuf_.clear();
  return kRfOk;
}

void RecordFile::Version(uint32_t& version, uint32_t& subVersion) const {
  version = version_;
  subVersion = subVersion_;
}

// ---------------------------------------------------------------- index and free list

namespace {

uint32_t SlotKey(uint64_t slot) { return static_cast<uint32_t>(slot); }
uint32_t SlotOffset(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }
size_t KeyHome(uint32_t key, size_t mask) { return (static_cast<size_t>(key) * 0x9E3779B97F4A7C15ull >> 20) & mask; }

}  // namespace

size_t RecordFile::IndexSlot(uint32_t key) const {
  const size_t mask = index_.size() - 1;
  for (size_t i = KeyHome(key, mask);; i = (i + 1) & mask)
    if (SlotOffset(index_[i]) == 0 || SlotKey(index_[i]) == key) return i;
}

void RecordFile::IndexReserve(size_t n) {
  size_t capacity = 16;
  while (capacity / 5 * 4 < n) capacity *= 2;
  if (capacity <= index_.size()) return;
  std::vector<uint64_t> old = std::move(index_);
  index_.assign(capacity, 0);
  for (uint64_t slot : old)
    if (SlotOffset(slot) != 0) index_[IndexSlot(SlotKey(slot))] = slot;
}

int RecordFile::IndexLookup(uint32_t key, uint32_t& off) {
  if (!indexed_ || indexUsed_ == 0) return 0;
  const uint64_t slot = index_[IndexSlot(key)];
  if (SlotOffset(slot) == 0) return 0;
  off = SlotOffset(slot);
  return 1;
}

void RecordFile::IndexSet(uint32_t key, uint32_t off) {
  if (!indexed_ || off == 0) return;
  if (index_.empty() || indexUsed_ + 1 > index_.size() / 5 * 4) IndexReserve(indexUsed_ + 1);
  uint64_t& slot = index_[IndexSlot(key)];
  if (SlotOffset(slot) == 0) ++indexUsed_;
  slot = static_cast<uint64_t>(off) << 32 | key;
}

void RecordFile::IndexRemove(uint32_t key) {
  if (indexUsed_ == 0) return;
  const size_t mask = index_.size() - 1;
  size_t hole = IndexSlot(key);
  if (SlotOffset(index_[hole]) == 0) return;
  index_[hole] = 0;
  --indexUsed_;
  // Later members of the probe run move back over the hole unless their home
  // lies cyclically in (hole, i].
  for (size_t i = (hole + 1) & mask; SlotOffset(index_[i]) != 0; i = (i + 1) & mask) {
    const size_t home = KeyHome(SlotKey(index_[i]), mask);
    const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
    if (stays) continue;
    index_[hole] = index_[i];
    index_[i] = 0;
    hole = i;
  }
}

uint32_t RecordFile::OffsetOf(uint32_t key) {
  uint32_t off = 0;
  return IndexLookup(key, off) ? off : 0;
}

void RecordFile::AddFree(uint32_t off, bool front) {
  if (!freeSet_.insert(off).second) return;
  if (front)
    freeList_.push_front(off);
  else
    freeList_.push_back(off);
}

void RecordFile::GiveBack(const std::vector<uint32_t>& blocks, bool front) {
  if (front) {
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) AddFree(*it, true);
  } else {
    for (uint32_t b : blocks) AddFree(b, false);
  }
}

uint32_t RecordFile::BlocksFor(size_t length) const {
  const size_t room = blockSize_ - kBlockHeader;
  return length == 0 ? 1 : static_cast<uint32_t>((length + room - 1) / room);
}

int RecordFile::AllocBlock(uint32_t& off) {
  if (!freeList_.empty()) {
    off = freeList_.front();
    freeList_.pop_front();
    freeSet_.erase(off);
    return 1;
  }
  const uint64_t at = static_cast<uint64_t>(headerSize_) + static_cast<uint64_t>(blockCount_) * blockSize_;
  if (at + blockSize_ > kFileLimit) return 0;
  off = static_cast<uint32_t>(at);
  ++blockCount_;
  return 1;
}

int RecordFile::AllocChain(uint32_t count, std::vector<uint32_t>& blocks, std::vector<uint32_t>* preferred) {
  blocks.clear();
  size_t used = 0;
  while (blocks.size() < count) {
    if (preferred != nullptr && used < preferred->size()) {
      blocks.push_back((*preferred)[used++]);
      continue;
    }
    uint32_t off = 0;
    if (!AllocBlock(off)) {
      // Only the blocks taken from the free list go back; preferred ones stay
      // with the caller.
      std::vector<uint32_t> taken(blocks.begin() + static_cast<long>(used), blocks.end());
      GiveBack(taken, true);
      blocks.clear();
      return 0;
    }
    blocks.push_back(off);
  }
  if (preferred != nullptr) preferred->erase(preferred->begin(), preferred->begin() + static_cast<long>(used));
  return 1;
}

// ---------------------------------------------------------------- chains

int RecordFile::LoadChain(uint32_t headOff, std::vector<uint32_t>& blocks, std::vector<uint8_t>* data) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    blocks.clear();
    if (data != nullptr) data->clear();
    return 0;
  }
  return LoadChainKnown(headOff, static_cast<uint64_t>(st.st_size), nullptr, nullptr, 0, blocks, data);
}

int RecordFile::LoadChainKnown(uint32_t headOff, uint64_t size, const BlockHeader* head, const uint8_t* headData,
                               uint32_t headDataLength, std::vector<uint32_t>& blocks, std::vector<uint8_t>* data) {
  blocks.clear();
  if (data != nullptr) data->clear();
  const uint32_t room = blockSize_ - kBlockHeader;
  // A chain can have no more links than the file has blocks; more means a loop.
  const uint64_t maxBlocks = size <= headerSize_ ? 1 : (size - headerSize_) / blockSize_ + 1;
  uint32_t off = headOff;
  for (bool first = true;; first = false) {
    if (!ValidBlockOffset(off) || off >= size || blocks.size() >= maxBlocks) return 0;
    BlockHeader h;
    if (first && head != nullptr)
      h = *head;
    else if (!ReadBlockHeader(off, h))
      return 0;
    if (h.inUse != 1 || h.head != (first ? 1u : 0u) || h.length > room) return 0;
    blocks.push_back(off);
    if (data != nullptr) {
      const size_t at = data->size();
      data->resize(at + h.length, 0);  // a short read leaves zeros
      uint32_t have = 0;
      if (first && headData != nullptr) {
        have = std::min(headDataLength, h.length);
        if (have != 0) std::memcpy(data->data() + at, headData, have);
      }
      if (have < h.length)
        PRead(static_cast<uint64_t>(off) + kBlockHeader + have, data->data() + at + have, h.length - have);
    }
    if (h.next == 0) return 1;
    off = h.next;
  }
}

int RecordFile::WriteChainData(const std::vector<uint32_t>& blocks, const std::vector<uint8_t>& data,
                               BlockHeader& head) {
  const uint32_t room = blockSize_ - kBlockHeader;
  std::vector<uint8_t> buf(blockSize_);
  // Continuations first, each in one write: until the head is committed they
  // are orphans, so a torn write among them does no harm. A block inside the
  // file gets its header and data only (what lies past its length is never
  // read), so a record of a few hundred bytes costs that much on its way to
  // the disk, not a whole block; one that makes the file longer is written
  // whole, so that the file stays a whole number of blocks.
  for (size_t i = blocks.size(); i-- > 0;) {
    const size_t at = i * room;
    const uint32_t len = static_cast<uint32_t>(std::min<size_t>(room, data.size() - std::min(at, data.size())));
    BlockHeader h{1, len, i == 0 ? 1u : 0u, i + 1 < blocks.size() ? blocks[i + 1] : 0u};
    PutLe32(buf.data(), h.inUse);
    PutLe32(buf.data() + 4, h.length);
    PutLe32(buf.data() + 8, h.head);
    PutLe32(buf.data() + 12, h.next);
    if (len != 0) std::memcpy(buf.data() + kBlockHeader, data.data() + at, len);
    const bool whole = static_cast<uint64_t>(blocks[i]) + blockSize_ > fileEnd_;
    if (whole) std::fill(buf.begin() + kBlockHeader + len, buf.end(), 0);
    const uint32_t used = whole ? room : len;
    if (i == 0) {
      // The head's data goes first with its header still free on disk.
      head = h;
      if (used != 0 && !PWrite(static_cast<uint64_t>(blocks[0]) + kBlockHeader, buf.data() + kBlockHeader, used))
        return 0;
    } else if (!PWrite(blocks[i], buf.data(), kBlockHeader + used)) {
      return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------- scan

int RecordFile::BeginScan(std::string_view keyName) {
  if (state_ != kOpen && state_ != kReady) return 0;
  index_.clear();
  indexUsed_ = 0;
  indexed_ = true;
  freeList_.clear();
  freeSet_.clear();
  quarantine_.clear();
  blockCount_ = 0;
  scanPos_ = headerSize_;
  keyName_ = std::string(keyName);
  scanComplete_ = false;
  continuations_.clear();
  reached_.clear();
  struct stat st {};
  scanSize_ = ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  state_ = kScanning;
  // Sized once for every block the file has: no growing while it fills.
  IndexReserve(ScanBlockCount());
  return kRfOk;
}

bool RecordFile::Reached(uint32_t off) const {
  const uint64_t b = (static_cast<uint64_t>(off) - headerSize_) / blockSize_;
  return off >= headerSize_ && b < reached_.size() && reached_[b];
}

void RecordFile::MarkReached(const std::vector<uint32_t>& blocks) {
  for (uint32_t off : blocks) {
    const uint64_t b = (static_cast<uint64_t>(off) - headerSize_) / blockSize_;
    if (b >= reached_.size()) reached_.resize(b + 1 + b / 2, false);
    reached_[b] = true;
  }
}

int RecordFile::ReadNext(NameValueList& out) {
  std::vector<uint8_t> data;
  const int r = ReadNextRaw(data);
  if (r != kRfOk) return r;
  NameValueList rec;
  if (!rec.Parse(data.data(), data.size())) return 0;  // checked by the scan already
  out = std::move(rec);
  return kRfOk;
}

int RecordFile::ReadNextRaw(std::vector<uint8_t>& out) {
  uint32_t key = 0;
  return ScanNext(out, key);
}

int RecordFile::ScanNext(std::vector<uint8_t>& data, uint32_t& key) {
  if (state_ != kScanning) return 0;
  // The head block's header and the start of its data come in one read: a
  // record of a list is mostly a few hundred bytes, well inside it.
  constexpr uint32_t kFirstRead = 2048;
  const uint32_t firstRead = std::min(blockSize_, kFirstRead);
  if (scanBuf_.size() < firstRead) scanBuf_.resize(firstRead);
  std::vector<uint32_t> chain;
  for (;;) {
    if (scanPos_ + kBlockHeader > kFileLimit) {
      scanComplete_ = true;
      return kRfNoMoreBlocks;
    }
    const uint32_t off = static_cast<uint32_t>(scanPos_);
    const size_t got = PRead(off, scanBuf_.data(), firstRead);
    if (got < kBlockHeader) {
      scanComplete_ = true;
      return kRfNoMoreBlocks;
    }
    BlockHeader h;
    h.inUse = Le32(scanBuf_.data());
    h.length = Le32(scanBuf_.data() + 4);
    h.head = Le32(scanBuf_.data() + 8);
    h.next = Le32(scanBuf_.data() + 12);
    scanPos_ += blockSize_;
    ++blockCount_;
    if (h.inUse == 0) {
      AddFree(off);
      continue;
    }
    if (h.head == 0) {
      continuations_.push_back(off);
      continue;
    }
    if (!LoadChainKnown(off, scanSize_, &h, scanBuf_.data() + kBlockHeader, static_cast<uint32_t>(got - kBlockHeader),
                        chain, &data)) {
      platform::Diag("RecordFile", "ReadNext", 1);
      return 0;
    }
    for (uint32_t b : chain)
      if (Reached(b)) {
        // Two chains sharing a block: rewriting one would destroy the other.
        platform::Diag("RecordFile", "ReadNext", 4);
        return 0;
      }
    // The key is the last value given under its name, as a parsed list has it.
    const uint8_t* keyValue = nullptr;
    uint32_t keyLength = 0;
    bool haveKey = false;
    const int whole = NameValueList::ForEachEncoded(data.data(), data.size(),
                                                    [&](std::string_view name, const uint8_t* value, uint32_t length) {
                                                      if (!NameValueList::SameNameFolded(name, keyName_)) return;
                                                      haveKey = true;
                                                      keyValue = value;
                                                      keyLength = length;
                                                    });
    if (!whole) {
      platform::Diag("RecordFile", "ReadNext", 2);
      return 0;
    }
    if (!haveKey || keyLength != 4) {
      // Not a record this table can address; left as it is on disk.
      platform::Diag("RecordFile", "ReadNext", 3);
      MarkReached(chain);
      continue;
    }
    key = Le32(keyValue);
    uint32_t have = 0;
    if (IndexLookup(key, have)) {
      // The second copy left by an interrupted rewrite: release it. Its
      // continuations become orphans and are reclaimed at the end of the scan.
      if (ZeroBlockHeader(off)) {
        Quarantine({off});  // its header may still be live on disk until a barrier
      } else {
        MarkReached(chain);
      }
      continue;
    }
    IndexSet(key, off);
    MarkReached(chain);
    return kRfOk;
  }
}

int RecordFile::EndScan() {
  if (state_ != kScanning) return 0;
  // What the scan read is made durable before any of it is built on: a
  // previous owner killed between two steps may have left writes that are
  // not on the disk yet, such as the release of a chain whose blocks the
  // scan now counts as free. This also frees the second copies it released.
  Barrier();
  if (scanComplete_) {
    for (uint32_t off : continuations_) {
      if (Reached(off) || freeSet_.count(off) != 0) continue;
      if (ZeroBlockHeader(off)) AddFree(off);
    }
    std::sort(freeList_.begin(), freeList_.end());
  }
  continuations_.clear();
  continuations_.shrink_to_fit();
  reached_.clear();
  reached_.shrink_to_fit();
  scanBuf_.clear();
  scanBuf_.shrink_to_fit();
  state_ = kReady;
  return kRfOk;
}

// ---------------------------------------------------------------- records

uint32_t RecordFile::NextId() {
  if (state_ == kClosed) return 0;
  const uint32_t id = nextId_++;
  if (!WriteHeader()) return 0;
  headerDirty_ = false;
  return id;
}

void RecordFile::RaiseNextId(uint32_t next) {
  if (state_ == kClosed || next <= nextId_) return;
  nextId_ = next;
  headerDirty_ = true;
}

int RecordFile::Exists(uint32_t key) {
  if (state_ != kReady && state_ != kScanning) return 0;
  uint32_t off = 0;
  return IndexLookup(key, off) ? kRfOk : kRfNoSuchKey;
}

int RecordFile::Read(uint32_t key, NameValueList& out) {
  if (state_ != kReady && state_ != kScanning) return 0;
  uint32_t off = 0;
  if (!IndexLookup(key, off)) return kRfNoSuchKey;
  std::vector<uint32_t> chain;
  std::vector<uint8_t> data;
  if (!LoadChain(off, chain, &data)) return 0;
  NameValueList rec;
  if (!rec.Parse(data.data(), data.size())) return 0;
  out = std::move(rec);
  return kRfOk;
}
