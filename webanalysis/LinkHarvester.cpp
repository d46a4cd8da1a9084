/*
 * Turns one page address into a list of links: Run has Fetch get the page text, passes it to
 * WalkPage and reports progress by string id. Fetch opens the address, follows redirects, lets
 * PeekVideo swap a .html page for a video stream, and reads the body through ReadBody. Stop may
 * come from another thread; it sets stop_ and breaks off the client or peeker registered under
 * activeMutex_. The flag is never cleared, so a stopped harvester cancels every later Run.
 */
#include "webanalysis/LinkHarvester.h"

#include <algorithm>

#include "foundation/URLString.h"
#include "protocols/Http.h"
#include "protocols/ResultCodes.h"

namespace harvest {

namespace {

constexpr uint32_t kReadPiece = 4096;

// Case-sensitive, and only at the very end: "index.html" matches, "INDEX.HTML" and "page.htm" do
// not.
bool NameLooksLikeHtmlPage(const std::string& name) {
  std::string tail = name.size() > 5 ? name.substr(name.size() - 5) : name;
  return tail.find(".html") != std::string::npos;
}

}  // namespace

void CLinkHarvester::Stop() {
  stop_.store(1);
  std::lock_guard<std::mutex> lock(activeMutex_);
  if (active_ != nullptr) active_->Abort();
  if (activePeeker_ != nullptr) activePeeker_->Cancel();
}

int CLinkHarvester::PeekVideo(const HarvestRequest& request, const std::string& address, std::string& found) {
  if (request.videoPeek) return request.videoPeek(address, stop_, found);
  webanalysis::CHTMLPeeker peeker;
  {
    std::lock_guard<std::mutex> lock(activeMutex_);
    if (Stopped()) return webanalysis::kPeekNothing;
    activePeeker_ = &peeker;
  }
  int r = peeker.PeekHTMLFile(address, nullptr, found);
  // The peeker is a local, so its pointer must be cleared before it is destroyed. A Stop still
  // inside Cancel holds this lock and so keeps the peeker alive until it has finished.
  std::lock_guard<std::mutex> lock(activeMutex_);
  activePeeker_ = nullptr;
  return r;
}

void CLinkHarvester::SetActive(protocols::CGenericProtocol* p) {
  std::lock_guard<std::mutex> lock(activeMutex_);
  active_ = p;
  // A stop that came before the client existed still breaks it off.
  if (p != nullptr && stop_.load() != 0) p->Abort();
}

int CLinkHarvester::Run(const HarvestRequest& request, HarvestResult& result, const StatusFn& report) {
  auto say = [&](uint32_t id) {
    if (report) report(id);
  };
  result = HarvestResult{};
  std::string body;
  int fetched = Fetch(request, result, body, say);
  if (fetched == 1 && !Stopped()) {
    say(kIdsHarvestWalking);
    LinkCollector collector;
    WalkOptions options;
    options.takePictures = request.takePictures;
    options.stop = &stop_;
    WalkResult walk = WalkPage(body, SplitPageAddress(result.address), options, collector);
    if (walk.truncated) result.truncated = 1;
    if (!walk.stopped && !Stopped()) {
      result.items = collector.TakeItems();
      say(kIdsHarvestDone);
      result.outcome = kHarvestDone;
      return result.outcome;
    }
  }
  // Aborting a connection can itself make Fetch fail, so a failure is reported as one only when no
  // stop was asked for; otherwise it falls through to cancelled.
  if (fetched == 0 && !Stopped()) {
    say(kIdsHarvestFailed);
    result.outcome = kHarvestFailed;
    return result.outcome;
  }
  result.items.clear();
  say(0);
  result.outcome = kHarvestCancelled;
  return result.outcome;
}

int CLinkHarvester::Fetch(const HarvestRequest& request, HarvestResult& result, std::string& body,
                          const StatusFn& say) {
  say(kIdsHarvestStarting);
  std::string address = SplitPageAddress(request.pageAddress).address;
  protocols::CHTTP http;
  SetActive(&http);
  // Declared after http, so it is destroyed first and unregisters the client on every return while
  // the client still exists.
  struct Clear {
    CLinkHarvester* self;
    ~Clear() { self->SetActive(nullptr); }
  } clear{this};

  std::string location, fileName;
  uint64_t contentLength = 0;
  // Clears what the previous request left, so that a redirect's length or file name cannot pass
  // for the final page's.
  auto open = [&](const std::string& url) {
    uint32_t canBeResumed = 0, serverSupportsResume = 0;
    location.clear();
    fileName.clear();
    contentLength = 0;
    return http.Open(canBeResumed, serverSupportsResume, request.proxy, url, 0, 0, "", "",
                     request.answerTimeoutSec, location, fileName, contentLength, "", "");
  };

  int64_t r = open(address);
  say(kIdsHarvestConnected);
  if (Stopped()) return -1;
  bool named = false;
  if (r == protocols::kResultFileName) {
    named = true;
  } else {
    for (int round = 0;; ++round) {
      say(kIdsHarvestRedirects);
      for (int n = 0; r == protocols::kResultRedirect && n < kMaxRedirectRequests; ++n) {
        // Copied first because open clears location before it uses its url argument.
        address = location;
        r = open(address);
        if (Stopped()) return -1;
        if (r == protocols::kResultFileName) break;
      }
      if (r == protocols::kResultFileName) {
        named = true;
        break;
      }
      if (r == protocols::kResultRedirect) r = protocols::kResultSendFailed;
      if (r != protocols::kResultChunked && r <= 0) return 0;
      result.address = address;
      result.name = FileNameFromUrl(address);
      if (!request.analyseVideoPages || round >= kMaxVideoPageRounds || !NameLooksLikeHtmlPage(result.name)) break;
      std::string found;
      int pr = PeekVideo(request, address, found);
      if (Stopped()) return -1;
      // No video found: the page's own response is still unread on http, and ReadBody takes it as
      // an ordinary page.
      if (pr != protocols::kResultRedirect) break;
      size_t slash = found.rfind('/');
      if (slash == std::string::npos || slash == 0) break;
      address = found.substr(0, slash);
      r = open(address);
      if (Stopped()) return -1;
      if (r == protocols::kResultFileName) {
        named = true;
        break;
      }
    }
  }
  if (named) {
    result.address = address;
    result.name = fileName.empty() ? FileNameFromUrl(address) : fileName;
  }
  say(kIdsHarvestReading);
  int truncated = 0;
  if (!ReadBody(http, r, contentLength, request.readTimeoutSec, body, truncated)) {
    return Stopped() ? -1 : 0;
  }
  if (truncated) result.truncated = 1;
  if (Stopped()) return -1;
  return body.empty() ? 0 : 1;
}

int CLinkHarvester::ReadBody(protocols::CGenericProtocol& http, int64_t openResult, uint64_t contentLength,
                             int timeoutSec, std::string& body, int& truncated) {
  body.clear();
  if (openResult == protocols::kResultChunked) {
    for (;;) {
      if (Stopped()) return 0;
      uint32_t size = 0;
      if (!http.ReadChunkSize(size, timeoutSec)) return 0;
      if (size == 0) return 1;
      // Cannot underflow, as the body stays within kMaxPageBytes. With 10 bytes of room and a
      // chunk of 25, the first 10 are read and the page is marked truncated.
      size_t room = kMaxPageBytes - body.size();
      if (size > room) {
        // Keep what fits; the rest of a page this large is not worth reading.
        size_t at = body.size();
        body.resize(kMaxPageBytes);
        if (room > 0 && http.Read(body.data() + at, static_cast<uint32_t>(room), timeoutSec) != room) return 0;
        truncated = 1;
        return 1;
      }
      size_t at = body.size();
      body.resize(at + size);
      if (!http.ReadChunkData(body.data() + at, size, timeoutSec)) return 0;
    }
  }
  // A positive open result is the body length; otherwise the announced contentLength is used, and
  // with neither the read fails.
  uint64_t length = openResult > 0 ? static_cast<uint64_t>(openResult) : contentLength;
  if (length == 0) return 0;
  if (length > kMaxPageBytes) {
    length = kMaxPageBytes;
    truncated = 1;
  }
  body.resize(static_cast<size_t>(length));
  size_t done = 0;
  while (done < body.size()) {
    if (Stopped()) return 0;
    // Small pieces let a stop take effect between reads: 10000 bytes are read as 4096, 4096 and
    // 1808.
    uint32_t piece = static_cast<uint32_t>(std::min<size_t>(kReadPiece, body.size() - done));
    if (http.Read(body.data() + done, piece, timeoutSec) != piece) return 0;
    done += piece;
  }
  return 1;
}

}  // namespace harvest
