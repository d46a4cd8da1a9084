#include "webanalysis/HtmlPeeker.h"

#include <pthread.h>

#include <atomic>
#include <list>
#include <utility>

#include "foundation/Semaphore.h"
#include "foundation/ThreadLib.h"
#include "protocols/TcpSocket.h"
#include "protocols/UserAgent.h"
#include "webanalysis/PageFetch.h"
#include "webanalysis/VideoPage.h"

namespace webanalysis {

// One analysis, shared by the peeker and its thread: whichever lets go last
// frees it, so a thread that outlives its time limit only ever touches this.
struct PeekJob {
  protocols::TcpSocket socket;
  std::string pageUrl;
  protocols::ProxySettings proxy;
  std::string userAgent;
  std::atomic<bool> cancelled{false};

  std::mutex resultMutex;
  bool completed = false;  // result holds the thread's findings
  VideoPageResult result;

  Semaphore done;   // released by the thread at its end (and by Cancel)
  Semaphore ended;  // released once the thread's function has returned or unwound
};

namespace {

// The ten waits of 500 ms that a cancelled thread gets to end by itself.
constexpr int kCancelWaits = 10;
constexpr uint32_t kCancelWaitMs = 500;

struct PeekerRegistry {
  std::mutex mutex;
  std::list<CHTMLPeeker*> peekers;
};

PeekerRegistry& Registry() {
  // Never destroyed: peekers may be unregistered by static destructors.
  static auto* registry = new PeekerRegistry;
  return *registry;
}

std::mutex& ProxyMutex() {
  static auto* m = new std::mutex;
  return *m;
}

protocols::ProxySettings& ProxyStore() {
  static auto* p = new protocols::ProxySettings;
  return *p;
}

bool HasEnded(PeekJob& job) {
  if (!job.ended.TryTake()) return false;
  job.ended.Release();
  return true;
}

// Marks the end of the thread function however it is left (a return, or the
// unwinding of a terminated thread). From here on the thread only cleans up,
// and a termination that arrives meanwhile must not act inside a destructor
// (closing a socket is a cancellation point, and a cancellation inside a
// destructor ends the process), so cancellation stays off until the thread is
// gone.
class EndMark {
 public:
  explicit EndMark(PeekJob& job) : job_(job) {}
  ~EndMark() {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    job_.socket.Close();
    job_.ended.Release();
    job_.done.Release();
  }
  EndMark(const EndMark&) = delete;
  EndMark& operator=(const EndMark&) = delete;

 private:
  PeekJob& job_;
};

uint32_t HTMLPeekerThreadFunc(void* arg) {
  std::unique_ptr<std::shared_ptr<PeekJob>> holder(static_cast<std::shared_ptr<PeekJob>*>(arg));
  std::shared_ptr<PeekJob> job = *holder;
  EndMark mark(*job);

  std::string page;
  if (!FetchVideoPage(job->socket, job->pageUrl, job->proxy, job->userAgent, job->cancelled, page)) return 0;
  if (job->cancelled.load()) return 0;
  VideoPageResult found = AnalyseVideoPage(page);

  std::lock_guard<std::mutex> lock(job->resultMutex);
  if (!job->cancelled.load()) {
    job->result = std::move(found);
    job->completed = true;
  }
  return 0;
}

// Stops a thread that did not end by itself. Only while the job's thread is
// still inside its function is its id known to be its own.
//
// It is suspended, then terminated: unregistered at once, it ends at its next
// cancellation point (the receive it hangs in; a thread parked inside that
// receive is unwound from there as well).
void StopThread(PeekJob& job, uint32_t id) {
  if (id == 0 || HasEnded(job)) return;
  ThreadLib::Suspend(id);
  ThreadLib::Terminate(id);
}

}  // namespace

void SetPeekerProxySettings(const protocols::ProxySettings& proxy) {
  std::lock_guard<std::mutex> lock(ProxyMutex());
  ProxyStore() = proxy;
}

protocols::ProxySettings PeekerProxySettings() {
  std::lock_guard<std::mutex> lock(ProxyMutex());
  return ProxyStore();
}

CHTMLPeeker::CHTMLPeeker() {
  PeekerRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.peekers.push_back(this);
}

CHTMLPeeker::~CHTMLPeeker() {
  {
    PeekerRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.peekers.remove(this);
  }
  Cancel();
}

int32_t CHTMLPeeker::PeekHTMLFile(const std::string& pageUrl, const volatile int* stopFlag, std::string& result) {
  (void)stopFlag;  // the time limit bounds the call; a stop is not waited for
  auto job = std::make_shared<PeekJob>();
  job->pageUrl = pageUrl;
  job->proxy = PeekerProxySettings();
  job->userAgent = protocols::UserAgentString();

  auto* arg = new std::shared_ptr<PeekJob>(job);
  const uint32_t id = ThreadLib::CreateWithStack(&HTMLPeekerThreadFunc, arg, kPeekThreadStackKiB);
  if (id == 0) {
    delete arg;
    return kPeekNothing;
  }
  ThreadLib::SetName(id, kPeekThreadName);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = job;
    threadId_ = id;
    // Aborted before it began: the thread finds its connection closed and
    // ends at once.
    if (aborted_) {
      job->cancelled.store(true);
      job->socket.Abort();
    }
  }
  if (!ThreadLib::Start(id)) {
    // A thread terminated before it starts never runs its function, so the
    // argument is still ours.
    ThreadLib::Terminate(id);
    delete arg;
    std::lock_guard<std::mutex> lock(mutex_);
    threadId_ = 0;
    return kPeekNothing;
  }

  const int finished = job->done.TakeTimed(kPeekTimeLimitMs);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!finished && threadId_ == id) {
      job->cancelled.store(true);
      StopThread(*job, id);
      job->socket.Abort();
    }
    if (threadId_ == id) threadId_ = 0;
  }
  if (!finished) return kPeekNothing;

  VideoPageResult found;
  {
    std::lock_guard<std::mutex> lock(job->resultMutex);
    if (!job->completed || job->cancelled.load()) return kPeekNothing;
    found = job->result;
  }
  if (found.streamUrl.empty() || found.title.empty()) return kPeekNothing;
  result = found.streamUrl + "/" + VideoFileName(found.title, found.format);
  return kPeekFound;
}

std::string CHTMLPeeker::StreamUrl() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!job_) return {};
  std::lock_guard<std::mutex> r(job_->resultMutex);
  return job_->completed ? job_->result.streamUrl : std::string();
}

std::string CHTMLPeeker::Title() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!job_) return {};
  std::lock_guard<std::mutex> r(job_->resultMutex);
  return job_->completed ? job_->result.title : std::string();
}

uint32_t CHTMLPeeker::Format() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!job_) return 0;
  std::lock_guard<std::mutex> r(job_->resultMutex);
  return job_->completed ? job_->result.format : 0;
}

void CHTMLPeeker::Cancel() {
  std::shared_ptr<PeekJob> job;
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job = job_;
    id = threadId_;
  }
  if (!job || id == 0) return;
  job->cancelled.store(true);
  job->socket.Abort();
  bool ended = false;
  for (int i = 0; i < kCancelWaits && !ended; ++i) {
    if (job->ended.TakeTimed(kCancelWaitMs)) {
      job->ended.Release();
      ended = true;
    }
  }
  if (!ended) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threadId_ == id) {
      StopThread(*job, id);
      threadId_ = 0;
    }
  }
  job->done.Release();
}

void CHTMLPeeker::Abort() {
  std::lock_guard<std::mutex> lock(mutex_);
  aborted_ = true;
  if (job_ && threadId_ != 0) {
    job_->cancelled.store(true);
    job_->socket.Abort();
  }
}

void CancelAllPeekers() {
  PeekerRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (CHTMLPeeker* p : r.peekers) p->Cancel();
}

size_t RegisteredPeekers() {
  PeekerRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.peekers.size();
}

}  // namespace webanalysis
