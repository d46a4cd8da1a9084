// zvget: a command-line front end on the same download list, settings and
// engine as ZelvoDM, so its downloads show up in the program's list. Each URL
// is added (or requeued when it is listed already, which resumes it); the
// download service runs until they end. Ctrl-C stops them with their progress
// saved; running zvget again resumes.
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/ZelvoDoc.h"
#include "engine/JobParams.h"
#include "engine/NetTaskThread.h"
#include "foundation/DisplayText.h"
#include "foundation/FileHelpers.h"
#include "foundation/Observer.h"
#include "foundation/ServerFileName.h"
#include "foundation/ThreadLib.h"
#include "foundation/URLString.h"
#include "foundation/UrlLogin.h"
#include "platform/InstanceLock.h"
#include "webanalysis/HtmlPeeker.h"
#include "tools/zvget/ZvgetArgs.h"
#include "tools/zvget/ZvgetSources.h"
#include "tools/zvget/ZvgetText.h"

namespace {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitBusy = 3, kExitInterrupted = 130 };
// The main loop sleeps until a status changes or a signal comes, and redraws
// the progress line every kProgressMs. A download whose record went final is
// looked at again after kRecheckMs until the service has let go of it.
// Without the wake-up descriptors it falls back to looking every kPollMs.
// Passes are at least kGatherMs apart: while many short downloads end, one
// pass takes the changes of several instead of waking the loop for each.
constexpr long kPollMs = 20;
constexpr long kRecheckMs = 1;
constexpr long kProgressMs = 250;
constexpr long kGatherMs = 5;

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Collects the ids of downloads whose status changed, on the announcing thread,
// and wakes the main loop: the end of a download is seen at once, not on the
// next round of a timer.
class StatusWatch : public CZVObserver {
 public:
  StatusWatch() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  int Update(CZVObservable*, void* argument) override {
    const auto* n = static_cast<const ListNotification*>(argument);
    if (n != nullptr && n->kind == kNotifyStatus) {
      bool first = false;
      {
        std::lock_guard<std::mutex> l(m_);
        first = changed_.empty();
        changed_.push_back(n->downloadId);
      }
      // Only the first change since the loop last took them wakes it: the
      // rest go with that wake-up (Take reads the counter before it takes
      // the list, so a change after that wakes it again).
      if (first && wake_.get() >= 0) {
        const uint64_t one = 1;
        // A full counter still leaves the descriptor readable: nothing is lost.
        [[maybe_unused]] const ssize_t w = write(wake_.get(), &one, sizeof one);
      }
    }
    return 1;
  }
  std::vector<uint32_t> Take() {
    if (wake_.get() >= 0) {
      uint64_t count;
      [[maybe_unused]] const ssize_t r = read(wake_.get(), &count, sizeof count);
    }
    std::lock_guard<std::mutex> l(m_);
    std::vector<uint32_t> out;
    out.swap(changed_);
    return out;
  }
  int WakeFd() const { return wake_.get(); }

 private:
  std::mutex m_;
  std::vector<uint32_t> changed_;
  Fd wake_;
};

// Sleeps up to ms milliseconds for one of the blocked signals or a wake-up of
// the watch. Returns the signal taken, or 0.
int Sleep(const sigset_t& signals, int signalFd, int wakeFd, long ms) {
  if (signalFd < 0 || wakeFd < 0) {
    timespec ts{0, std::min(ms, kPollMs) * 1000000L};
    const int sig = sigtimedwait(&signals, nullptr, &ts);
    return sig > 0 ? sig : 0;
  }
  pollfd fds[2] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  if (poll(fds, 2, static_cast<int>(ms)) <= 0 || (fds[0].revents & POLLIN) == 0) return 0;
  signalfd_siginfo info;
  if (read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return JoinPath(cwd, path);
}

bool Finished(int32_t status) {
  return status == kStatusCompleted || status == kStatusFailed || status == kStatusStopped;
}

class Zvget {
 public:
  explicit Zvget(const ZvgetArgs& args) : args_(args), doc_(DocOptions(args)) {}
  int Run();

 private:
  int OpenAll();
  int List();
  void AddAll();
  int Wait(const sigset_t& signals);
  void Report(uint32_t id, const DownloadRecord& r);
  void ShowProgress();
  void ClearProgress();

  static ZelvoDocOptions DocOptions(const ZvgetArgs& args);

  const ZvgetArgs& args_;
  // The same services as the window's, less what only a window needs: no
  // scheduler (it would start downloads zvget does not wait for), no list
  // view, and a list that cannot be opened is left alone, not moved aside.
  CZelvoDoc doc_;
  CSettingsStore& settings_ = doc_.Settings();
  CDownloadListStore& store_ = doc_.Store();
  std::map<uint32_t, std::string> pending_;  // id -> URL
  StatusWatch watch_;
  int failed_ = 0;
  bool interrupted_ = false;
  bool tty_ = isatty(STDOUT_FILENO) != 0;
  size_t progressWidth_ = 0;
};

ZelvoDocOptions Zvget::DocOptions(const ZvgetArgs& args) {
  ZelvoDocOptions o;
  // The list's writes are forced to the disk unless asked otherwise; they go
  // in batches, written behind the downloads.
  o.durable = !args.noSync;
  o.recoverList = false;
  // -o names the file; -d puts it where the user says, not in a category's folder.
  o.keepNames = !args.name.empty();
  o.startScheduler = false;
  o.startListService = false;
  o.saveAccounts = false;
  return o;
}

int Zvget::OpenAll() {
  if (!doc_.Open()) {
    std::fprintf(stderr, "zvget: the download list in %s cannot be opened\n",
                 CDownloadListStore::DefaultFolder().c_str());
    return 0;
  }
  return 1;
}

int Zvget::List() {
  const auto ids = store_.AllIds();
  // Said on the error stream so that scripts reading the list see no line.
  if (ids.empty()) std::fprintf(stderr, "zvget: the download list is empty\n");
  for (uint32_t id : ids) {
    DownloadRecord r;
    if (store_.GetDownload(id, r)) std::printf("%s\n", ListLine(r).c_str());
  }
  return kExitOk;
}

void Zvget::AddAll() {
  const std::string folder = Absolute(args_.folder.empty() ? settings_.GetCompletion().DownloadDir : args_.folder);
  uint32_t retryCount = 5, retryForever = 0;
  settings_.GetRetrySettings(retryCount, retryForever);
  const uint32_t connections = args_.connections != 0
                                   ? args_.connections
                                   : std::max<uint32_t>(1, settings_.GetConnection().ConcurrentConnections);
  for (size_t i = 0; i < args_.urls.size(); ++i) {
    // The login goes into the download's login fields; the address kept,
    // sent and printed carries no password.
    const UrlLogin login = SplitUrlLogin(args_.urls[i]);
    const std::string& url = login.url;
    const int kind = UrlKindOf(url);
    if (kind != 0 && kind != 1 && kind != 2) {
      std::fprintf(stderr, "zvget: %s: only http://, https://, ftp:// and mms:// addresses can be fetched here\n",
                   PrintableText(url).c_str());
      ++failed_;
      continue;
    }
    DownloadRecord rec;
    rec.URLorg = url;
    rec.URL = url;
    if (login.found) {
      rec.UserName = login.user;
      rec.Passwd = login.password;
    }
    std::string name = !args_.name.empty()      ? args_.name
                       : i < args_.names.size() ? args_.names[i]
                                                : SafeFileName(DecodedFileNameFromUrl(url));
    if (name.empty()) name = "index.html";
    rec.FileName = name.find('/') != std::string::npos ? Absolute(name) : JoinPath(folder, name);
    rec.Status = kStatusQueued;
    rec.StartStatus = kStatusQueued;
    // A stream is recorded over one connection, from its beginning.
    rec.SplitDownloadNum = kind == 2 ? 1 : connections;
    if (kind == 2) rec.ExpectedRecordingMinutes = args_.minutes;
    uint32_t id = 0;
    int added = store_.Add(rec, id);
    if (added == 1 && kind == 2) {
      // A live broadcast is never "already downloaded": each recording is a
      // download of its own (numbered when the old file is still there).
      DownloadRecord old;
      if (store_.GetDownload(id, old) && old.IsStreaming != 0 && old.CanbeResumed == 0)
        added = store_.Add(rec, id, true);
    }
    if (added == 2) {
      std::fprintf(stderr, "zvget: %s: cannot be added to the download list\n", PrintableText(url).c_str());
      ++failed_;
      continue;
    }
    if (added == 1) {
      DownloadRecord old;
      if (!store_.GetDownload(id, old)) {
        ++failed_;
        continue;
      }
      if (old.Status == kStatusCompleted && FileExists(old.FileName)) {
        std::printf("already downloaded: %s\n", PrintableText(old.FileName).c_str());
        continue;
      }
      if (args_.connections != 0 && kind != 2) store_.SetConnections(id, connections);
      // A login given again (say after the server asked for one) replaces the stored one.
      if (login.found && (old.UserName != login.user || old.Passwd != login.password)) {
        store_.SetCredentials(id, login.user, login.password);
        old.UserName = login.user;
        old.Passwd = login.password;
      }
      rec = old;
      rec.SplitDownloadNum = args_.connections != 0 ? connections : old.SplitDownloadNum;
    }
    auto params = std::make_unique<JobParams>(JobParamsFromRecord(rec, retryCount, retryForever));
    if (kind == 2) {
      params->splitNum = 1;
      params->recordingMinutes = args_.minutes;
    }
    if (!doc_.DownloadService().AddDownload(id, rec.Priority, std::move(params))) {
      std::fprintf(stderr, "zvget: %s: cannot be started (already running?)\n", PrintableText(url).c_str());
      ++failed_;
      continue;
    }
    pending_[id] = url;
  }
}

void Zvget::ClearProgress() {
  if (!tty_ || progressWidth_ == 0) return;
  std::printf("\r%*s\r", static_cast<int>(progressWidth_), "");
  progressWidth_ = 0;
}

void Zvget::ShowProgress() {
  if (!tty_) return;
  uint64_t received = 0, size = 0, speed = 0, left = 0;
  uint32_t connections = 0;
  bool sizeKnown = true;
  for (auto& [id, url] : pending_) {
    DownloadRecord r;
    if (!store_.GetDownload(id, r)) continue;
    received += r.TotalBytesReceived;
    if (r.Size == 0 || r.Size == kSizeChunked || r.CanbeResumed == 0)
      sizeKnown = false;
    else
      size += r.Size;
    speed += r.Speed;
    left = std::max<uint64_t>(left, r.TimeLeft);
    connections += doc_.DownloadService().GetConnectionCount(id);
  }
  std::string line = ProgressText(received, size, speed, left, connections, sizeKnown);
  if (pending_.size() > 1) line = std::to_string(pending_.size()) + " downloads  " + line;
  const size_t width = line.size();
  if (width < progressWidth_) line.append(progressWidth_ - width, ' ');
  std::printf("\r%s", line.c_str());
  std::fflush(stdout);
  progressWidth_ = std::max(progressWidth_, width);
}

void Zvget::Report(uint32_t id, const DownloadRecord& r) {
  ClearProgress();
  const std::string url = PrintableText(pending_[id]);
  if (r.Status == kStatusCompleted && r.ErrorReason == kReasonStreamEndedEarly) {
    // The file is kept, but it is shorter than asked for.
    std::printf("done: %s (%s; the broadcast ended early, after %s of the %u minutes asked)\n",
                PrintableText(r.FileName).c_str(), SizeText(r.TotalBytesReceived).c_str(),
                DurationText(r.Elapsed).c_str(), r.ExpectedRecordingMinutes);
  } else if (r.Status == kStatusCompleted) {
    std::printf("done: %s (%s in %s)\n", PrintableText(r.FileName).c_str(), SizeText(r.TotalBytesReceived).c_str(),
                DurationText(r.Elapsed).c_str());
  } else if (r.Status == kStatusFailed) {
    std::printf("failed: %s: %s\n", url.c_str(), ReasonText(r.ErrorReason).c_str());
    ++failed_;
  } else if (r.TotalBytesReceived != 0 &&
             (r.CanbeResumed == 0 || (UrlKindOf(r.URL) == 0 && r.ServerSupportResume == 0))) {
    // Without ranges (FTP resumes by REST) the next run starts anew.
    std::printf("stopped: %s (%s received; it cannot resume: run zvget again to download it from the beginning)\n",
                url.c_str(), SizeText(r.TotalBytesReceived).c_str());
    ++failed_;
  } else {
    std::printf("stopped: %s (%s received; run zvget again to resume)\n", url.c_str(),
                SizeText(r.TotalBytesReceived).c_str());
    ++failed_;
  }
  std::fflush(stdout);
}

int Zvget::Wait(const sigset_t& signals) {
  // Downloads whose record went final but that the service still holds for a
  // moment (its job is ending) are looked at again on the next pass.
  std::set<uint32_t> recheck;
  auto lastDraw = std::chrono::steady_clock::now();
  // The signals stay blocked; they are read from this descriptor instead.
  Fd signalFd(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  auto lastPass = std::chrono::steady_clock::now() - std::chrono::milliseconds(kGatherMs);
  while (!pending_.empty()) {
    int sig = Sleep(signals, signalFd.get(), watch_.WakeFd(), recheck.empty() ? kProgressMs : kRecheckMs);
    const long since = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastPass).count());
    if (sig == 0 && since < kGatherMs) sig = Sleep(signals, signalFd.get(), -1, kGatherMs - since);
    lastPass = std::chrono::steady_clock::now();
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
      if (interrupted_) break;  // a second Ctrl-C: leave at once, the shutdown still saves
      interrupted_ = true;
      ClearProgress();
      std::fprintf(stderr, "zvget: stopping; the progress is kept\n");
      webanalysis::CancelAllPeekers();  // a video page analysis would hold its download up to a minute
      doc_.DownloadService().StopAll();
    }
    for (uint32_t id : watch_.Take()) recheck.insert(id);
    for (auto it = recheck.begin(); it != recheck.end();) {
      const uint32_t id = *it;
      auto p = pending_.find(id);
      if (p == pending_.end()) {
        it = recheck.erase(it);
        continue;
      }
      DownloadRecord r;
      const bool known = store_.GetDownload(id, r);
      if (!known || Finished(r.Status)) {
        if (known && doc_.DownloadService().StateOf(id) != CDownloadService::kUnknown) {
          ++it;  // still ending
          continue;
        }
        if (known)
          Report(id, r);
        else
          ++failed_;
        pending_.erase(p);
      }
      it = recheck.erase(it);
    }
    const auto now = std::chrono::steady_clock::now();
    if (!pending_.empty() && now - lastDraw >= std::chrono::milliseconds(kProgressMs)) {
      lastDraw = now;
      ShowProgress();
    }
  }
  ClearProgress();
  return 1;
}

int Zvget::Run() {
  platform::InstanceLock lock;
  const int got = lock.Acquire();
  if (got == platform::InstanceLock::kTaken) {
    std::fprintf(stderr,
                 "zvget: ZelvoDM (or another zvget) is running and holds the download list; "
                 "add the download there or try again when it has ended\n");
    return kExitBusy;
  }
  if (got != platform::InstanceLock::kFirst) {
    std::fprintf(stderr, "zvget: no usable run-time folder for the instance lock\n");
    return kExitBusy;
  }
  // Signals are taken by the main loop alone; worker threads inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (!ThreadLib::Initialize()) {
    std::fprintf(stderr, "zvget: the thread registry cannot start\n");
    return kExitBusy;
  }
  if (!OpenAll()) {
    ThreadLib::Shutdown();
    return kExitBusy;
  }
  int code = kExitOk;
  if (args_.list) {
    code = List();
  } else {
    if (!args_.folder.empty() || !args_.name.empty()) {
      GeneralSettings g = settings_.GetGeneral();
      g.AutoCategorize = 0;
      settings_.SetGeneral(g);  // for this run only: zvget never saves the settings
    }
    if (!doc_.Start()) {
      std::fprintf(stderr, "zvget: the download service cannot start\n");
      code = kExitBusy;
    } else {
      // -j is for this run only, like the settings above: never saved.
      if (args_.jobs != 0) doc_.DownloadService().ModifyMaxDownloadJob(&args_.jobs);
      store_.Attach(&watch_);
      AddAll();
      Wait(signals);
      if (interrupted_)
        code = kExitInterrupted;
      else if (failed_ != 0)
        code = kExitFailed;
    }
  }
  // The services stop in their order; the list is written behind: what the
  // downloads left in it reaches the disk here, and a list that could not be
  // saved is not called success.
  const int saved = doc_.Close();
  store_.Detach(&watch_);
  if (!saved) {
    std::fprintf(stderr, "zvget: the download list could not be saved\n");
    code = kExitFailed;
  }
  ThreadLib::Shutdown();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Each connection thread would otherwise get a heap of its own, which keeps
  // what its downloads freed: a list of many short downloads ends up holding
  // several megabytes that nobody uses. Two heaps serve a few busy threads
  // as well.
  mallopt(M_ARENA_MAX, 2);
  ZvgetArgs args;
  std::string error;
  if (!ParseZvgetArgs(argc, argv, args, error)) {
    std::fprintf(stderr, "zvget: %s\n%s", error.c_str(), kZvgetUsage);
    return kExitUsage;
  }
  if (args.help) {
    std::printf("%s", kZvgetUsage);
    return kExitOk;
  }
  if (!args.batch.empty() || !args.harvest.empty()) {
    if (!CollectSources(args, error)) {
      std::fprintf(stderr, "zvget: %s\n", error.c_str());
      return kExitFailed;
    }
    if (args.dryRun) {
      std::printf("%s", DryRunText(args).c_str());
      return kExitOk;
    }
    if (args.urls.empty()) {
      std::printf("nothing to add\n");
      return kExitOk;
    }
  }
  Zvget z(args);
  return z.Run();
}
