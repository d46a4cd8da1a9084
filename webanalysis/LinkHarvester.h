// Harvesting the links of a web page: fetching the page (following redirects,
// taking a server-named file, reading a body by length or in chunks), handing
// ".html" pages to the video page analysis, and walking what arrived
// (LinkWalk.h). Headless: the harvest dialog runs Run on its "GetLinks" thread
// and shows the status texts and items; zvget runs it directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "protocols/GenericProtocol.h"
#include "protocols/ProxySettings.h"
#include "webanalysis/HtmlPeeker.h"
#include "webanalysis/LinkWalk.h"

namespace harvest {

// The status texts a harvest reports, by string id; 0 clears the status.
enum : uint32_t {
  kIdsHarvestStarting = 213,
  kIdsHarvestConnected = 214,
  kIdsHarvestRedirects = 215,
  kIdsHarvestReading = 216,
  kIdsHarvestWalking = 217,
  kIdsHarvestDone = 218,
  kIdsHarvestFailed = 219,
};

enum HarvestOutcome : int {
  kHarvestFailed = 0,
  kHarvestDone = 1,
  kHarvestCancelled = 2,
};

// Requests made while one address is followed (the first one included).
constexpr int kMaxRedirectRequests = 11;
// How often a video page may hand over a new address during one harvest.
constexpr int kMaxVideoPageRounds = 4;

// The video page analysis for ".html" pages: the page address in, -7 and
// "<stream address>/<file name>" out when it found a video, anything else when not.
using VideoPeekFn = std::function<int(const std::string& pageUrl, const std::atomic<uint32_t>& stop,
                                      std::string& result)>;

struct HarvestRequest {
  std::string pageAddress;
  bool takePictures = true;
  protocols::ProxySettings proxy;
  int answerTimeoutSec = 5000;
  int readTimeoutSec = 5000;
  // The analysis for ".html" pages; empty: the program's own (CHTMLPeeker),
  // unless analyseVideoPages is off.
  VideoPeekFn videoPeek;
  bool analyseVideoPages = true;
};

struct HarvestResult {
  int outcome = kHarvestFailed;
  std::string address;  // the page address as finally fetched
  std::string name;     // its file name (the server's, when it named one)
  std::vector<LeechItem> items;
  int truncated = 0;    // the page or the item list hit its limit
};

// Reports a status text by string id (0: empty status) from the harvest's thread.
using StatusFn = std::function<void(uint32_t stringId)>;

class CLinkHarvester {
 public:
  CLinkHarvester() = default;
  CLinkHarvester(const CLinkHarvester&) = delete;
  CLinkHarvester& operator=(const CLinkHarvester&) = delete;

  // One harvest; returns the outcome (also in result.outcome). A stop ends it
  // as cancelled with an empty status and no items.
  int Run(const HarvestRequest& request, HarvestResult& result, const StatusFn& report = {});

  // Any thread: the harvest ends at its next step or element; a request or read
  // in progress is broken off.
  void Stop();
  bool Stopped() const { return stop_.load() != 0; }
  const std::atomic<uint32_t>& StopFlag() const { return stop_; }

 private:
  // Fetches the page text; 1 read, 0 failed, -1 stopped.
  int Fetch(const HarvestRequest& request, HarvestResult& result, std::string& body, const StatusFn& report);
  int ReadBody(protocols::CGenericProtocol& http, int64_t openResult, uint64_t contentLength,
               int timeoutSec, std::string& body, int& truncated);
  void SetActive(protocols::CGenericProtocol* p);
  int PeekVideo(const HarvestRequest& request, const std::string& address, std::string& found);

  std::atomic<uint32_t> stop_{0};
  std::mutex activeMutex_;
  protocols::CGenericProtocol* active_ = nullptr;
  webanalysis::CHTMLPeeker* activePeeker_ = nullptr;
};

}  // namespace harvest
