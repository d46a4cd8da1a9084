// CZelvoDoc: the one owner of every service of a running ZelvoDM (and of
// zvget, which drives the same engine without a window), and of their start
// and stop order.
//
// Life of a document:
//   CZelvoDoc doc(options);
//   doc.Open();    settings (defaults, then the registry), user agent, proxy,
//                  site accounts, the download list (a list that cannot be
//                  opened is opened afresh in recovery mode: RecoveryMode())
//   ...            a front end may adjust the settings for this run here
//   doc.Start();   clock alarm service, list service, scheduler, download
//                  service: all are started even when one fails; 1 only if
//                  every one started
//   doc.Close();   download service, scheduler, clock alarm service, list
//                  service; then the list store is closed so that its pending
//                  writes reach the disk. 0 when they could not be saved.
//
// The download service stops before the scheduler and the clock so that no
// alarm starts downloads while the engine goes down.
//
// ThreadLib must be initialised before Open and shut down after Close by the
// program; the doc only uses it.
//
// The engine's question for credentials and the site-account lookup are
// empty (the engine then answers "cancel" and uses the process-wide table)
// until the window sets them; they may be set or replaced at any time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "downloadlist/ListService.h"
#include "engine/DownloadService.h"
#include "engine/EngineEnvironment.h"
#include "scheduling/ClockAlarmService.h"
#include "scheduling/Scheduler.h"
#include "scheduling/ServiceStarter.h"

struct ZelvoDocOptions {
  // Folder of the table files; empty: the user's data folder.
  std::string listFolder;
  // fdatasync between the steps of each list change.
  bool durable = true;
  // The list's downloads are written by a thread in batches.
  bool writeBehind = true;
  // A list that cannot be opened is moved aside and opened afresh (the
  // window); off, Open fails instead and leaves the files alone (zvget).
  bool recoverList = true;
  // The user named the files: neither server names nor categories replace them.
  bool keepNames = false;
  // The clock alarm service and the scheduler run (off for a one-shot front
  // end, which must not start scheduled downloads it does not wait for).
  bool startScheduler = true;
  // The list service runs and forwards the store's announcements to the
  // window (off when there is no list view).
  bool startListService = true;
  // The site accounts are written back at Close (the window, where the user
  // can change them).
  bool saveAccounts = true;
  // The language module's texts for the settings' defaults; empty: built-in.
  ResourceTextFn resourceText;
};

class CZelvoDoc {
 public:
  explicit CZelvoDoc(ZelvoDocOptions options = {});
  ~CZelvoDoc();
  CZelvoDoc(const CZelvoDoc&) = delete;
  CZelvoDoc& operator=(const CZelvoDoc&) = delete;

  // 1, or 0 when the download list could not be opened at all.
  int Open();
  // 1 when every service started; each is started even when one before failed.
  int Start();
  // Stops what was started and closes the list. 1, or 0 when the list's
  // pending changes could not be saved. A second call does nothing and
  // returns the first call's result.
  int Close();

  // Reads every setting again from the registry (another program changed
  // them) and lets the services take up what they hold copies of: the user
  // agent, the proxy of the page analysis and the schedule.
  int ReloadSettings();

  CSettingsStore& Settings() { return settings_; }
  CDownloadListStore& Store() { return store_; }
  CListService& ListService() { return listService_; }
  CDownloadService& DownloadService() { return *downloadService_; }
  CScheduler& Scheduler() { return scheduler_; }
  CClockAlarmService& ClockAlarms() { return clock_; }
  // The list could not be opened and was made afresh; the old files were
  // kept beside it under a time stamp.
  bool RecoveryMode() const { return recovery_; }
  bool IsOpen() const { return opened_; }
  bool IsStarted() const { return started_; }
  const ZelvoDocOptions& Options() const { return options_; }
  // A text of the language module (the built-in one without a module).
  std::string Text(uint32_t id) const;

  // The engine's question for credentials (empty: cancel).
  void SetAskCredentials(AskCredentialsFn fn);
  // The engine's lookup of a stored site account (empty: the process table).
  void SetSiteAccountLookup(SiteAccountFn fn);
  // Told each time the download service becomes idle after a download left
  // it (nothing runs, nothing waits), on the ending download's thread: post,
  // do not wait. The completion actions' "all done" rests on this.
  void SetIdleNotice(std::function<void()> fn);

  // The document of the running program, or nullptr.
  static CZelvoDoc* Current();

 private:
  EngineEnvironment MakeEngineEnvironment();

  ZelvoDocOptions options_;
  CSettingsStore settings_;
  CDownloadListStore store_;
  CListService listService_;
  std::mutex callbacksLock_;
  AskCredentialsFn askCredentials_;
  SiteAccountFn siteAccount_;
  std::function<void()> onIdle_;
  std::unique_ptr<CDownloadService> downloadService_;
  CClockAlarmService clock_;
  CServiceDownloadStarter starter_;
  CScheduler scheduler_;
  bool opened_ = false;
  bool recovery_ = false;
  bool started_ = false;
  bool closed_ = false;
  int closeResult_ = 1;
  bool listStarted_ = false;
  bool clockStarted_ = false;
  bool schedulerStarted_ = false;
  bool downloadsStarted_ = false;
};
