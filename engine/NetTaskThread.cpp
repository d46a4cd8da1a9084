#include "engine/NetTaskThread.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "engine/DownloadService.h"
#include "engine/DownloadingJob.h"
#include "foundation/FileHelpers.h"
#include "foundation/ServerFileName.h"
#include "foundation/ThreadLib.h"
#include "foundation/URLString.h"
#include "platform/Diag.h"
#include "protocols/Ftp.h"
#include "protocols/Http.h"
#include "protocols/Mms.h"
#include "protocols/ProxySettingsFill.h"
#include "protocols/SiteAccounts.h"
#include "webanalysis/HtmlPeeker.h"
#include "webanalysis/VideoPage.h"

using namespace protocols;

namespace {

// One read takes at most this many bytes (whole cells of the current block):
// a block is usually fetched with a single receive and a single write.
constexpr uint32_t kReadBufferSize = 64 * 1024;
// Sequential bodies: time allowed per receive, in seconds.
constexpr int kSequentialTimeoutSec = 5000;
constexpr uint32_t kLiveReadSize = 4096;
// Chunks larger than this are refused rather than buffered.
constexpr uint32_t kMaxChunk = 16u * 1024 * 1024;

// Read buffers outlive their connections: a burst of short downloads takes
// the same few buffers in turn instead of allocating (and faulting in) 64 KiB
// for each. At most kKeptBuffers wait between connections.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ~ReadBuffer() { Release(); }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  void Acquire() {
    if (data_) return;
    {
      Pool& p = ThePool();
      std::lock_guard<std::mutex> l(p.m);
      if (!p.kept.empty()) {
        data_ = std::move(p.kept.back());
        p.kept.pop_back();
        return;
      }
    }
    data_.reset(new uint8_t[kReadBufferSize]);  // no need to clear: only what was read is used
  }
  uint8_t* data() { return data_.get(); }
  size_t size() const { return data_ ? kReadBufferSize : 0; }

 private:
  static constexpr size_t kKeptBuffers = 32;
  void Release() {
    if (!data_) return;
    Pool& p = ThePool();
    std::lock_guard<std::mutex> l(p.m);
    if (p.kept.size() < kKeptBuffers) p.kept.push_back(std::move(data_));
  }
  struct Pool {
    std::mutex m;
    std::vector<std::unique_ptr<uint8_t[]>> kept;
  };
  // Never destroyed: a connection may end while the process exits.
  static Pool& ThePool() {
    static Pool* pool = new Pool;
    return *pool;
  }
  std::unique_ptr<uint8_t[]> data_;
};
// Redirect hops before the download fails.
constexpr int kMaxRedirects = 20;
constexpr uint32_t kIdleWaitMs = 500;
constexpr uint32_t kRequestedWaitMs = 20;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ExtensionOf(const std::string& fileName) {
  const std::string name = NamePart(fileName);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// A name a server, a page or an address gave us: one plain, visible file
// name in the folder we chose, or "" when it gives none.
std::string UsableName(const std::string& name) { return SafeServerFileName(name); }

protocols::ProxySettings ProxyFromSettings(CSettingsStore* settings) {
  return settings == nullptr ? protocols::ProxySettings() : ProxySettingsFromStore(*settings);
}

// Scheme, host and port of an address, in lower case, the port spelled out:
// what decides whether a redirect leaves the site it came from.
std::string OriginOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return Lower(url);
  const std::string name = Lower(url.substr(0, scheme));
  const size_t begin = scheme + 3;
  size_t end = url.find_first_of("/?#", begin);
  if (end == std::string::npos) end = url.size();
  std::string hostPort = url.substr(begin, end - begin);
  const size_t at = hostPort.rfind('@');
  if (at != std::string::npos) hostPort.erase(0, at + 1);
  hostPort = Lower(hostPort);
  if (hostPort.find(':') == std::string::npos) {
    const char* port = name == "http"    ? "80"
                       : name == "https" ? "443"
                       : name == "ftp"   ? "21"
                       : name == "mms"   ? "1755"
                                         : "";
    hostPort += std::string(":") + port;
  }
  return name + "://" + hostPort;
}

// Pages looked at for a video per first connection, at most: a video address
// that again names a page must not send the thread round in circles.
constexpr int kMaxVideoPeeks = 3;

class NetTaskRunner {
 public:
  explicit NetTaskRunner(NetTask& t) : t_(t), job_(t.job), p_(t.job.Params()) {}

  void Run();
  ThreadOutcome Outcome() const {
    ThreadOutcome o;
    o.stopped = t_.Stopped();
    o.error = error_;
    o.reason = reason_;
    o.noClient = noClient_;
    o.streamEnded = streamEnded_;
    o.bodyCut = bodyCut_;
    o.finishedBefore = finishedBefore_;
    return o;
  }

 private:
  // kRetired: the server turned this connection away while others run; it
  // leaves the download to them.
  enum Reconnect { kReconnected = 1, kReconnectFailed = 0, kWrongRange = -1, kRetired = -2 };

  bool FirstConnection();
  void AfterFirstConnection();
  // Fetches blocks until none is left, starting with block b (entry e), or
  // with a block of its own choosing when b is -1.
  void BlockLoop(int32_t b = -1, BlockEntry* e = nullptr);
  void SequentialRead();
  // 1 when block b is complete, 0 when the answer broke or failed, kYielded
  // when the connection's request was cut short and it left the answer.
  static constexpr int kYielded = 2;
  int FetchBlock(int32_t b, BlockEntry* e);
  // Opens a request from position up to endByte (exclusive; endBlock is the
  // block there, -1 when the request runs to the end of the file, size).
  int Util_Reconnect(uint64_t position, uint64_t size, uint64_t endByte, int32_t endBlock);
  // Gives block b back and lets the caller leave.
  void GiveBack(int32_t b) { job_.Allocator().UnassignBlock(b); }
  bool SwitchUrl(const std::string& url, const std::string& nameOverride);
  // A redirect to another scheme, host or port: the login, the cookie and
  // the extra header text were given for the site we leave and go nowhere
  // else; the new site's stored account, if any, is used instead.
  void LeaveSite(const std::string& url);
  // Throws away what an earlier run fetched, so that this one starts anew.
  void RestartFromBeginning();
  // One more reconnect that brought nothing: false once the retry settings
  // are used up (the job then fails with reason), else after the retry delay.
  bool RetryRound(uint32_t reason);
  // The open HTTP answer was read to its announced end (a part that ended
  // early is no fault of the connection).
  bool AnswerEnded() const {
    return t_.protocol->GetType() == kTypeHttp && static_cast<CHTTP*>(t_.protocol.get())->AnswerEnded();
  }
  // Runs the video page analysis on url. 1: a video was found (videoUrl and
  // name set); 0: none; -1: the thread was stopped meanwhile.
  int PeekVideo(const std::string& url, std::string& videoUrl, std::string& name);
  // Switches to a video the analysis found and names the file after it.
  bool TakeVideo(const std::string& videoUrl, const std::string& name);
  void AutoCategorize();
  bool Fail(uint32_t reason) {
    error_ = true;
    reason_ = reason;
    return false;
  }
  uint64_t Position(int32_t b, uint32_t cellsDone) const {
    return job_.Allocator().GetBlockSize() * static_cast<uint32_t>(b) +
           uint64_t{job_.Allocator().GetCellSize()} * cellsDone + p_.headerLength;
  }
  bool Failing() { return t_.Stopped() || job_.FailReason() >= 0; }
  uint32_t Id() const { return job_.UrlId(); }
  CDownloadListStore& Store() { return job_.Store(); }

  NetTask& t_;
  CDownloadingJob& job_;
  JobParams& p_;
  protocols::ProxySettings proxy_;
  int connected_ = 0;
  bool error_ = false;
  uint32_t reason_ = 0;
  bool noClient_ = false;
  bool streamEnded_ = false;
  bool bodyCut_ = false;
  bool finishedBefore_ = false;
  bool freshFirst_ = false;    // the first connection still stands at byte 0
  bool bodyToClose_ = false;   // an HTTP body without a length: read to the server's close
  bool emptyBody_ = false;     // an HTTP body of length 0: nothing to read
  uint32_t failedRounds_ = 0;  // reconnects in a row that brought no new data
  // The block at which the open connection's answer ends, or -1 when it runs
  // to the end of the file.
  int32_t rangeEndBlock_ = -1;
  // The block the open request was reserved up to (-1: none, as for the
  // first request and FTP), the take-over count when it was reserved, and
  // whether a take-over has cut it since.
  int32_t askedEnd_ = -1;
  uint32_t seenTakeOvers_ = 0;
  bool cutShort_ = false;
  // How far ahead of this connection's reading the server may get: a
  // throttling server sends in bursts, which arrive as reads in quick
  // succession after a quiet spell. The longest such run in this second and
  // the one before (at most kLeadCap) is told to the allocator in blocks.
  void WatchLead(int32_t b, uint32_t bytes);
  static constexpr uint64_t kLeadCap = 8 << 20;
  std::chrono::steady_clock::time_point lastRead_{}, leadSecond_{};
  uint64_t run_ = 0, leadNow_ = 0, leadBefore_ = 0;
  int32_t leadBlocks_ = 0;
  int peeks_ = 0;
  ReadBuffer buffer_;
};

void NetTaskRunner::Run() {
  auto proto = CreateProtocol(job_.GetUrlKind());
  if (!proto) {
    noClient_ = true;
    return;
  }
  t_.SetProtocol(std::move(proto));
  proxy_ = ProxyFromSettings(job_.Env().settings);
  buffer_.Acquire();
  if (!t_.first) {
    BlockLoop();
    return;
  }
  if (job_.FoundFinishedFile()) {
    // The last run ended between moving the file into place and the record
    // saying so: nothing is left to fetch.
    finishedBefore_ = true;
    return;
  }
  Store().MarkConnecting(Id());
  if (!FirstConnection()) return;
  AfterFirstConnection();
}

void NetTaskRunner::AfterFirstConnection() {
  if (!p_.serverSupportResume) job_.Service().ModifySplitDownloadNum(Id(), 1);
  const bool blocks = p_.canBeResumed && !p_.streaming;
  // This connection already delivers from the start of the file: its block is
  // claimed before the next connection exists, which would otherwise take it
  // and leave both to reconnect.
  BlockEntry* e = nullptr;
  const int32_t first = blocks ? job_.Allocator().GetNextBlock(-1, -1, &e) : -1;
  // The next connection is started before the record learns what this one
  // found: each record update may wait for the disk, and every further
  // connection waits for the one before it to connect. The updates keep their
  // order, and this thread stays in the job until they are written.
  const bool going = job_.OnConnected(t_.threadId) != 0;
  CDownloadListStore::Answer answer;
  answer.serverSupportResume = p_.serverSupportResume;
  answer.canBeResumed = p_.canBeResumed;
  answer.size = p_.size;
  answer.isStreaming = p_.streaming;
  answer.expectedMinutes = p_.recordingMinutes;
  Store().MarkAnswered(Id(), answer);
  if (!going) {
    if (first != -1) GiveBack(first);
    return;
  }
  connected_ = 1;
  if (blocks) {
    freshFirst_ = true;
    BlockLoop(first, e);
  } else {
    SequentialRead();
  }
}

int NetTaskRunner::PeekVideo(const std::string& url, std::string& videoUrl, std::string& name) {
  if (peeks_++ >= kMaxVideoPeeks) return 0;
  webanalysis::CHTMLPeeker peeker;
  {
    // From here on a stop of this thread ends the analysis too.
    SemaphoreGuard g(t_.lock);
    if (t_.Stopped()) return -1;
    t_.peeker = &peeker;
  }
  std::string result;
  const int found = peeker.PeekHTMLFile(url, nullptr, result);
  {
    SemaphoreGuard g(t_.lock);
    t_.peeker = nullptr;
  }
  if (t_.Stopped()) return -1;
  if (found != webanalysis::kPeekFound) return 0;
  // The result is the stream's address, "/" and the file name.
  const size_t slash = result.rfind('/');
  if (slash == std::string::npos) return 0;
  videoUrl = result.substr(0, slash);
  name = UsableName(result.substr(slash + 1));
  return !videoUrl.empty() && !name.empty() ? 1 : 0;
}

bool NetTaskRunner::TakeVideo(const std::string& videoUrl, const std::string& name) {
  if (!SwitchUrl(videoUrl, name)) return false;
  if (!job_.Env().keepNames) {
    // The analysis names the file, whatever the extension so far.
    p_.fileName = JoinPath(FolderPart(p_.fileName), name);
    AutoCategorize();
  }
  return true;
}

bool NetTaskRunner::FirstConnection() {
  {
    std::string url = p_.url;
    if (webanalysis::IsYouTubeWatchUrl(url)) {  // also rewrites "#v=" and "#!v=" to "?v="
      p_.url = url;
      std::string videoUrl, name;
      const int peeked = PeekVideo(url, videoUrl, name);
      if (peeked < 0) return false;
      if (peeked > 0 && !TakeVideo(videoUrl, name)) return false;
    }
  }
  int hops = 0;
  uint32_t canBeResumed = 1, serverSupportsResume = 0;
  int64_t result = 0;
  for (;;) {
    if (t_.Stopped()) return false;
    std::string location, serverName;
    uint64_t contentLength = 0;
    const std::string user = p_.userName, password = p_.password;
    result = t_.protocol->Open(canBeResumed, serverSupportsResume, proxy_, p_.url, 0, 0, user, password,
                               p_.answerTimeout, location, serverName, contentLength, p_.extraHeaders, p_.cookie);
    if (result == kResultFileName) {
      // A partial answer's length is its own part; the file's size is the range's total.
      const uint64_t whole =
          t_.protocol->GetType() == kTypeHttp ? static_cast<CHTTP*>(t_.protocol.get())->ResourceSize() : 0;
      if (whole != 0) contentLength = std::min<uint64_t>(whole, kSizeMax);
      serverName = UsableName(serverName);
      if (!job_.Env().keepNames && !HasVideoExtension(p_.fileName) && !serverName.empty())
        p_.fileName = JoinPath(FolderPart(p_.fileName), serverName);
      result = static_cast<int64_t>(contentLength);
    }
    if (result > 0 || result == kResultChunked) {
      // A page rather than a file: maybe a video page.
      const std::string implied = FileNameFromUrl(p_.url);
      if (implied.size() >= 5 && implied.compare(implied.size() - 5, 5, ".html") == 0) {
        std::string videoUrl, name;
        const int peeked = PeekVideo(p_.url, videoUrl, name);
        if (peeked < 0) return false;
        if (peeked > 0) {
          if (!TakeVideo(videoUrl, name)) return false;
          continue;
        }
      }
      break;
    }
    if (result == 0 && !canBeResumed) break;  // a live stream has no length
    if (result == 0 && t_.protocol->GetType() == kTypeHttp) {
      // No length: a body that ends where the server closes (HTTP/1.0,
      // "Connection: close"), or an empty file. Either is read on this one
      // connection, like a chunked body, and cannot resume.
      bodyToClose_ = static_cast<CHTTP*>(t_.protocol.get())->BodyEndsAtClose();
      emptyBody_ = !bodyToClose_;
      canBeResumed = 0;
      serverSupportsResume = 0;
      result = kResultChunked;
      break;
    }
    switch (result) {
      case 0:
        // A body without a length: nothing to lay blocks over.
        if (canBeResumed) {
          DownloadProgress progress;
          progress.bytesReceived = p_.bytesReceived;
          progress.elapsed = p_.elapsed;
          Store().Stop(Id(), p_.blockInfo, progress);
        }
        return false;
      case kResultSendFailed:
      case kResultConnectFailed: {
        if (result == kResultConnectFailed && t_.Stopped()) return false;
        if (job_.CountRetry()) return Fail(result == kResultSendFailed ? kReasonRetriesSend : kReasonRetriesConnect);
        if (t_.WaitStop(p_.retryDelayMs)) return false;
        continue;
      }
      case kResultAuthRequired: {
        if (!job_.AskCredentials(&t_.stop)) return t_.Stopped() ? false : Fail(kReasonAuth);
        // The same answer to the same question would loop for ever.
        if (p_.userName == user && p_.password == password) return Fail(kReasonAuth);
        continue;
      }
      case kResultNotFound:
      case kResultClientError:
      case kResultServerError:
      case kResultOtherStatus:
        return Fail(kReasonNotFound);
      case kResultProxyAuthRequired:
        return Fail(kReasonProxyAuth);
      case kResultUnknownHost:
        return Fail(kReasonUnknownHost);
      case kResultNoStream:
        return Fail(kReasonNoStream);
      case kResultProxyConnectFailed:
        return Fail(kReasonProxyUnreachable);
      case kResultCertExpired:
        return Fail(kReasonCertExpired);
      case kResultCertWrongHost:
        return Fail(kReasonCertWrongHost);
      case kResultCertSelfSigned:
        return Fail(kReasonCertSelfSigned);
      case kResultCertUnknownIssuer:
        return Fail(kReasonCertUnknownIssuer);
      case kResultTlsRefused:
        return Fail(kReasonTlsRefused);
      case kResultRedirect:
        if (++hops > kMaxRedirects) return Fail(kReasonNotFound);
        if (OriginOf(location) != OriginOf(p_.url)) LeaveSite(location);
        if (!SwitchUrl(location, std::string())) return false;
        continue;
      default:
        if (job_.CountRetry()) return Fail(kReasonRetriesSend);
        if (t_.WaitStop(p_.retryDelayMs)) return false;
        continue;
    }
  }

  const bool chunked = result == kResultChunked;
  const uint64_t length = chunked ? kSizeChunked : static_cast<uint64_t>(result);
  job_.SetOpenFlags(t_.protocol->GetType() == kTypeMms ? 1 : 0, chunked ? 0 : canBeResumed, serverSupportsResume);
  // The file on the server changed, so what we have belongs to another file;
  // or an HTTP server no longer serves parts (FTP resumes by REST, which its
  // first answer already accepted), so what we have can never be
  // completed: either way the download starts again from its beginning.
  const bool hadData = p_.bytesReceived != 0 || !p_.blockInfo.empty();
  if ((p_.size != 0 && p_.size != length) || (hadData && !serverSupportsResume && t_.protocol->GetType() == kTypeHttp))
    RestartFromBeginning();
  std::vector<uint8_t> header;
  if (p_.streaming && p_.canBeResumed) {
    auto* mms = static_cast<CMMS*>(t_.protocol.get());
    p_.headerLength = mms->HeaderLength();
    p_.cellSize = mms->PacketSize();
    if (p_.headerLength == 0 || p_.cellSize == 0) {
      p_.headerLength = 0;
      p_.cellSize = CDownloadingJob::kDefaultCellSize;
    }
    header.resize(p_.headerLength);
    if (!header.empty() && t_.protocol->Read(header.data(), p_.headerLength, p_.readTimeout) != p_.headerLength)
      return false;
  }
  const uint32_t cellSize = p_.cellSize != 0 ? p_.cellSize : CDownloadingJob::kDefaultCellSize;
  const bool fresh = p_.size == 0;
  if (fresh) p_.size = length;
  // A disk that cannot hold the file says so now, not with a write error
  // somewhere in the middle of the download.
  if (!job_.DiskHasRoom(fresh)) return Fail(kReasonNoDiskSpace);
  const int prepared = job_.PrepareFile(fresh, cellSize, CDownloadingJob::kCellsPerBlock);
  if (!prepared) return Fail(kReasonWriteFailed);
  if (!header.empty() && !job_.WriteAt(0, header.data(), static_cast<uint32_t>(header.size()))) return false;
  return true;
}

void NetTaskRunner::LeaveSite(const std::string& url) {
  p_.userName.clear();
  p_.password.clear();
  p_.cookie.clear();
  p_.extraHeaders.clear();
  std::string user, password;
  SiteAccount account;
  const std::string site = SiteOfUrl(url);
  if (job_.Env().siteAccount) {
    if (job_.Env().siteAccount(site, user, password)) {
      p_.userName = user;
      p_.password = password;
    }
  } else if (CSiteAccounts::Instance().FindAccountForUrl(url, account)) {
    p_.userName = account.userName;
    p_.password = account.password;
  }
}

void NetTaskRunner::RestartFromBeginning() {
  Store().ResetForRestart(Id());
  if (!p_.tempFileName.empty() && FileExists(p_.tempFileName)) {
    CSettingsStore* s = job_.Env().settings;
    if (s != nullptr && s->GetGeneral().DeleteShredFile)
      ShredFile(p_.tempFileName);
    else
      DeleteFile(p_.tempFileName);
  }
  p_.tempFileName.clear();
  p_.size = 0;
  p_.blockInfo.clear();
  p_.bytesReceived = 0;
}

bool NetTaskRunner::RetryRound(uint32_t reason) {
  ++failedRounds_;
  if (!p_.retryForever && failedRounds_ > p_.retryCount) {
    job_.FailAll(reason);
    return false;
  }
  return !t_.WaitStop(p_.retryDelayMs);
}

bool NetTaskRunner::SwitchUrl(const std::string& url, const std::string& nameOverride) {
  const int kind = UrlKindOf(url);
  if (kind == 3) return Fail(kReasonUnsupportedAddress);
  if (kind != t_.protocol->GetType()) {
    auto next = CreateProtocol(kind);
    if (!next) {
      noClient_ = true;
      return false;
    }
    job_.SetUrlKind(kind);
    t_.SetProtocol(std::move(next));
  }
  p_.url = url;
  if (job_.Env().keepNames) return true;
  if (!HasVideoExtension(p_.fileName)) {
    // Named like a direct address: decoded for people.
    const std::string name = UsableName(nameOverride.empty() ? DecodedFileNameFromUrl(url) : nameOverride);
    if (!name.empty()) p_.fileName = JoinPath(FolderPart(p_.fileName), name);
  }
  AutoCategorize();
  return true;
}

void NetTaskRunner::AutoCategorize() {
  CSettingsStore* s = job_.Env().settings;
  if (s == nullptr || !s->GetGeneral().AutoCategorize) return;
  const std::string ext = Lower(ExtensionOf(p_.fileName));
  if (ext.empty()) return;
  std::vector<uint32_t> parents{kCategoryRoot};
  for (size_t i = 0; i < parents.size() && i < 10000; ++i) {
    for (const CategoryRecord& c : Store().GetSubCategories(parents[i])) {
      for (const std::string& e : c.FileExt) {
        if (Lower(e) == ext && !c.Dir.empty()) {
          p_.fileName = JoinPath(c.Dir, NamePart(p_.fileName));
          job_.SetCategory(c.CATEGORYID);
          return;
        }
      }
      parents.push_back(c.CATEGORYID);
    }
  }
}

int NetTaskRunner::Util_Reconnect(uint64_t position, uint64_t size, uint64_t endByte, int32_t endBlock) {
  if (t_.protocol->GetType() == kTypeMms) {
    auto fresh = CreateProtocol(job_.GetUrlKind());
    if (!fresh) return kReconnectFailed;
    t_.SetProtocol(std::move(fresh));
  } else {
    t_.protocol->Abort();
  }
  if (connected_ == 1) {
    if (!job_.SetConnectionState(t_.threadId, false)) {
      if (!t_.Stopped()) platform::Diag("CDownloadingJob", "Util_Reconnect", 1);
      return kReconnectFailed;
    }
    connected_ = 2;
  }
  for (;;) {
    if (t_.Stopped()) return kReconnectFailed;
    uint32_t canBeResumed = 0, serverSupportsResume = 0;
    uint64_t contentLength = 0;
    std::string location, serverName;
    const int64_t r = t_.protocol->Open(canBeResumed, serverSupportsResume, proxy_, p_.url, position,
                                        endByte == 0 ? 0 : endByte - 1, p_.userName, p_.password, p_.answerTimeout,
                                        location, serverName, contentLength, p_.extraHeaders, p_.cookie);
    if (r >= 0 || (r == kResultFileName && contentLength > 0)) {
      // The answer must start where we asked, or its bytes would land at the
      // wrong place of the file.
      bool rightPlace;
      rangeEndBlock_ = -1;
      if (t_.protocol->GetType() == kTypeFtp) {
        rightPlace = contentLength == size;  // REST was accepted; SIZE names the whole file
      } else if (t_.protocol->GetType() == kTypeHttp && serverSupportsResume) {
        // A part: the client checked that it starts where we asked; it must
        // be a part of this file. It may end before the asked end (its rest
        // comes by a new request once it is read) or run to the file's end.
        const uint64_t whole = static_cast<CHTTP*>(t_.protocol.get())->ResourceSize();
        rightPlace = whole == size;
        if (rightPlace && contentLength + position == endByte) rangeEndBlock_ = endBlock;
      } else if (serverSupportsResume && contentLength + position == endByte) {
        rightPlace = true;
        rangeEndBlock_ = endBlock;
      } else {
        // A server may answer a bounded range with the rest of the file.
        rightPlace =
            (serverSupportsResume && contentLength + position == size) || (position == 0 && contentLength == size);
      }
      if (!rightPlace) {
        t_.protocol->Abort();
        return kWrongRange;
      }
      break;
    }
    if (t_.Stopped()) return kReconnectFailed;
    // An address that is gone, or a login that is refused, stays so: the
    // download ends with its reason at once. Anything else is tried again
    // within the retry settings.
    switch (r) {
      case kResultNotFound:
      case kResultClientError:
      case kResultOtherStatus:
        job_.FailAll(kReasonNotFound);
        return kReconnectFailed;
      case kResultAuthRequired:
        job_.FailAll(kReasonAuth);
        return kReconnectFailed;
      case kResultProxyAuthRequired:
        job_.FailAll(kReasonProxyAuth);
        return kReconnectFailed;
      // A certificate refused on a later connection is refused on every
      // retry too: the download ends with that reason at once, even when the
      // first connection's certificate passed (another server behind the
      // same name, a certificate changed meanwhile).
      case kResultCertExpired:
        job_.FailAll(kReasonCertExpired);
        return kReconnectFailed;
      case kResultCertWrongHost:
        job_.FailAll(kReasonCertWrongHost);
        return kReconnectFailed;
      case kResultCertSelfSigned:
        job_.FailAll(kReasonCertSelfSigned);
        return kReconnectFailed;
      case kResultCertUnknownIssuer:
        job_.FailAll(kReasonCertUnknownIssuer);
        return kReconnectFailed;
      case kResultTlsRefused:
        job_.FailAll(kReasonTlsRefused);
        return kReconnectFailed;
      default:
        break;
    }
    // A server that takes no more connections from us (an FTP server's 421
    // or per-address limit, a refused connect, an HTTP 5xx) is served by the
    // connections it already has: this one leaves, and the download goes on
    // with fewer. The last connection never leaves this way; it retries.
    if ((r == kResultConnectFailed || r == kResultServerError) && job_.RetireIfOthersRemain(t_.threadId))
      return kRetired;
    const uint32_t reason = r == kResultConnectFailed        ? kReasonRetriesConnect
                            : r == kResultProxyConnectFailed ? kReasonProxyUnreachable
                                                             : kReasonRetriesSend;
    if (!RetryRound(reason)) return kReconnectFailed;
  }
  if (connected_ == 0) {
    if (!job_.OnConnected(t_.threadId)) return kReconnectFailed;
  } else if (connected_ == 2) {
    if (!job_.SetConnectionState(t_.threadId, true)) return kReconnectFailed;
  }
  connected_ = 1;
  return kReconnected;
}

int NetTaskRunner::FetchBlock(int32_t b, BlockEntry* e) {
  CNewBlockAllocator& a = job_.Allocator();
  const uint32_t cell = a.GetCellSize();
  const int timeout = p_.readTimeout;
  for (;;) {
    const uint64_t offset = uint64_t{e->cellsDone} * cell;
    if (offset >= e->length) return 1;
    uint64_t want = e->length - offset;
    if (want > buffer_.size()) want = buffer_.size() / cell * cell;
    if (askedEnd_ >= 0) {
      if (const uint32_t takeOvers = a.TakeOvers(); takeOvers != seenTakeOvers_) {
        seenTakeOvers_ = takeOvers;
        const int32_t end = a.RequestEndOf(b);
        cutShort_ = end >= 0 && end < askedEnd_;
      }
      if (cutShort_) {
        // Another connection took over the far part of this request. The
        // server goes on sending past the cut until this connection leaves
        // (a throttling server sends a whole burst at a time): leaving as
        // soon as nothing more has arrived, and asking anew for the rest up
        // to the cut, loses only what is on its way at that moment.
        const uint64_t here = t_.protocol->Available();
        if (here < want) {
          if (here < cell) return kYielded;
          want = here / cell * cell;
        }
      }
    }
    const uint32_t n = static_cast<uint32_t>(want);
    const uint32_t got = t_.protocol->Read(buffer_.data(), n, timeout);
    if (askedEnd_ >= 0 && got == n) WatchLead(b, n);
    // An answer that ended early still hands over its whole cells; the rest
    // of the block comes by a new request from the first missing cell.
    const uint32_t keep = got == n ? n : got / cell * cell;
    if (keep > 0) {
      if (!job_.WriteAt(Position(b, e->cellsDone), buffer_.data(), keep)) return 0;
      a.AdvanceCells(b, (keep + cell - 1) / cell);
      failedRounds_ = 0;
    }
    if (got != n) return 0;
  }
}

void NetTaskRunner::WatchLead(int32_t b, uint32_t bytes) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  if (now - lastRead_ > milliseconds(20)) run_ = 0;
  lastRead_ = now;
  run_ = std::min(run_ + bytes, kLeadCap);
  if (now - leadSecond_ >= seconds(1)) {
    leadSecond_ = now;
    leadBefore_ = leadNow_;
    leadNow_ = 0;
  }
  leadNow_ = std::max(leadNow_, run_);
  const uint64_t block = job_.Allocator().GetBlockSize();
  const auto blocks = static_cast<int32_t>((std::max(leadNow_, leadBefore_) + block - 1) / block);
  if (blocks == leadBlocks_) return;
  leadBlocks_ = blocks;
  job_.Allocator().SetLead(b, blocks);
}

void NetTaskRunner::BlockLoop(int32_t b, BlockEntry* e) {
  CNewBlockAllocator& a = job_.Allocator();
  const uint64_t size = p_.size;
  int32_t positioned = -1;
  if (b == -1) b = a.GetNextBlock(-1, -1, &e);
  for (;;) {
    // Step 2: nothing to fetch just now.
    while (b == -1) {
      if (t_.Stopped() || a.IsComplete()) return;
      t_.protocol->Abort();
      // Free blocks that are all on their way to other connections become
      // free to take as soon as those ask for their next stretch.
      if (t_.WaitStop(a.GetUnassignedCount() > 0 ? kRequestedWaitMs : kIdleWaitMs)) return;
      positioned = -1;
      b = a.GetNextBlock(-1, -1, &e);
    }
    // Step 3: stand at the block's next cell.
    bool ready = b == positioned || (freshFirst_ && Position(b, e->cellsDone) == p_.headerLength);
    freshFirst_ = false;
    int attempts = 0;
    while (!ready) {
      // Later requests ask only for what this connection will fetch before
      // another may start in its way: one that ran to the end of the file would
      // have the server send on past the next connection's start, bytes that
      // are thrown away when this one jumps elsewhere. (FTP has no end to a
      // request.)
      uint64_t endByte = size;
      int32_t endBlock = -1;
      askedEnd_ = -1;
      cutShort_ = false;
      if (t_.protocol->GetType() == kTypeHttp) {
        // What a request asks for is nobody else's until it is fetched (from
        // the moment it is asked, so that nobody starts inside it while it
        // goes out), short of a take-over at the end (CDownloadingJob::Tick).
        seenTakeOvers_ = a.TakeOvers();
        endBlock = a.ReserveRequest(b, job_.SplitNum() > 1, 0);
        askedEnd_ = endBlock;
        if (leadBlocks_ > 0) a.SetLead(b, leadBlocks_);
        endByte = std::min<uint64_t>(size, Position(endBlock, 0));
        if (endByte >= size) endBlock = -1;
      }
      const int rc = Util_Reconnect(Position(b, e->cellsDone), size, endByte, endBlock);
      if (rc == kReconnected) {
        ready = true;
        break;
      }
      if (Failing() || rc == kRetired) {
        GiveBack(b);
        return;
      }
      if (rc == kWrongRange) {
        // The server no longer honours ranges: more connections only make it
        // worse. The last one left keeps trying within the retry limit.
        job_.Service().ModifySplitDownloadNum(Id(), 1);
        Store().SetConnections(Id(), 1);
        if (t_.Stopped() || job_.RetireIfOthersRemain(t_.threadId)) {
          GiveBack(b);
          return;
        }
        if (job_.CountRetry()) {
          GiveBack(b);
          job_.FailAll(kReasonRangesLost);
          return;
        }
        if (t_.WaitStop(p_.retryDelayMs)) {
          GiveBack(b);
          return;
        }
        continue;
      }
      if (++attempts >= 2) {
        GiveBack(b);
        return;
      }
      platform::DiagLine("NetTaskThreadFunc-1");
    }
    const uint64_t roundStart = Position(b, e->cellsDone);
    const int fetched = FetchBlock(b, e);
    if (fetched == 1) {
      // The answer ends where its range ends: the block after that needs a new request.
      positioned = rangeEndBlock_ < 0 || b + 1 < rangeEndBlock_ ? b + 1 : -1;
      b = a.GetNextBlock(b, b + 1, &e);
      if (b == -1 && a.IsComplete()) job_.WakeThreads();
      continue;
    }
    if (fetched == kYielded && !Failing()) {
      positioned = -1;  // the rest of the block, up to the cut, by a new request
      continue;
    }
    if (Failing()) {
      GiveBack(b);
      return;
    }
    // The connection broke inside the block: continue it at its first missing
    // cell. A round that brought no new cell (a server whose answers end
    // before their announced length) counts against the retries and waits
    // the retry delay, so that it cannot turn into a storm of reconnects.
    positioned = -1;
    if (Position(b, e->cellsDone) == roundStart && !AnswerEnded() && !RetryRound(kReasonRetriesSend)) {
      GiveBack(b);
      return;
    }
  }
}

void NetTaskRunner::SequentialRead() {
  CGenericProtocol& proto = *t_.protocol;
  if (emptyBody_) return;
  if (bodyToClose_) {
    auto& http = static_cast<CHTTP&>(proto);
    uint32_t got = 0;
    uint64_t written = 0;
    for (;;) {
      const int r = http.ReadToClose(buffer_.data(), static_cast<uint32_t>(buffer_.size()), kSequentialTimeoutSec, got);
      if (r == 0) return;  // the server closed: that is the body's end
      if (r < 0) {
        bodyCut_ = true;
        return;
      }
      if (!job_.WriteAt(written, buffer_.data(), got)) return;
      written += got;
    }
  }
  if (proto.GetType() == kTypeHttp) {
    std::vector<uint8_t> chunk;
    for (;;) {
      uint32_t n = 0;
      if (!proto.ReadChunkSize(n, kSequentialTimeoutSec)) {
        bodyCut_ = true;
        return;
      }
      if (n == 0) return;  // the zero chunk ends the body
      if (n > kMaxChunk) {
        bodyCut_ = true;
        return;
      }
      chunk.resize(n);
      if (!proto.ReadChunkData(chunk.data(), n, kSequentialTimeoutSec)) {
        bodyCut_ = true;
        return;
      }
      if (!job_.WriteAt(0, chunk.data(), n)) return;
    }
  }
  const bool mms = proto.GetType() == kTypeMms;
  if (p_.canBeResumed) {
    const uint32_t cell = p_.cellSize != 0 ? p_.cellSize : CDownloadingJob::kDefaultCellSize;
    std::vector<uint8_t> buf(cell);
    for (;;) {
      const uint64_t got = job_.BytesReceived();
      if (got >= p_.size) return;
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(cell, p_.size - got));
      const uint32_t n = proto.Read(buf.data(), want, kSequentialTimeoutSec);
      if (n > 0 && !job_.WriteAt(got, buf.data(), n)) return;
      if (n != want) {
        // A stream reports its end through its client; anything else was cut short.
        streamEnded_ = mms && static_cast<CMMS&>(proto).IsEndOfStream();
        if (!streamEnded_) bodyCut_ = true;
        return;
      }
    }
  }
  // A live stream: piece after piece until a read fails.
  std::vector<uint8_t> buf(kLiveReadSize);
  for (bool first = true;; first = false) {
    const uint32_t n = proto.Read(buf.data(), kLiveReadSize, kSequentialTimeoutSec);
    if (first && n > 0 && mms) job_.StartRecordingClock();
    if (n > 0 && !job_.WriteAt(0, buf.data(), n)) return;
    if (n != kLiveReadSize) return;
  }
}

}  // namespace

std::unique_ptr<CGenericProtocol> CreateProtocol(int kind) {
  switch (kind) {
    case 0:
      return std::make_unique<CHTTP>();
    case 1:
      return std::make_unique<CFTP>();
    case 2:
      return std::make_unique<CMMS>();
    default:
      return nullptr;
  }
}

bool HasVideoExtension(const std::string& fileName) {
  const std::string ext = Lower(ExtensionOf(fileName));
  return ext == "flv" || ext == "mp4" || ext == "on2" || ext == "flh";
}

int UrlKindOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return 3;
  const std::string scheme = Lower(url.substr(0, colon));
  if (scheme == "http" || scheme == "https") return 0;  // one client, TLS by address
  if (scheme == "ftp") return 1;
  if (scheme == "mms") return 2;
  return 3;
}

uint32_t NetTaskThreadFunc(void* arg) {
  std::unique_ptr<NetTask> task(static_cast<NetTask*>(arg));
  while (task) {
    CDownloadingJob& job = task->job;
    ThreadOutcome outcome;
    {
      NetTaskRunner runner(*task);
      runner.Run();
      outcome = runner.Outcome();
    }
    // Nobody reaches this thread's connection once it has left the map.
    const int last = job.OnThreadEnded(task->threadId);
    task.reset();
    // Finishing lets the next download start, and its thread can be this one.
    ThreadLib::RoutineEnding();
    if (last == 0) break;
    // May destroy the job. The next download's first connection, when one
    // took the slot, goes on here: no thread to wake, none to put away.
    task = job.Finish(outcome);
    if (task) ThreadLib::RoutineGoesOn();
  }
  return 0;
}
