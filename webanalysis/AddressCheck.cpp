/*
 * Finds where an address really leads by opening it, following redirects and analysing video or
 * ".html" pages, until an answer can supply the file name and size. Run does this on the check's
 * own thread, and each new request replaces the address, the answer fields and the result code
 * that the next step judges. Stop comes from another thread: both sides share the stop flag and,
 * under activeMutex_, pointers to the request or page analysis in progress. The runner wraps each
 * Run in a thread job and passes its news to the callbacks.
 */
#include "webanalysis/AddressCheck.h"

#include "foundation/URLString.h"
#include "protocols/Http.h"
#include "protocols/ResultCodes.h"
#include "webanalysis/HtmlPeeker.h"
#include "webanalysis/VideoPage.h"

namespace addrcheck {

namespace {

// The tail is no longer than ".html" itself, so find can only match a true ending, in lower case:
// "a.html" passes, "a.html.zip" and "a.HTML" do not.
bool NameLooksLikeHtmlPage(const std::string& name) {
  std::string tail = name.size() > 5 ? name.substr(name.size() - 5) : name;
  return tail.find(".html") != std::string::npos;
}

// "http://host" has no third "/": the request needs one.
std::string WithPathSlash(std::string url) {
  size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    size_t s = url.find('/', from);
    if (s == std::string::npos) return url + "/";
    from = s + 1;
  }
  return url;
}

}  // namespace

void CAddressCheck::Stop() {
  // The flag must be set before the lock is taken. Whichever of Stop and SetActive locks second
  // then sees what the other did, so no request slips past a stop.
  stop_.store(1);
  std::lock_guard<std::mutex> lock(activeMutex_);
  if (active_ != nullptr) active_->Abort();
  if (activePeeker_ != nullptr) activePeeker_->Abort();
}

void CAddressCheck::SetActive(protocols::CGenericProtocol* p) {
  std::lock_guard<std::mutex> lock(activeMutex_);
  active_ = p;
  // A stop that came before this registration found no request to abort, so it is made good here.
  if (p != nullptr && stop_.load() != 0) p->Abort();
}

int CAddressCheck::Peek(const CheckRequest& request, const std::string& address, std::string& found) {
  // A supplied analysis gets the stop flag itself and needs no entry in activePeeker_.
  if (request.videoPeek) return request.videoPeek(address, stop_, found);
  webanalysis::CHTMLPeeker peeker;
  {
    std::lock_guard<std::mutex> lock(activeMutex_);
    // Testing under the lock leaves no gap: an earlier stop is seen here, a later one finds the
    // pointer set below.
    if (Stopped()) return webanalysis::kPeekNothing;
    activePeeker_ = &peeker;
  }
  int r = peeker.PeekHTMLFile(address, nullptr, found);
  // The pointer must go before peeker is destroyed on return, or Stop could abort a dead object.
  std::lock_guard<std::mutex> lock(activeMutex_);
  activePeeker_ = nullptr;
  return r;
}

int CAddressCheck::Run(const CheckRequest& request, CheckResult& result, const CheckStatusFn& report) {
  auto say = [&](uint32_t id) {
    if (report) report(id);
  };
  result = CheckResult{};
  auto cancelled = [&] {
    // Wiping the result keeps a half-finished check from handing out a mix of old and new fields.
    result = CheckResult{};
    result.outcome = kCheckCancelled;
    say(0);
    return result.outcome;
  };
  auto failed = [&] {
    result = CheckResult{};
    result.outcome = kCheckFailed;
    say(kIdsCheckFailed);
    return result.outcome;
  };

  say(kIdsCheckConnecting);
  std::string address = WithPathSlash(request.url);
  protocols::CHTTP http;
  SetActive(&http);
  // Declared after http and so destroyed before it: on every return the pointer is withdrawn while
  // the request object still exists.
  struct Clear {
    CAddressCheck* self;
    ~Clear() { self->SetActive(nullptr); }
  } clear{this};

  std::string location, serverName;
  uint64_t contentLength = 0;
  uint32_t ranges = 0;
  int64_t lastOpen = 0;
  // The answer fields are emptied before each request, so that a redirect's length or server name
  // cannot pass for the final answer's.
  auto open = [&](const std::string& url) {
    uint32_t canBeResumed = 0;
    ranges = 0;
    location.clear();
    serverName.clear();
    contentLength = 0;
    lastOpen = http.Open(canBeResumed, ranges, request.proxy, url, 0, 0, request.userName, request.password,
                         request.answerTimeoutSec, location, serverName, contentLength, "", "");
    return lastOpen;
  };
  auto success = [&](const std::string& url, const std::string& name) {
    result.outcome = kCheckDone;
    result.url = url;
    result.fileName = name;
    // A ranged answer names the whole size in its result; a plain one in its length.
    result.size = lastOpen > 0 ? static_cast<uint64_t>(lastOpen) : contentLength;
    result.rangesSupported = ranges != 0;
    say(kIdsCheckDone);
    return result.outcome;
  };

  // A video site's watch page: the analysis finds the video's own address.
  std::string videoName;
  bool haveResult = false;
  int64_t r = protocols::kResultSendFailed;
  std::string watch = address;
  if (webanalysis::IsYouTubeWatchUrl(watch)) {
    say(kIdsCheckVideoPage);
    std::string found;
    int pr = Peek(request, watch, found);
    if (Stopped()) return cancelled();
    size_t slash = found.rfind('/');
    if (pr == webanalysis::kPeekFound && slash != std::string::npos && slash > 0) {
      videoName = found.substr(slash + 1);
      address = found.substr(0, slash);
      r = open(address);
      if (Stopped()) return cancelled();
      haveResult = true;
    }
  }
  // Also reached when the watch page's analysis found nothing; the page's own address is then
  // opened.
  if (!haveResult) {
    r = open(address);
    say(kIdsCheckAnswered);
    if (Stopped()) return cancelled();
  }
  // A name proposed by the server ends the check at once, ahead of the dialog's name and without
  // the ".html" test.
  if (r == protocols::kResultFileName && !serverName.empty()) return success(address, serverName);

  // Rounds 0 to 3 may each take a new address from a page; round 4 accepts even a ".html" name as
  // the result.
  for (int round = 0;; ++round) {
    say(kIdsCheckRedirected);
    // The request just made counts as the first of this round's eleven.
    for (int n = 1; r == protocols::kResultRedirect; ++n) {
      // n goes from 1 to 10 for ten further requests; at 11 the chain is given up.
      if (n >= kMaxRedirectRequests) {
        r = protocols::kResultSendFailed;
        break;
      }
      // The copy is needed: open takes its url by reference and clears location before using it.
      address = location;
      r = open(address);
      if (Stopped()) return cancelled();
      if (r == protocols::kResultFileName && !serverName.empty()) return success(address, serverName);
    }
    if (r != protocols::kResultChunked && r <= 0) return failed();
    // The analysis's name comes first, then the dialog's, then the one in the address. A videoName
    // from an earlier round stays in force through later redirects.
    std::string name = request.fileName;
    if (!videoName.empty())
      name = videoName;
    else if (name.empty())
      name = FileNameFromUrl(address);
    if (round >= kMaxVideoPageRounds || !NameLooksLikeHtmlPage(name)) return success(address, name);
    std::string found;
    int pr = Peek(request, address, found);
    if (Stopped()) return cancelled();
    size_t slash = found.rfind('/');
    // A page that yields no video is no failure: the page itself becomes the download.
    if (pr != webanalysis::kPeekFound || slash == std::string::npos || slash == 0) return success(address, name);
    videoName = found.substr(slash + 1);
    address = found.substr(0, slash);
    r = open(address);
    if (Stopped()) return cancelled();
    if (r == protocols::kResultFileName && !serverName.empty()) return success(address, serverName);
  }
}

// ---- the runner

CAddressCheckRunner::CAddressCheckRunner(CheckCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

CAddressCheckRunner::~CAddressCheckRunner() { Close(); }

uint64_t CAddressCheckRunner::Start(const CheckRequest& request) {
  // The job captures copies of the request and callbacks, so it does not depend on the caller's
  // request or on this runner's members.
  return threads_.Start(
      "CheckURL", [request, callbacks = callbacks_](CAddressCheck& check, uint64_t key, const Threads::Report& report) {
        auto result = std::make_shared<CheckResult>();
        check.Run(request, *result, [&](uint32_t id) {
          report([&] {
            if (callbacks.status) callbacks.status(key, id);
          });
        });
        // The result is shared because this closure is called after the job function has returned.
        return std::function<void()>([callbacks, key, result] {
          if (callbacks.ended) callbacks.ended(key, *result);
        });
      });
}

void CAddressCheckRunner::StopAll() { threads_.StopAll(); }

int CAddressCheckRunner::WaitIdle(uint32_t timeoutMs) { return threads_.WaitIdle(timeoutMs); }

int CAddressCheckRunner::Close(uint32_t timeoutMs) { return threads_.Close(timeoutMs); }

int CAddressCheckRunner::Running() { return threads_.Running(); }

}  // namespace addrcheck
