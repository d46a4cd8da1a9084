// What happens when downloads change state or finish, without any window:
// the observer of the download list store behind the completion popup
// (CNotifier in the window). It plays the event sounds, queues the ids of
// completed downloads for the window, works out what the popup shows, starts
// the virus scanner, and decides when everything is done so that the program
// exits or the computer powers off.
//
// Threads: Update runs on whichever thread changed a download (service
// threads); it only plays a sound, queues the id under the queue's lock and
// posts kMsgCompletedDownload. HandleCompleted runs on the window's thread.
// OnServiceIdle may come from any thread. Exit and power-off are one pending
// action at a time: two downloads that finish together give one countdown,
// and a Cancel of that countdown cancels the action.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "foundation/Observer.h"

class CDownloadService;

// Messages of the completion actions (window message numbers).
enum : uint32_t {
  kMsgCompletedDownload = 1125,  // to the popup: handle one completed download
  kMsgShutdownComputer = 1041,   // to the main frame: run the countdown, then power off
  kMsgExitProgram = 1042,        // to the main frame: exit
};

// What the popup shows for one completed download.
struct CompletedDownloadInfo {
  uint32_t id = 0;
  std::string path;     // folder and name joined
  std::string folder;
  std::string name;
  std::string size;     // SizeText
  std::string elapsed;  // DurationText
  std::string speed;    // SpeedText of size / elapsed seconds
};

// The outside world of the notifier; the program fills it from the desktop
// table, tests with their own recorders. Empty members use the defaults named.
struct NotifierHooks {
  // Plays a wave file without waiting; empty: silence.
  std::function<int(const std::string& wave)> playSound;
  // Powers the computer off; empty: nothing happens (0). Nothing but the
  // program's own table ever powers the machine off.
  std::function<int()> powerOff;
  // platform::PostToUi.
  std::function<int(uint32_t msg, uintptr_t wparam, intptr_t lparam)> post;
  // Nothing active and nothing waiting in the download service; without it
  // (no service) the list counts as idle.
  std::function<bool()> serviceIdle;
  // Starts the virus scanner without waiting for it: platform::StartProcess.
  std::function<int(const std::string& exe, const std::vector<std::string>& args)> startScanner;
};

// 1 when path names a regular file this user may execute.
int IsExecutableFile(const std::string& path);

// Starts the scanner for the completed file at path: exe must be an executable
// file; its arguments are param split into words without a shell, "%file%" in
// any letter case replaced by the path inside the words, or the path appended
// as a word of its own when there is no placeholder. 1 when it was started.
int StartVirusScan(const std::string& exe, const std::string& param, const std::string& path,
                   const std::function<int(const std::string&, const std::vector<std::string>&)>& start = {});

// Nothing active and nothing waiting in the download service.
bool DownloadServiceIdle(CDownloadService& service);

class CNotifierCore : public CZVObserver {
 public:
  enum PendingAction : int { kNoAction = 0, kActionPowerOff = 1, kActionExit = 2 };

  // Attaches itself to store; detaches when destroyed.
  CNotifierCore(CDownloadListStore& store, CSettingsStore& settings, NotifierHooks hooks = {});
  ~CNotifierCore() override;
  CNotifierCore(const CNotifierCore&) = delete;
  CNotifierCore& operator=(const CNotifierCore&) = delete;

  // Observer callback: status changes play their sound; a completion queues
  // the id and posts kMsgCompletedDownload.
  int Update(CZVObservable* observable, void* argument) override;

  struct Outcome {
    int handled = 0;         // an id was taken and its record read
    int showPopup = 0;       // ShowNotification is on
    uint32_t showSeconds = 0;
    int scannerStarted = 0;
    CompletedDownloadInfo info;
  };
  // Window thread, on kMsgCompletedDownload: takes the first queued id, builds
  // the popup's texts, starts the virus scanner when asked to, and checks
  // whether everything is done. An id whose record cannot be read is dropped.
  Outcome HandleCompleted();

  // The download service's notice that nothing is active and nothing waits.
  // Completion is announced before the finished job has left the service, so
  // a completion that found the service still busy is acted on here.
  void OnServiceIdle();

  // A completion was handled, exit or power-off is chosen, and the service
  // has not yet been seen idle: the action waits for the service's notice.
  bool AwaitingIdle();

  // The action posted and not yet finished (kNoAction when none).
  int Pending();
  // The countdown (or the exit) ended: confirmed runs the hooks' power-off for
  // a pending power-off; either way the pending action is cleared. Returns the
  // power-off's result, else 0.
  int FinishPending(bool confirmed);

  size_t QueuedCount();

 private:
  void CheckAllDone();
  bool ServiceIdle();

  CDownloadListStore& store_;
  CSettingsStore& settings_;
  NotifierHooks hooks_;
  std::mutex mutex_;  // guards the members below
  std::deque<uint32_t> completed_;
  bool completionSinceIdle_ = false;
  int pending_ = kNoAction;
};
