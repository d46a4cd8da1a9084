#include "engine/DownloadingJob.h"

#include <algorithm>
#include <cerrno>

#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "engine/DownloadService.h"
#include "engine/NetTaskThread.h"
#include "foundation/FileHelpers.h"
#include "foundation/ThreadLib.h"
#include "platform/Diag.h"
#include "platform/File.h"
#include "protocols/SiteAccounts.h"
#include "recordstore/NameValueList.h"
#include "webanalysis/HtmlPeeker.h"

namespace {
constexpr const char kCls[] = "CDownloadingJob";
constexpr const char kTempSuffix[] = ".zv#";

bool EqualNoCase(const std::string& a, const char* b) {
  const size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}
}  // namespace

// ---- NetTask

void NetTask::Signal() {
  SemaphoreGuard g(lock);
  stop.store(1);
  stopEvent.Release();
  if (protocol) protocol->Abort();
  if (peeker) peeker->Abort();
}

bool NetTask::WaitStop(uint32_t ms) {
  if (Stopped()) return true;
  if (stopEvent.TakeTimed(ms) && Stopped()) stopEvent.Release();  // stays signalled for later waits
  return Stopped();
}

void NetTask::SetProtocol(std::unique_ptr<protocols::CGenericProtocol> p) {
  std::unique_ptr<protocols::CGenericProtocol> old;
  {
    SemaphoreGuard g(lock);
    old = std::move(protocol);
    protocol = std::move(p);
    if (old) old->Abort();
    if (stop.load() && protocol) protocol->Abort();
  }
}

// ---- construction

CDownloadingJob::CDownloadingJob(CDownloadService& service, const EngineEnvironment& env, uint32_t urlId,
                                 uint32_t priority, std::unique_ptr<JobParams> params)
    : service_(service), env_(env), urlId_(urlId), params_(std::move(params)), priority_(priority) {}

CDownloadingJob::~CDownloadingJob() { file_.Close(); }

// ---- the service's side

int CDownloadingJob::Start(std::unique_ptr<NetTask>* runHere) {
  SemaphoreGuard g(lock_);
  elapsed_ = params_ ? params_->elapsed : 0;
  if (runHere != nullptr) {
    auto task = std::make_unique<NetTask>(*this, 1);
    task->threadId = ThreadLib::CurrentId();
    threads_[task->threadId] = task.get();
    *runHere = std::move(task);
  } else if (!StartThreadLocked(1)) {
    return 0;
  }
  // A stop that came between the service filing the job and this start found
  // no thread to tell.
  if (stopping_)
    for (auto& [id, task] : threads_) StopThreadLocked(*task);
  timerOn_ = 1;  // the service's timer thread ticks jobs whose timer is on
  return 1;
}

int CDownloadingJob::StartThreadLocked(uint32_t first) {
  auto task = std::make_unique<NetTask>(*this, first);
  NetTask* raw = task.get();
  const uint32_t id = ThreadLib::CreateReusableWithStack(&NetTaskThreadFunc, raw, kThreadStackKib);
  if (id == 0) return 0;
  raw->threadId = id;
  ThreadLib::SetName(id, "CDownloadingJobNetTaskThread");
  threads_[id] = raw;
  task.release();  // the thread owns it from its start on
  if (!ThreadLib::Start(id)) {
    threads_.erase(id);
    // Never started: nothing else refers to it. A registered but never-run
    // thread record is ended by the registry's Terminate.
    ThreadLib::Terminate(id);
    delete raw;
    return 0;
  }
  return 1;
}

void CDownloadingJob::StopThreadLocked(NetTask& task) { task.Signal(); }

void CDownloadingJob::Stop(bool requeue) {
  SemaphoreGuard g(lock_);
  if (stopping_ || finished_) return;
  stopping_ = 1;
  requeue_ = requeue ? 1 : 0;
  if (allocator_.IsComplete()) return;  // the threads are finishing anyway
  for (auto& [id, task] : threads_) StopThreadLocked(*task);
}

void CDownloadingJob::FailAll(uint32_t reason) {
  SemaphoreGuard g(lock_);
  if (failReason_ < 0) failReason_ = reason;
  if (finished_) return;
  stopping_ = 1;
  for (auto& [id, task] : threads_) StopThreadLocked(*task);
}

int64_t CDownloadingJob::FailReason() {
  SemaphoreGuard g(lock_);
  return failReason_;
}

bool CDownloadingJob::IsStopping() {
  SemaphoreGuard g(lock_);
  return stopping_ || finished_;
}

bool CDownloadingJob::Requeue() {
  SemaphoreGuard g(lock_);
  return requeue_ != 0;
}

bool CDownloadingJob::TimerOn() {
  SemaphoreGuard g(lock_);
  return timerOn_ != 0;
}

int CDownloadingJob::ModifySplitDownloadNum(int32_t n) {
  SemaphoreGuard g(lock_);
  if (stopping_ || finished_ || !params_) return 0;
  if (n == params_->splitNum) return 1;
  std::vector<NetTask*> connecting, connected, reconnecting;
  for (auto& [id, t] : threads_) {
    switch (t->state) {
      case NetTaskState::Connecting: connecting.push_back(t); break;
      case NetTaskState::Connected: connected.push_back(t); break;
      case NetTaskState::Reconnecting: reconnecting.push_back(t); break;
      case NetTaskState::Stopping: break;
    }
  }
  if (params_->canBeResumed && !params_->streaming && n > params_->splitNum) {
    params_->splitNum = n;
    // Each thread that connects starts the next; only an idle set needs a push.
    if (!connecting.empty()) return 1;
    // Before the first connection knows the layout there is nothing to share.
    if (!prepared_ || !params_->serverSupportResume) return 1;
    return StartThreadLocked(0);
  }
  params_->splitNum = n;
  size_t counted = connecting.size() + connected.size() + reconnecting.size();
  for (auto* list : {&connecting, &reconnecting, &connected}) {
    while (counted > static_cast<size_t>(std::max(n, 0)) && !list->empty()) {
      NetTask* t = list->front();
      list->erase(list->begin());
      SetStateLocked(*t, NetTaskState::Stopping);
      StopThreadLocked(*t);
      --counted;
    }
  }
  return 1;
}

bool CDownloadingJob::Tick(bool& stopRequest, bool& checkpointDue, DownloadProgress& progress) {
  stopRequest = false;
  checkpointDue = false;
  uint64_t perConnection = 0;
  {
    SemaphoreGuard g(lock_);
    if (stopping_ || finished_ || !params_) return false;
    if (LiveLocked()) {
      // Connecting is not recording: a user who asks for three minutes gets
      // three minutes of the broadcast, however long the stream took to open.
      elapsed_ = params_->elapsed;
      if (recording_) {
        const auto recorded = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                               recordingStart_);
        elapsed_ += static_cast<uint32_t>(recorded.count());
      }
    } else {
      ++elapsed_;
    }
    lastSeconds_[2] = lastSeconds_[1];
    lastSeconds_[1] = lastSeconds_[0];
    lastSeconds_[0] = bytesThisSecond_;
    bytesThisSecond_ = 0;
    speed_ = static_cast<uint32_t>((uint64_t{lastSeconds_[0]} + lastSeconds_[1] + lastSeconds_[2]) / 3);
    perConnection = speed_ / std::max<size_t>(1, threads_.size());
    if (speed_ != 0 && bytesReceived_ != 0) {
      const bool sizeKnown = totalSize_ != 0 && totalSize_ != kSizeChunked && totalSize_ >= bytesReceived_;
      const unsigned __int128 left =
          sizeKnown ? static_cast<unsigned __int128>(totalSize_ - bytesReceived_) * elapsed_ / bytesReceived_ : 0;
      remaining_ = left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
    }
    progress = ProgressLocked();
    if (LiveLocked() && recording_ && params_->recordingMinutes != 0 &&
        uint64_t{elapsed_} >= uint64_t{params_->recordingMinutes} * 60)
      stopRequest = true;
    if (prepared_ && params_->canBeResumed && !params_->streaming && ++sinceCheckpoint_ >= kCheckpointSeconds) {
      sinceCheckpoint_ = 0;
      checkpointDue = true;
    }
  }
  // A stretch another connection has asked for is taken over only when its
  // owner would need more than about a second for it; the owner keeps half,
  // or more when one burst of its server may already have brought it more
  // (CNewBlockAllocator::SetLead), and the newcomer gets half a second or
  // more. The last blocks of fast connections are left to them, and nothing
  // is taken over before the speed is known.
  const uint64_t blocks = perConnection / 2 / std::max<uint64_t>(1, allocator_.GetBlockSize());
  allocator_.SetTakeOverBlocks(
      perConnection == 0 ? 0 : static_cast<int32_t>(std::clamp<uint64_t>(blocks, 1, INT32_MAX / 2)));
  return true;
}

void CDownloadingJob::Report(const DownloadProgress& progress, bool checkpointDue) {
  std::lock_guard cp(checkpointMutex_);
  {
    SemaphoreGuard g(lock_);
    if (finished_) return;
  }
  Store().UpdateProgress(urlId_, progress);
  if (checkpointDue) CheckpointLocked();
}

void CDownloadingJob::SetOpenFlags(uint32_t streaming, uint32_t canBeResumed, uint32_t serverSupportResume) {
  SemaphoreGuard g(lock_);
  params_->streaming = streaming;
  params_->canBeResumed = canBeResumed;
  params_->serverSupportResume = serverSupportResume;
}

DownloadProgress CDownloadingJob::ProgressLocked() {
  DownloadProgress p;
  p.bytesReceived = bytesReceived_;
  p.speed = speed_;
  p.elapsed = elapsed_;
  p.timeLeft = remaining_;
  p.retries = retries_;
  p.retryLimit = params_ && !params_->retryForever ? params_->retryCount : 0;
  return p;
}

uint32_t CDownloadingJob::GetThreadCount() {
  SemaphoreGuard g(lock_);
  return static_cast<uint32_t>(threads_.size());
}

std::unique_ptr<JobParams> CDownloadingJob::TakeParams() {
  SemaphoreGuard g(lock_);
  return std::move(params_);
}

std::vector<uint8_t> CDownloadingJob::SavedBlockInfo() {
  NameValueList list;
  if (!allocator_.SaveBlockInfo(list)) return {};
  return list.Serialize();
}

void CDownloadingJob::Checkpoint() {
  std::lock_guard cp(checkpointMutex_);
  CheckpointLocked();
}

void CDownloadingJob::CheckpointLocked() {
  DownloadProgress progress;
  {
    SemaphoreGuard g(lock_);
    if (finished_ || !prepared_ || !params_ || !params_->canBeResumed || params_->streaming) return;
  }
  // A map of a file without a name is of no use after a kill: the data goes with it.
  if (file_.Unnamed()) return;
  // The map first, then the data it describes to the disk, then the record:
  // every cell the stored map calls written is on the disk by then.
  std::vector<uint8_t> map = SavedBlockInfo();
  if (map.empty()) return;
  {
    SemaphoreGuard g(lock_);
    progress = ProgressLocked();
  }
  // Bytes counted include cells written after the map was taken; count from
  // the map instead would need a walk. A slight overstatement only affects the
  // progress shown until the next real count.
  if (!file_.Sync()) return;
  Store().SaveProgress(urlId_, map, progress);
}

// ---- the connection threads' side

bool CDownloadingJob::SetStateLocked(NetTask& task, NetTaskState next) {
  const NetTaskState cur = task.state;
  if (cur == NetTaskState::Stopping) return false;
  if (cur == NetTaskState::Connecting && next == NetTaskState::Reconnecting) return false;
  task.state = next;
  return true;
}

int CDownloadingJob::OnConnected(uint32_t threadId) {
  SemaphoreGuard g(lock_);
  if (stopping_ || finished_ || !params_) return 0;
  auto it = threads_.find(threadId);
  if (it == threads_.end() || !SetStateLocked(*it->second, NetTaskState::Connected)) return 0;
  if (!params_->canBeResumed || params_->streaming || !params_->serverSupportResume) return 1;
  int32_t live = 0;
  for (auto& [id, t] : threads_)
    if (t->state != NetTaskState::Stopping) ++live;
  // A connection with no block left to take would only wait for the end.
  if (live < params_->splitNum && allocator_.GetUnassignedCount() > 0) StartThreadLocked(0);
  return 1;
}

bool CDownloadingJob::RetireIfOthersRemain(uint32_t threadId) {
  SemaphoreGuard g(lock_);
  auto self = threads_.find(threadId);
  if (self == threads_.end()) return true;
  int live = 0;
  for (auto& [id, t] : threads_)
    if (id != threadId && t->state != NetTaskState::Stopping) ++live;
  if (live == 0) return false;
  self->second->state = NetTaskState::Stopping;
  return true;
}

void CDownloadingJob::ResignalStopped() {
  SemaphoreGuard g(lock_);
  for (auto& [id, t] : threads_) {
    if (!t->Stopped()) continue;
    SemaphoreGuard tg(t->lock);
    if (t->protocol) t->protocol->Abort();
  }
}

void CDownloadingJob::WakeThreads() {
  SemaphoreGuard g(lock_);
  for (auto& [id, t] : threads_) t->stopEvent.Release();
}

int CDownloadingJob::SetConnectionState(uint32_t threadId, bool connected) {
  SemaphoreGuard g(lock_);
  if (stopping_ || finished_) return 0;
  auto it = threads_.find(threadId);
  if (it == threads_.end()) return 0;
  return SetStateLocked(*it->second, connected ? NetTaskState::Connected : NetTaskState::Reconnecting) ? 1 : 0;
}

void CDownloadingJob::StopThread(uint32_t threadId) {
  SemaphoreGuard g(lock_);
  auto it = threads_.find(threadId);
  if (it == threads_.end()) {
    platform::Diag(kCls, "StopThread", 1);
    return;
  }
  it->second->state = NetTaskState::Stopping;
  StopThreadLocked(*it->second);
}

int CDownloadingJob::OnThreadEnded(uint32_t threadId) {
  SemaphoreGuard g(lock_);
  if (threads_.empty()) {
    finished_ = 1;
    return -1;
  }
  threads_.erase(threadId);
  if (!threads_.empty()) return 0;
  finished_ = 1;
  return 1;
}

void CDownloadingJob::StartRecordingClock() {
  SemaphoreGuard g(lock_);
  if (recording_) return;
  recording_ = true;
  recordingStart_ = std::chrono::steady_clock::now();
}

int CDownloadingJob::WriteAt(uint64_t offset, const void* data, uint32_t length) {
  if (!file_.WriteAt(offset, data, length)) {
    FailAll(kReasonWriteFailed);
    return 0;
  }
  SemaphoreGuard g(lock_);
  bytesReceived_ += length;
  bytesThisSecond_ += length;
  return 1;
}

std::string CDownloadingJob::FreeName(const std::string& name, bool withTemp) {
  const std::string folder = FolderPart(name);
  const std::string base = NamePart(name);
  const size_t dot = base.rfind('.');
  const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
  for (uint32_t n = 1; n < 100000; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    candidate = folder.empty() ? candidate : folder + "/" + candidate;
    if (FileExists(candidate)) continue;
    if (withTemp && FileExists(candidate + kTempSuffix)) continue;
    return candidate;
  }
  return std::string();
}

bool CDownloadingJob::FoundFinishedFile() {
  // Only the first thread calls this, before any other thread exists.
  if (!params_) return false;
  const JobParams& p = *params_;
  if (p.streaming || p.fileName.empty()) return false;
  // A file marked as this download's own reaches its final name only
  // finished: it is this download's even when the record kept neither its
  // names nor its size (a kill can come before they are stored); a size
  // that is known must match. One marked as another download's is that one's.
  const bool sized = p.size != 0 && p.size < kSizeLimit;
  const int owner = MarkOwner(p.fileName);
  if (owner != 0) return owner > 0 && !FileExists(p.tempFileName) && (!sized || FileLength(p.fileName) == p.size);
  if (!p.canBeResumed || p.size == 0 || p.size == kSizeChunked) return false;
  // The names this job made itself, and the rename's result in place of its source.
  if (p.tempFileName != p.fileName + kTempSuffix) return false;
  if (FileExists(p.tempFileName)) return false;
  return FileExists(p.fileName) && FileLength(p.fileName) == p.size;
}

int CDownloadingJob::MarkOwner(const std::string& path) const {
  // Unmarked: a file of an earlier version, or of a file system without
  // marks (where every temporary file is named from the start).
  std::string owner;
  if (platform::ReadFileMark(path, kFileOwnerMark, owner) != 1) return 0;
  return owner == std::to_string(urlId_) ? 1 : -1;
}

bool CDownloadingJob::DiskHasRoom(bool fresh) {
  const JobParams& p = *params_;
  if (p.size == 0 || p.size >= kSizeLimit) return true;
  // What an earlier run wrote is on the disk already (the rest of the file
  // is a hole until its bytes arrive).
  const bool resumed = !fresh && p.canBeResumed && !p.tempFileName.empty() && FileExists(p.tempFileName);
  const uint64_t have = resumed ? std::min(p.bytesReceived, p.size) : 0;
  const std::string folder = FolderPart(p.tempFileName.empty() ? p.fileName : p.tempFileName);
  uint64_t free = 0;
  const int known = env_.freeSpace ? env_.freeSpace(folder, &free) : FreeSpaceOf(folder, &free);
  return !known || free >= p.size - have;
}

int CDownloadingJob::PrepareFile(bool fresh, uint32_t cellSize, uint32_t cellsPerBlock) {
  // Only the first thread calls this, before any other thread exists: the
  // params' names and sizes are its alone here.
  JobParams& p = *params_;
  bool namesMade = false;
  const std::string wanted = p.fileName;
  if (p.tempFileName.empty()) {
    std::string name = p.fileName;
    if (FileExists(name)) {
      name = FreeName(name, true);
      if (name.empty()) return 0;
    }
    p.fileName = name;
    p.tempFileName = name + kTempSuffix;
    namesMade = true;
  }
  // Names made just now were chosen because nothing had them.
  bool exists = !namesMade && FileExists(p.tempFileName) != 0;
  // A temporary file that another download marked as its own took the name
  // while this download had none on the disk (a small one killed while it
  // ran): this one starts anew under the next free names.
  if (exists && MarkOwner(p.tempFileName) < 0) {
    const std::string name = FreeName(wanted, true);
    if (name.empty()) return 0;
    p.fileName = name;
    p.tempFileName = name + kTempSuffix;
    namesMade = true;
    exists = false;
  }
  // A file made where there is none must be new too (nobody else's file is
  // truncated): names known from before but without their file are taken
  // again only while free.
  const bool exclusive = namesMade || !exists;
  bool renamed = namesMade;
  // The folder is made when the file cannot be made for want of it: most
  // downloads go to a folder that is there. A temporary file of names made
  // here must be new: whether the temporary name is free is learnt by making
  // the file, and a download of the same name that made it a moment earlier
  // (or a leftover) makes this one take the next free name instead of
  // writing into the same file.
  const bool blocks = p.canBeResumed && !p.streaming;
  // A small new download is written into a file without a name, which gets
  // its final name at the end (or its temporary one when it stops short): no
  // temporary entry is made and moved in the folder. A kill loses what it had
  // fetched, which is little. The file carries the download's id, so that the
  // finished file is told from another's of that name (FoundFinishedFile): on
  // a file system that keeps no such marks the file is named from the start.
  const std::string mark = std::to_string(urlId_);
  auto createUnnamed = [&] {
    if (!namesMade || !blocks || p.size == 0 || p.size > kUnnamedLimit) return 0;
    const std::string folder = FolderPart(p.tempFileName);
    if (!file_.OpenUnnamed(folder)) {
      if (file_.LastError() != ENOENT) return 0;
      MakeFolder(folder);
      if (!file_.OpenUnnamed(folder)) return 0;
    }
    if (file_.Mark(kFileOwnerMark, mark)) return 1;
    file_.Close();
    return 0;
  };
  auto create = [&] {
    if (createUnnamed()) return 1;
    const JobFile::How how = exclusive ? JobFile::How::CreateNew : JobFile::How::Create;
    auto opened = [&] {
      file_.Mark(kFileOwnerMark, mark);
      return 1;
    };
    for (int tries = 0; tries < 100; ++tries) {
      if (file_.OpenFile(p.tempFileName, how)) return opened();
      if (file_.LastError() == ENOENT) {
        MakeFolder(FolderPart(p.tempFileName));
        if (file_.OpenFile(p.tempFileName, how)) return opened();
      }
      if (!exclusive || file_.LastError() != EEXIST) return 0;
      const std::string name = FreeName(wanted, true);
      if (name.empty()) return 0;
      p.fileName = name;
      p.tempFileName = name + kTempSuffix;
      renamed = true;
    }
    return 0;
  };
  // An unnamed file is never resumed from, so it is not sized beforehand.
  auto sized = [&] { return file_.Unnamed() || file_.Truncate(p.size); };
  uint64_t received = 0;
  int ok = 1;
  // The file is always opened without following a link at its name, and
  // sized through that descriptor, so a link planted there never redirects
  // a truncation or our writes.
  if (!p.canBeResumed || fresh || p.streaming) {
    ok = create();
    if (ok && blocks) ok = sized();
    if (ok && blocks) ok = allocator_.InitNew(p.size, p.headerLength, cellSize, cellsPerBlock, p.mode);
  } else if (exists) {
    ok = file_.OpenFile(p.tempFileName, JobFile::How::Open);
    // A file cut shorter than the download (by hand, or by a tool that
    // copied it) has lost data the map still calls written: growing it back
    // would hand over zeros in their place, so nothing of the map is trusted.
    const bool cut = ok && file_.Length() < p.size;
    if (ok && file_.Length() != p.size) ok = file_.Truncate(p.size);
    if (ok && !cut && allocator_.Init(p.size, p.headerLength, p.blockInfo.data(), p.blockInfo.size())) {
      received = p.bytesReceived;
    } else if (ok) {
      // A missing or unreadable map, or a cut file: nothing of the file can be
      // trusted, and the allocator would hand out nothing. Start again with a
      // fresh layout.
      ok = allocator_.InitNew(p.size, p.headerLength, cellSize, cellsPerBlock, p.mode);
    }
  } else {
    ok = create() && sized() && allocator_.InitNew(p.size, p.headerLength, cellSize, cellsPerBlock, p.mode);
  }
  {
    SemaphoreGuard g(lock_);
    bytesReceived_ = received;
    bytesThisSecond_ = 0;
    totalSize_ = p.size;
    prepared_ = ok != 0;
  }
  file_.SetSeek(p.canBeResumed != 0);
  if (renamed) Store().SetFileNames(urlId_, p.fileName, true, p.tempFileName);
  return ok ? 1 : 0;
}

int CDownloadingJob::GetUrlKind() {
  SemaphoreGuard g(lock_);
  if (urlKind_ == 3 && params_) {
    const std::string& url = params_->url;
    const size_t colon = url.find(':');
    const std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    if (EqualNoCase(scheme, "http") || EqualNoCase(scheme, "https")) urlKind_ = 0;
    else if (EqualNoCase(scheme, "ftp")) urlKind_ = 1;
    else if (EqualNoCase(scheme, "mms")) urlKind_ = 2;
  }
  return urlKind_;
}

void CDownloadingJob::SetUrlKind(int kind) {
  SemaphoreGuard g(lock_);
  urlKind_ = kind;
}

int CDownloadingJob::AskCredentials(const std::atomic<uint32_t>* stop) {
  CredentialsRequest req;
  req.urlId = urlId_;
  if (stop != nullptr) req.cancelled = [stop] { return stop->load() != 0; };
  {
    SemaphoreGuard g(lock_);
    if (!params_) return 0;
    const std::string& url = params_->url;
    size_t slash = std::string::npos, from = 0;
    for (int i = 0; i < 3; ++i) {
      slash = url.find('/', from);
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    req.site = slash == std::string::npos ? url + "/" : url.substr(0, slash + 1);
    req.fileName = NamePart(params_->fileName);
    req.userName = params_->userName;
    req.password = params_->password;
  }
  std::string user, pass;
  int got = 0;
  protocols::SiteAccount account;
  if (env_.siteAccount) {
    got = env_.siteAccount(req.site, user, pass);
  } else if (protocols::CSiteAccounts::Instance().FindAccount(req.site, account)) {
    user = account.userName;
    pass = account.password;
    got = 1;
  }
  if (!got && env_.askCredentials && env_.askCredentials(req)) {
    user = req.userName;
    pass = req.password;
    got = 1;
  }
  if (!got) return 0;
  {
    SemaphoreGuard g(lock_);
    if (!params_) return 0;
    params_->userName = user;
    params_->password = pass;
  }
  Store().SetCredentials(urlId_, user, pass);
  return 1;
}

int CDownloadingJob::SetCategory(uint32_t category) { return Store().MoveToCategory(urlId_, category); }

int32_t CDownloadingJob::SplitNum() {
  SemaphoreGuard g(lock_);
  return params_ ? params_->splitNum : 0;
}

bool CDownloadingJob::CountRetry() {
  SemaphoreGuard g(lock_);
  if (!params_ || params_->retryForever) return false;
  ++retries_;
  return retries_ > params_->retryCount;
}

uint64_t CDownloadingJob::BytesReceived() {
  SemaphoreGuard g(lock_);
  return bytesReceived_;
}

uint64_t CDownloadingJob::TotalSize() {
  SemaphoreGuard g(lock_);
  return totalSize_;
}

std::vector<NetTaskState> CDownloadingJob::ThreadStates() {
  SemaphoreGuard g(lock_);
  std::vector<NetTaskState> out;
  for (auto& [id, t] : threads_) out.push_back(t->state);
  return out;
}

uint32_t CDownloadingJob::Speed() {
  SemaphoreGuard g(lock_);
  return speed_;
}
uint32_t CDownloadingJob::Elapsed() {
  SemaphoreGuard g(lock_);
  return elapsed_;
}
uint32_t CDownloadingJob::Remaining() {
  SemaphoreGuard g(lock_);
  return remaining_;
}

// ---- finishing

void CDownloadingJob::DropEmptyTempFile() {
  // A download without ranges that failed before its first byte leaves
  // nothing worth keeping: a rerun starts from the beginning anyway.
  const std::string& temp = params_->tempFileName;
  if (!temp.empty() && FileExists(temp) && FileLength(temp) == 0) DeleteFile(temp);
}

bool CDownloadingJob::NameUnnamedForResume() {
  JobParams& p = *params_;
  const std::string wanted = p.fileName;
  // Sized as a named one would have been: a resume takes a shorter file for
  // one that lost data.
  bool ok = file_.Truncate(p.size) && file_.LinkAs(p.tempFileName) != 0;
  for (int tries = 0; !ok && tries < 100 && file_.LastError() == EEXIST; ++tries) {
    const std::string name = FreeName(wanted, true);
    if (name.empty()) break;
    ok = file_.LinkAs(name + kTempSuffix) != 0;
    if (ok) {
      p.fileName = name;
      p.tempFileName = name + kTempSuffix;
      Store().SetFileNames(urlId_, p.fileName, true, p.tempFileName);
    }
  }
  file_.Close();
  return ok;
}

std::unique_ptr<NetTask> CDownloadingJob::Finish(const ThreadOutcome& o) {
  {
    std::lock_guard cp(checkpointMutex_);  // no checkpoint runs past this point
    // A file without a name stays open until it has one (below).
    if (!file_.Unnamed()) file_.Close();
  }
  DownloadProgress progress;
  int64_t failReason;
  bool blocks, complete, stream, stoppedByUser;
  {
    SemaphoreGuard g(lock_);
    timerOn_ = 0;
    progress = ProgressLocked();
    progress.speed = 0;
    failReason = failReason_;
    stoppedByUser = stopping_ && failReason_ < 0;
    stream = params_ && params_->streaming;
    blocks = params_ && params_->canBeResumed && !stream;
    if (LiveLocked()) {
      // The time recorded up to this moment, not as of the last tick.
      progress.elapsed = params_->elapsed;
      if (recording_)
        progress.elapsed += static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - recordingStart_)
                .count());
    }
  }
  const JobParams& p = *params_;
  if (o.finishedBefore) {
    file_.Close();
    progress.bytesReceived = p.size != 0 && p.size < kSizeLimit ? p.size : FileLength(p.fileName);
    Store().Complete(urlId_, progress, p.fileName);
    std::unique_ptr<NetTask> next;
    service_.EndJob(this, &next);
    return next;
  }
  if (failReason >= 0 || !prepared_) {
    complete = false;  // failing, or the first connection never got as far as the file
  } else if (blocks) {
    complete = allocator_.IsComplete();
  } else if (!p.canBeResumed) {
    // A body without ranges has no other end. One that broke before its end is
    // not handed over as a finished file, unless the user stopped it.
    complete = !(o.bodyCut && !o.stopped);
  } else {
    complete = progress.bytesReceived == p.size || o.streamEnded;
  }
  // A file without a name that did not get to its end is kept for a resume
  // under its temporary name (the next free names when that one was taken
  // meanwhile); when it cannot have one, what it held is lost and the
  // download starts anew next time.
  bool kept = true;
  if (file_.Unnamed() && !complete) {
    if (prepared_) {
      kept = NameUnnamedForResume();
    } else {
      file_.Close();
      kept = false;
    }
  }

  if (complete) {
    DownloadRecord rec;
    std::string target = p.fileName;
    if (Store().GetDownload(urlId_, rec) && !rec.FileName.empty()) target = rec.FileName;
    bool ok = true;
    if (p.canBeResumed && stream && progress.bytesReceived != p.size)
      ok = SetFileLength(p.tempFileName, progress.bytesReceived) != 0;
    // The move never replaces a file: when the name is taken (by a file put
    // there meanwhile, or a download of the same name that finished first),
    // the file takes the next free name.
    // A file without a name is given the name instead, by the same rule.
    const bool unnamed = file_.Unnamed();
    auto move = [&](const std::string& to) {
      return unnamed ? file_.LinkAs(to) != 0 : RenameFile(p.tempFileName, to) != 0;
    };
    auto taken = [&] { return (unnamed ? file_.LastError() : platform::LastFileError()) == EEXIST; };
    if (ok) {
      const std::string wanted = target;
      ok = move(target);
      for (int tries = 0; !ok && tries < 100 && taken(); ++tries) {
        target = FreeName(wanted, false);
        if (target.empty()) break;
        ok = move(target);
      }
    }
    if (unnamed && ok) {
      file_.Close();
    } else if (unnamed) {
      NameUnnamedForResume();  // the data is kept where a failed move leaves it
    }
    // A broadcast that its server ended before the recording time was up is
    // kept, but the record says it ended early (and Elapsed after how long).
    const bool endedEarly = !p.canBeResumed && stream && !o.stopped && p.recordingMinutes != 0 &&
                            uint64_t{progress.elapsed} < uint64_t{p.recordingMinutes} * 60;
    if (ok) {
      Store().Complete(urlId_, progress, target, endedEarly ? uint32_t{kReasonStreamEndedEarly} : 0u);
    } else {
      // The data stays in the temporary file; the record must not claim a
      // finished file that is not there.
      Store().Fail(urlId_, kReasonWriteFailed);
    }
  } else if (failReason >= 0) {
    // Keep what reached the disk for a later resume, then fail.
    if (blocks && prepared_ && kept) {
      std::vector<uint8_t> map = SavedBlockInfo();
      if (!map.empty()) Store().SaveProgress(urlId_, map, progress);
    }
    if (!blocks) DropEmptyTempFile();
    Store().Fail(urlId_, static_cast<uint32_t>(failReason));
  } else if ((!o.stopped && (o.error || o.noClient)) || (p.canBeResumed && stream)) {
    // A stream that broke off or was stopped before its end says so, not a
    // reason of a first connection that went well.
    uint32_t reason = o.noClient ? kReasonRetriesSend : o.reason;
    if (stream && !o.error && !o.noClient) {
      if (o.stopped) reason = kReasonStreamStopped;
      else if (o.bodyCut) reason = kReasonBodyCut;
    }
    Store().Fail(urlId_, reason);
  } else if (!p.canBeResumed && o.bodyCut && !stoppedByUser) {
    DropEmptyTempFile();
    Store().Fail(urlId_, kReasonBodyCut);
  } else {
    std::vector<uint8_t> map =
        !kept ? std::vector<uint8_t>() : prepared_ ? SavedBlockInfo() : std::vector<uint8_t>(p.blockInfo);
    Store().Stop(urlId_, map, progress);
    if (params_ && prepared_) {
      params_->blockInfo = map;
      params_->bytesReceived = progress.bytesReceived;
      params_->elapsed = progress.elapsed;
    }
  }
  std::unique_ptr<NetTask> next;
  service_.EndJob(this, &next);
  return next;
}
