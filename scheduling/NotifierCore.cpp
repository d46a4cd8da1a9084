/*
 * Carries a completion through two steps: Update queues its id and posts a message, then
 * HandleCompleted takes one id per call, reads its record and sets completionSinceIdle_.
 * CheckAllDone, reached from there and from OnServiceIdle, turns that flag into an action in
 * pending_ once the service is idle and the queue empty. FinishPending has to follow, because no
 * further action is chosen until it clears pending_. mutex_ covers queue, flag and action, and is
 * released before hooks, store, settings or service are called.
 */
#include "scheduling/NotifierCore.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/DownloadService.h"
#include "foundation/DisplayText.h"
#include "foundation/FileHelpers.h"
#include "platform/Diag.h"
#include "platform/MessagePost.h"
#include "platform/Spawn.h"

int IsExecutableFile(const std::string& path) {
  if (path.empty()) return 0;
  struct stat st {};
  // A directory can pass the X_OK test too, hence the regular-file check. stat follows symbolic
  // links, so a link to a program is accepted.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return ::access(path.c_str(), X_OK) == 0 ? 1 : 0;
}

int StartVirusScan(const std::string& exe, const std::string& param, const std::string& path,
                   const std::function<int(const std::string&, const std::vector<std::string>&)>& start) {
  // The scanner is started by its path, never looked up in PATH, and never
  // through a shell: the downloaded file's name is outside input.
  if (!IsExecutableFile(exe) || exe[0] != '/') return 0;
  std::vector<std::string> args;
  if (!platform::BuildVirusScanArgs(param, path, &args)) return 0;
  return (start ? start(exe, args) : platform::StartProcess(exe, args)) == 1 ? 1 : 0;
}

bool DownloadServiceIdle(CDownloadService& service) {
  if (service.ActiveCount() != 0) return false;
  for (uint32_t list = 0; list < CDownloadService::kLists; ++list) {
    if (!service.WaitingIds(list).empty()) return false;
  }
  return true;
}

CNotifierCore::CNotifierCore(CDownloadListStore& store, CSettingsStore& settings, NotifierHooks hooks)
    : store_(store), settings_(settings), hooks_(std::move(hooks)) {
  // Attached last, when the members are built, since a notification may come from another thread
  // right away. The destructor detaches while they still exist.
  store_.Attach(this);
}

CNotifierCore::~CNotifierCore() { store_.Detach(this); }

int CNotifierCore::Update(CZVObservable* /*observable*/, void* argument) {
  const auto* n = static_cast<const ListNotification*>(argument);
  if (n == nullptr || n->kind != kNotifyStatus) return 1;
  const SoundSettings sounds = settings_.GetSounds();
  std::string wave;
  switch (n->status) {
    case kStatusCompleted:
      if (sounds.DownloadCompletedSndEn) wave = sounds.DownloadComplete;
      break;
    case kStatusFailed:
      if (sounds.DownloadFailedSndEn) wave = sounds.DownloadFailed;
      break;
    case kStatusConnecting:
      if (sounds.DownloadStartedSndEn) wave = sounds.DownloadStarted;
      break;
    case kStatusManual:
      if (sounds.DownloadAddedSndEn) wave = sounds.DownloadAdded;
      break;
    default:
      break;
  }
  // A sound that cannot be played is silence, never an error.
  if (!wave.empty() && hooks_.playSound) hooks_.playSound(wave);
  // The id is queued before the message is posted, so the handler finds it even if it runs at
  // once.
  if (n->status == kStatusCompleted) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      completed_.push_back(n->downloadId);
    }
    if (hooks_.post) {
      hooks_.post(kMsgCompletedDownload, 0, 0);
    } else {
      platform::PostToUi(kMsgCompletedDownload, 0, 0);
    }
  }
  return 1;
}

CNotifierCore::Outcome CNotifierCore::HandleCompleted() {
  Outcome out;
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (completed_.empty()) return out;
    id = completed_.front();
    completed_.pop_front();
  }
  DownloadRecord rec;
  if (!store_.GetDownload(id, rec)) return out;
  out.handled = 1;

  CompletedDownloadInfo& info = out.info;
  info.id = id;
  info.path = rec.FileName;
  info.folder = FolderPart(rec.FileName);
  info.name = NamePart(rec.FileName);
  info.size = SizeText(rec.Size);
  info.elapsed = DurationText(rec.Elapsed);
  // 3000 bytes in 2 s give 1500 per second; with 0 s elapsed the whole size stands as the speed,
  // which avoids dividing by zero.
  info.speed = SpeedText(rec.Elapsed == 0 ? rec.Size : rec.Size / rec.Elapsed);

  const CompletionSettings completion = settings_.GetCompletion();
  if (completion.ShowNotification) {
    out.showPopup = 1;
    out.showSeconds = completion.NotificationShowDelay;
  }
  if (completion.VirusCheck) {
    out.scannerStarted = StartVirusScan(completion.VirusExe, completion.VirusParam, info.path, hooks_.startScanner);
    // A scanner that cannot be started is not reported to the user.
    if (!out.scannerStarted) platform::Diag("CNotifier", "VirusScan", 0);
  }
  {
    // Must be set before CheckAllDone, which does nothing without it. If the service is still busy
    // the flag stays set for OnServiceIdle.
    std::lock_guard<std::mutex> lock(mutex_);
    completionSinceIdle_ = true;
  }
  CheckAllDone();
  return out;
}

void CNotifierCore::OnServiceIdle() { CheckAllDone(); }

bool CNotifierCore::ServiceIdle() { return hooks_.serviceIdle ? hooks_.serviceIdle() : true; }

void CNotifierCore::CheckAllDone() {
  // The service is asked outside the lock: its own lock must never be taken
  // under ours (its threads call Update while holding nothing of ours).
  if (!ServiceIdle()) return;
  const CompletionSettings completion = settings_.GetCompletion();
  uint32_t msg = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An idle notice with no completion handled since the last decision does nothing, so a program
    // that merely starts idle neither exits nor powers off.
    if (!completionSinceIdle_) return;
    // Completions still queued for the window are handled first: the last of
    // them decides.
    if (!completed_.empty()) return;
    // Used up even when no action is chosen or one is already pending: switching an option on
    // later does not act on an old completion, and a running countdown gets no second one behind
    // it.
    completionSinceIdle_ = false;
    if (pending_ != kNoAction) return;
    // Power-off wins when both options are on. pending_ is set before the post below, so the
    // receiver sees the action its message is about.
    if (completion.ShutdownComputer) {
      pending_ = kActionPowerOff;
      msg = kMsgShutdownComputer;
    } else if (completion.ShutdownZelvo) {
      pending_ = kActionExit;
      msg = kMsgExitProgram;
    } else {
      return;
    }
  }
  if (hooks_.post) {
    hooks_.post(msg, 0, 0);
  } else {
    platform::PostToUi(msg, 0, 0);
  }
}

bool CNotifierCore::AwaitingIdle() {
  const CompletionSettings completion = settings_.GetCompletion();
  if (!completion.ShutdownComputer && !completion.ShutdownZelvo) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return completionSinceIdle_ && pending_ == kNoAction;
}

int CNotifierCore::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

int CNotifierCore::FinishPending(bool confirmed) {
  int action;
  {
    // Read and cleared in one hold of the lock, so of two callers only one gets the action and the
    // power-off hook runs once. A pending exit is just cleared here and gives 0.
    std::lock_guard<std::mutex> lock(mutex_);
    action = pending_;
    pending_ = kNoAction;
  }
  if (action != kActionPowerOff || !confirmed) return 0;
  if (!hooks_.powerOff) {
    platform::Diag("CNotifier", "PowerOff", 0);
    return 0;
  }
  return hooks_.powerOff() == 1 ? 1 : 0;
}

size_t CNotifierCore::QueuedCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return completed_.size();
}
