// CDownloadingJob: one active download. It owns the download's parameters, its
// block allocator, the open temporary file and its connection threads; it adds
// and removes connections while the download runs, keeps the per-second
// accounting of speed and time, prepares the temporary file, and finishes the
// download (renaming the file, or saving the progress map for a later resume).
//
// Lock order: the service's lock, then the job's lock, then a NetTask's lock or
// the allocator's. The job's lock is held only to copy or change its fields,
// never across file I/O, a socket call or a wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "downloadlist/DownloadRecord.h"
#include "engine/BlockAllocator.h"
#include "engine/EngineEnvironment.h"
#include "engine/JobFile.h"
#include "engine/JobParams.h"
#include "foundation/Semaphore.h"
#include "protocols/GenericProtocol.h"

class CDownloadService;
class CDownloadingJob;
namespace webanalysis {
class CHTMLPeeker;
}

enum class NetTaskState : int32_t { Connecting = 0, Connected = 1, Reconnecting = 2, Stopping = 3 };

// Error reasons a failed download records. 0 to 5 come from the first
// connection; the others from the job itself.
enum : uint32_t {
  kReasonRetriesSend = 0,      // send failures / unclassified answers, or no client for the URL
  kReasonNotFound = 1,         // not found or another client/server error status
  kReasonRetriesConnect = 2,   // connection failures
  kReasonAuth = 3,             // the server wants credentials and none were given
  kReasonProxyUnreachable = 4,
  kReasonProxyAuth = 5,
  kReasonWriteFailed = 6,      // the temporary file could not be written or moved into place
  kReasonBodyCut = 7,          // a download that cannot resume lost its connection before its end
  // 8 was given to files of 4 GiB and more, which are fetched now; old lists
  // may still hold it.
  kReasonTooLarge = 8,
  kReasonRangesLost = 9,       // the server stopped serving ranges and the retries ran out
  kReasonNoThread = 10,        // no thread could be made for the first connection
  kReasonStreamStopped = 11,   // a seekable stream stopped before its end (it is recorded anew from its start)
  kReasonUnknownHost = 12,     // the server's host name is unknown
  kReasonNoStream = 13,        // the server answered but sent no stream
  // Not a failure: kept by a completed live recording whose broadcast ended
  // before the recording time was up (its Elapsed says after how long).
  kReasonStreamEndedEarly = 14,
  // https: the server's certificate was refused (no retries: the next attempt
  // meets the same certificate), or no secure connection could be agreed.
  kReasonCertExpired = 15,
  kReasonCertWrongHost = 16,
  kReasonCertSelfSigned = 17,
  kReasonCertUnknownIssuer = 18,
  kReasonTlsRefused = 19,
  kReasonUnsupportedAddress = 20,  // a redirect led to an address of a kind no client here fetches
  kReasonNoDiskSpace = 21,  // the disk cannot hold the file (found before any byte is fetched)
};

// One connection thread's shared state. The thread owns it; the job's map
// refers to it while the thread runs.
struct NetTask {
  NetTask(CDownloadingJob& j, uint32_t f) : job(j), first(f) {}
  CDownloadingJob& job;
  uint32_t first;
  uint32_t threadId = 0;
  std::unique_ptr<protocols::CGenericProtocol> protocol;  // guarded by lock
  std::atomic<uint32_t> stop{0};
  Semaphore lock{1, 1};
  Semaphore stopEvent;  // taken; released once when stopped
  NetTaskState state = NetTaskState::Connecting;  // guarded by the job's lock
  // The video page analysis the first connection waits for, if any: a stop
  // must end it too (guarded by lock).
  webanalysis::CHTMLPeeker* peeker = nullptr;

  bool Stopped() const { return stop.load() != 0; }
  // Stop flag, stop event, abort of the protocol: a blocked call returns at once.
  void Signal();
  // Waits ms on the stop event; true when stopped meanwhile. A release without
  // a stop (WakeThreads) ends the wait early and is used up.
  bool WaitStop(uint32_t ms);
  // Replaces the protocol under the lock (the old one is aborted first).
  void SetProtocol(std::unique_ptr<protocols::CGenericProtocol> p);
};

// How the last connection thread saw the download end.
struct ThreadOutcome {
  bool stopped = false;
  bool error = false;
  uint32_t reason = 0;
  bool noClient = false;
  bool streamEnded = false;
  bool bodyCut = false;  // a sequential body broke before its end
  bool finishedBefore = false;  // an earlier run finished the file (FoundFinishedFile)
};

class CDownloadingJob {
 public:
  static constexpr uint32_t kThreadStackKib = 1024;
  // New downloads up to this size are written into a file without a name
  // until they end (PrepareFile).
  static constexpr uint64_t kUnnamedLimit = 1024 * 1024;
  static constexpr uint32_t kCellsPerBlock = 16;
  static constexpr uint32_t kDefaultCellSize = 4096;
  // A running resumable download writes its progress map to its record this often.
  static constexpr uint32_t kCheckpointSeconds = 3;

  CDownloadingJob(CDownloadService& service, const EngineEnvironment& env, uint32_t urlId, uint32_t priority,
                  std::unique_ptr<JobParams> params);
  ~CDownloadingJob();
  CDownloadingJob(const CDownloadingJob&) = delete;
  CDownloadingJob& operator=(const CDownloadingJob&) = delete;

  // ---- the service's side (called with the service's lock held)
  // Starts the first connection on a thread of its own, or, given runHere,
  // hands it to the calling thread (a connection thread whose download has
  // just ended), which runs it next.
  int Start(std::unique_ptr<NetTask>* runHere = nullptr);
  void Stop(bool requeue);
  bool IsStopping();
  int ModifySplitDownloadNum(int32_t n);
  // Once a second. stopRequest: a recording reached its time. progress and
  // checkpointDue go to Report once the service's lock is given up; false
  // when nothing is to be reported.
  bool Tick(bool& stopRequest, bool& checkpointDue, DownloadProgress& progress);
  uint32_t GetThreadCount();
  std::unique_ptr<JobParams> TakeParams();
  uint32_t UrlId() const { return urlId_; }
  uint32_t Priority() const { return priority_; }
  bool Requeue();
  bool TimerOn();

  // Writes the progress map of a running resumable download to its record,
  // after the data it describes has reached the disk. Any thread, no lock held.
  void Checkpoint();
  void CheckpointLocked();  // with checkpointMutex_ held

  // ---- the connection threads' side
  int OnConnected(uint32_t threadId);
  int SetConnectionState(uint32_t threadId, bool connected);
  void StopThread(uint32_t threadId);
  // Marks the thread as leaving when another live thread remains to finish the
  // download; false when it is the last one (decided under the lock, so that
  // threads failing together never all leave).
  bool RetireIfOthersRemain(uint32_t threadId);
  // Aborts again the connections of threads that were told to stop: an abort
  // that lands just before a connection attempt starts is cleared by it, and
  // the attempt would otherwise wait for its answer time-out.
  void ResignalStopped();
  // Ends the idle waits of every thread (the last block is done).
  void WakeThreads();
  // 1: this was the last thread; 0: others remain; -1: the map was empty.
  int OnThreadEnded(uint32_t threadId);
  // A live recording's first bytes arrived: its recording time counts from
  // here, not from before the stream opened. Later calls change nothing.
  void StartRecordingClock();
  // Counts and writes; 0 when the write failed (the job is then failing).
  int WriteAt(uint64_t offset, const void* data, uint32_t length);
  int PrepareFile(bool fresh, uint32_t cellSize, uint32_t cellsPerBlock);
  // Whether the target's file system can take what is still to come of the
  // download (all of it when fresh). True when the size or the free space is
  // unknown. First thread, before PrepareFile.
  bool DiskHasRoom(bool fresh);
  // True when an earlier run already moved the finished file into place but
  // ended before its record said so (the temporary file is gone and the
  // final file has the download's size): the download is then completed as
  // it stands instead of being fetched again into a second copy. First
  // thread, before it connects.
  bool FoundFinishedFile();
  // Whose mark the file at path carries: 1 this download's, -1 another's, 0 none.
  int MarkOwner(const std::string& path) const;
  int GetUrlKind();
  void SetUrlKind(int kind);
  // stop: the asking connection's stop flag; a stop cancels the question.
  int AskCredentials(const std::atomic<uint32_t>* stop = nullptr);
  int SetCategory(uint32_t category);
  // The last thread: closes the file, completes / stops / fails the record and
  // hands the job to the service, which destroys it. Nothing of the job may be
  // touched after this returns. The result is the first connection of the
  // download that took the slot, for this thread to run, if any.
  std::unique_ptr<NetTask> Finish(const ThreadOutcome& outcome);
  // Finish's part for a file without a name that stops short: it is given its
  // temporary name for a later resume, or the next free names. Closes it; false
  // when it could not be named (its data is gone).
  bool NameUnnamedForResume();
  // Stops every thread because the download cannot go on (a write failed); the
  // finish then fails the record with reason.
  void FailAll(uint32_t reason);

  // Shared state the threads read and change (under the job's lock where noted).
  JobParams& Params() { return *params_; }  // fields changed only by the first thread before others exist
  CNewBlockAllocator& Allocator() { return allocator_; }
  CDownloadService& Service() { return service_; }
  const EngineEnvironment& Env() const { return env_; }
  CDownloadListStore& Store() { return *env_.store; }
  int32_t SplitNum();
  // What the first connection learnt; the service reads these under the lock.
  void SetOpenFlags(uint32_t streaming, uint32_t canBeResumed, uint32_t serverSupportResume);
  // After the once-a-second tick, outside the service's lock: the progress
  // report to the store and, when due, a checkpoint. Nothing once finished.
  void Report(const DownloadProgress& progress, bool checkpointDue);
  // Counts one failed first-connection attempt; true when the retry count ran out.
  bool CountRetry();
  uint64_t BytesReceived();
  uint64_t TotalSize();
  // The reason set by FailAll, or -1.
  int64_t FailReason();

  // For tests and the status window.
  std::vector<NetTaskState> ThreadStates();
  uint32_t Speed();
  uint32_t Elapsed();
  uint32_t Remaining();

 private:
  // Deletes the temporary file of a failed download when it is empty.
  void DropEmptyTempFile();
  friend class CDownloadService;
  // Creates, names and starts one connection thread; caller holds lock_.
  int StartThreadLocked(uint32_t first);
  void StopThreadLocked(NetTask& task);
  bool SetStateLocked(NetTask& task, NetTaskState next);
  DownloadProgress ProgressLocked();
  bool LiveLocked() const { return params_ && !params_->canBeResumed && params_->streaming; }
  std::vector<uint8_t> SavedBlockInfo();
  // A free name of the form stem (n).ext; empty when none was found.
  static std::string FreeName(const std::string& name, bool withTemp);

  CDownloadService& service_;
  EngineEnvironment env_;
  Semaphore lock_{1, 1};
  uint32_t finished_ = 0;
  uint32_t stopping_ = 0;
  uint32_t urlId_;
  std::map<uint32_t, NetTask*> threads_;
  CNewBlockAllocator allocator_;
  int urlKind_ = 3;
  std::unique_ptr<JobParams> params_;
  JobFile file_;
  uint32_t timerOn_ = 0;
  uint32_t timerPeriod_ = 1000;
  uint32_t priority_;
  uint32_t requeue_ = 0;
  uint64_t bytesReceived_ = 0;
  uint32_t elapsed_ = 0;
  uint32_t speed_ = 0;
  uint32_t lastSeconds_[3] = {0, 0, 0};
  uint32_t bytesThisSecond_ = 0;
  uint64_t totalSize_ = 0;
  uint32_t remaining_ = 0;
  uint32_t retries_ = 0;
  int64_t failReason_ = -1;
  bool prepared_ = false;
  uint32_t sinceCheckpoint_ = 0;
  // A live recording's elapsed time is the time recorded: earlier runs plus
  // the time since its first bytes of this run.
  bool recording_ = false;
  std::chrono::steady_clock::time_point recordingStart_;
  // Serialises checkpoints with the finish so that a late one never writes
  // a map after the record's final state.
  std::mutex checkpointMutex_;
};
