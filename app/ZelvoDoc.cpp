/*
 * Ties the settings, the download list, the download engine and the scheduler into one document
 * and runs their life cycle. Open loads the settings and then the list, Start brings up the
 * services on top of them, and Close, which the destructor also calls, takes them down again. The
 * engine reaches the window through callbacks that are looked up at each call under
 * callbacksLock_. The first living document is also published as the current one for the whole
 * program.
 */
#include "app/ZelvoDoc.h"

#include <atomic>
#include <utility>

#include "platform/Diag.h"
#include "protocols/ProxySettingsFill.h"
#include "protocols/SiteAccounts.h"
#include "webanalysis/HtmlPeeker.h"

namespace {
std::atomic<CZelvoDoc*> g_current{nullptr};
}  // namespace

CZelvoDoc::CZelvoDoc(ZelvoDocOptions options)
    : options_(std::move(options)),
      listService_(store_),
      downloadService_(std::make_unique<CDownloadService>(MakeEngineEnvironment())),
      starter_(*downloadService_),
      scheduler_(clock_, store_, settings_, starter_) {
  listService_.Init();
  CZelvoDoc* none = nullptr;
  // Takes the slot only when it is empty, so a second document leaves the first one current.
  g_current.compare_exchange_strong(none, this);
}

CZelvoDoc::~CZelvoDoc() {
  Close();
  CZelvoDoc* self = this;
  // Clears the slot only if it holds this document; another one's entry stays.
  g_current.compare_exchange_strong(self, nullptr);
}

CZelvoDoc* CZelvoDoc::Current() { return g_current.load(); }

std::string CZelvoDoc::Text(uint32_t id) const {
  return options_.resourceText ? options_.resourceText(id) : DefaultResourceText(id);
}

// The service keeps a copy of its environment; the callbacks in it ask the
// doc each time, so that the window can set them after the engine is built.
EngineEnvironment CZelvoDoc::MakeEngineEnvironment() {
  // Runs while the constructor is still initialising members, so options_ must be declared ahead
  // of downloadService_. The environment keeps pointers to the store and the settings as well as
  // this, which ties the engine's use of it to the document's lifetime.
  EngineEnvironment env;
  env.store = &store_;
  env.settings = &settings_;
  env.keepNames = options_.keepNames;
  env.askCredentials = [this](CredentialsRequest& request) {
    AskCredentialsFn fn;
    {
      // Only the copy is made under the lock. The call comes after it, so a slow dialog does not
      // block the setters, and a callback that sets another one does not deadlock.
      std::lock_guard<std::mutex> l(callbacksLock_);
      fn = askCredentials_;
    }
    return fn ? fn(request) : 0;
  };
  env.siteAccount = [this](const std::string& site, std::string& user, std::string& password) {
    SiteAccountFn fn;
    {
      std::lock_guard<std::mutex> l(callbacksLock_);
      fn = siteAccount_;
    }
    // A lookup that was set replaces the stored accounts completely: its 0 is final and they are
    // not asked.
    if (fn) return fn(site, user, password);
    protocols::SiteAccount account;
    if (!protocols::CSiteAccounts::Instance().FindAccount(site, account)) return 0;
    user = account.userName;
    password = account.password;
    return 1;
  };
  env.onIdle = [this] {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> l(callbacksLock_);
      fn = onIdle_;
    }
    if (fn) fn();
  };
  return env;
}

void CZelvoDoc::SetAskCredentials(AskCredentialsFn fn) {
  std::lock_guard<std::mutex> l(callbacksLock_);
  askCredentials_ = std::move(fn);
}

void CZelvoDoc::SetIdleNotice(std::function<void()> fn) {
  std::lock_guard<std::mutex> l(callbacksLock_);
  onIdle_ = std::move(fn);
}

void CZelvoDoc::SetSiteAccountLookup(SiteAccountFn fn) {
  std::lock_guard<std::mutex> l(callbacksLock_);
  siteAccount_ = std::move(fn);
}

int CZelvoDoc::Open() {
  if (opened_) return 1;
  if (closed_) return 0;
  // Defaults go in before Load so that loaded values have the last word. The user agent, the proxy
  // and the list options below are taken from the settings and therefore follow both.
  settings_.ApplyDefaults(options_.resourceText);
  settings_.Load();  // without a usable settings key the defaults serve
  protocols::ApplyUserAgentSetting(settings_);
  webanalysis::SetPeekerProxySettings(protocols::ProxySettingsFromStore(settings_));
  protocols::CSiteAccounts::Instance().LoadAccounts();

  DownloadListOptions list;
  list.folder = options_.listFolder;
  const CompletionSettings completion = settings_.GetCompletion();
  list.downloadDir = completion.DownloadDir;
  list.daysToKeep = completion.DaysToKeep;
  list.durable = options_.durable;
  list.writeBehind = options_.writeBehind;
  if (store_.Open(false, list)) {
    opened_ = true;
    return 1;
  }
  if (!options_.recoverList) return 0;
  platform::DiagLine("CZelvoDoc::Open-recovery");
  // The second attempt asks the store for recovery, and recovery_ records that the list was opened
  // this way.
  if (!store_.Open(true, list)) return 0;
  recovery_ = true;
  opened_ = true;
  return 1;
}

int CZelvoDoc::ReloadSettings() {
  const int loaded = settings_.Load();
  protocols::ApplyUserAgentSetting(settings_);
  webanalysis::SetPeekerProxySettings(protocols::ProxySettingsFromStore(settings_));
  // Runs even when Load failed, but an alarm plan exists only once Start has armed the scheduler.
  if (schedulerStarted_) scheduler_.Rearm();
  return loaded;
}

int CZelvoDoc::Start() {
  if (!opened_ || started_ || closed_) return 0;
  // Set before anything is started, so a second call returns 0 even after a partial failure. A
  // part that fails does not hold back the others: 0 can mean that some are running, and Close
  // stops those by their own flags.
  started_ = true;
  int ok = 1;
  if (options_.startScheduler) {
    clockStarted_ = clock_.Start() != 0;
    if (!clockStarted_) ok = 0;
  }
  if (options_.startListService) {
    listStarted_ = listService_.Start() != 0;
    if (!listStarted_) ok = 0;
  }
  if (options_.startScheduler) {
    // Arm fails only when an alarm could not be registered; the scheduler
    // still answers and is stopped at Close.
    schedulerStarted_ = true;
    if (!scheduler_.Arm()) ok = 0;
  }
  downloadsStarted_ = downloadService_->Startup() != 0;
  if (!downloadsStarted_) ok = 0;
  return ok;
}

int CZelvoDoc::Close() {
  if (closed_) return closeResult_;
  // Set first, so a later call, such as the destructor's after an explicit Close, just returns the
  // stored result.
  closed_ = true;
  // A video page analysis would hold its download up to a minute.
  webanalysis::CancelAllPeekers();
  if (downloadsStarted_) downloadService_->Shutdown();
  downloadsStarted_ = false;
  if (schedulerStarted_) scheduler_.Stop();
  schedulerStarted_ = false;
  if (clockStarted_) clock_.Stop();
  clockStarted_ = false;
  if (listStarted_) listService_.Stop();
  listStarted_ = false;
  if (opened_) {
    // The store closes after the services that work on it have stopped. Accounts are saved only
    // after a successful Open, which loaded them, and a failure there does not show in the result.
    closeResult_ = store_.Close();
    if (options_.saveAccounts) protocols::CSiteAccounts::Instance().SaveAccounts();
  }
  return closeResult_;
}
