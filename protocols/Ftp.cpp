/*
 * Drives one FTP session over three sockets: control_ carries commands and replies, data_ the
 * file, and listen_ waits for the server in active mode. Open resets the object and hands over to
 * DoOpen, which goes through address checks, login, folder, size and data connection in that order
 * and stops at the first failure with a Reason. Open then closes the sockets and turns the Reason
 * into a result code. After a successful Open, Read takes bytes from data_ alone. Abort sets flags
 * that the steps check between blocking calls.
 */
#include "protocols/Ftp.h"

#include <chrono>
#include <random>
#include <thread>

#include "foundation/URLString.h"
#include "platform/Diag.h"
#include "protocols/FtpReply.h"
#include "protocols/LineReader.h"
#include "protocols/NumberText.h"

namespace protocols {
namespace {

// Numbers the CFTP objects; OpenDataActive mixes the number into its choice of port, so that
// parallel downloads are less likely to pick the same one.
std::atomic<uint32_t> g_objectCounter{0};

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would otherwise be
// negative and count as control characters.
bool HasControlChar(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// Expects the port to be cut off already, since ":" is refused. The host may also become part of a
// proxy command, so blanks and line breaks must not pass.
bool HostOk(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

// The first digit decides how a reply is treated: 1 transfer starting, 2 done, 3 more input
// wanted, 4 and 5 failure. An empty reply gives '\0', which matches none of them.
char ClassOf(const std::string& reply) { return reply.empty() ? '\0' : reply[0]; }

// Each thread has its own generator, so no lock is needed; the thread id in the seed keeps threads
// that start together apart.
uint32_t RandomNumber() {
  thread_local std::mt19937 rng(static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      std::hash<std::thread::id>()(std::this_thread::get_id())));
  return rng();
}

}  // namespace

CFTP::CFTP() : objectNumber_(g_objectCounter.fetch_add(1)) {}

CFTP::~CFTP() { CloseAll(); }

int64_t CFTP::ResultOfReason(int reason) {
  switch (reason) {
    case kReasonUnreachable:
    case kReasonGreeting4xx:
      return kResultConnectFailed;
    case kReasonPasswordRefused:
      return kResultAuthRequired;
    case kReasonProxyUnreachable:
      return kResultProxyConnectFailed;
    case kReasonProxyLogin:
      return kResultProxyAuthRequired;
    case kReasonNotFound:
      return kResultNotFound;
    // Takes in kReasonCancelled, kReasonBroken and kReasonRefused. An address that DoOpen rejects
    // comes back as kReasonCancelled and so ends here too.
    default:
      return kResultSendFailed;
  }
}

void CFTP::CloseAll() {
  control_.Close();
  data_.Close();
  listen_.Close();
}

// The range end is not used: REST sets only a start, and the server sends on to the end of the
// file, so the caller decides when to stop reading.
int64_t CFTP::Open(uint32_t& canBeResumed, uint32_t& serverSupportsResume, const ProxySettings& proxy,
                   const std::string& url, uint64_t rangeStart, uint64_t, const std::string& userName,
                   const std::string& password, int, std::string&, std::string&, uint64_t& contentLength,
                   const std::string&, const std::string&) {
  canBeResumed = 1;
  serverSupportsResume = 0;
  // Clears what an earlier Abort left behind, so that the same object can be opened again.
  cancelled_ = false;
  control_.ClearAbort();
  data_.ClearAbort();
  listen_.ClearAbort();
  CloseAll();
  uint64_t size = 0;
  const int reason = DoOpen(proxy, url, rangeStart, userName, password, size);
  if (reason == kReasonNone) {
    broken_ = false;
    contentLength = size;
    // Every Open restarts with REST (REST 0 too) and goes no further when
    // the server refuses it: a server that got this far serves any offset,
    // so further connections may each fetch a part of the file.
    serverSupportsResume = 1;
    return static_cast<int64_t>(size);
  }
  broken_ = true;
  CloseAll();
  return ResultOfReason(reason);
}

int CFTP::ReadReply(std::string& reply) {
  SocketByteSource source(control_);
  if (!ReadFtpReply(source, kFtpReplyTimeoutSec, reply)) return 0;
  return reply.size() >= 3 ? 1 : 0;
}

// Adds the line end itself, so cmd must not contain one; DoOpen checks the texts that go in. The
// reply is emptied first, so a failed send leaves no older reply to be misread.
int CFTP::Command(const std::string& cmd, std::string& reply) {
  reply.clear();
  if (!control_.SendText(cmd + "\r\n")) return 0;
  return ReadReply(reply);
}

// Used for the server itself and for logins passed through a proxy. A 2xx to USER means no
// password is wanted; only a 3xx leads on to PASS. For example, 331 then 230 gives kReasonNone,
// 331 then 530 gives kReasonPasswordRefused, and 331 then 421 gives kReasonUnreachable.
int CFTP::LoginUserPass(const std::string& user, const std::string& password) {
  std::string reply;
  if (!Command("USER " + user, reply)) return kReasonBroken;
  if (ClassOf(reply) == '2') return kReasonNone;
  // A server without anonymous access says "530" to the user name already.
  if (reply.compare(0, 3, "530") == 0) return kReasonPasswordRefused;
  if (ClassOf(reply) != '3') return kReasonUnreachable;
  if (!Command("PASS " + password, reply)) return kReasonBroken;
  if (ClassOf(reply) == '2') return kReasonNone;
  if (reply.compare(0, 3, "530") == 0) return kReasonPasswordRefused;
  return kReasonUnreachable;
}

// Checks the address before any socket is created. On failure it returns with the sockets as they
// are; Open closes them.
int CFTP::DoOpen(const ProxySettings& proxy, const std::string& url, uint64_t rangeStart, std::string user,
                 std::string password, uint64_t& size) {
  // The host lies between the second and the third "/", the path follows it.
  size_t s1 = url.find('/');
  size_t s2 = s1 == std::string::npos ? s1 : url.find('/', s1 + 1);
  size_t s3 = s2 == std::string::npos ? s2 : url.find('/', s2 + 1);
  if (s3 == std::string::npos) return kReasonCancelled;
  std::string host = url.substr(s2 + 1, s3 - s2 - 1);
  // A login written in the address is dropped, as the account comes in through the parameters. The
  // last "@" is taken because a password may contain one.
  size_t at = host.rfind('@');
  if (at != std::string::npos) host = host.substr(at + 1);
  uint32_t port = 21;
  size_t colon = host.find(':');
  if (colon != std::string::npos) {
    const std::string portText = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
        ParseDecimal32(portText, port) != kNumberOk || port == 0 || port > 65535)
      return kReasonCancelled;
  }
  // FTP takes no escapes: "%20" in an address means a blank in the name on
  // the server. Decoded before the control check, so that an encoded line
  // break is refused like a raw one.
  const std::string path = DecodePercents(url.substr(s3));
  // The path starts with "/", so a slash is found even for a file in the root: "/a.iso" gives
  // folder "/" and name "a.iso".
  const size_t lastSlash = path.rfind('/');
  directory_ = path.substr(0, lastSlash + 1);
  fileName_ = Trim(path.substr(lastSlash + 1));
  // Texts from the URL and the account go into commands: a line break in them
  // would smuggle in a command of their own.
  if (!HostOk(host) || HasControlChar(path) || HasControlChar(user) || HasControlChar(password))
    return kReasonCancelled;

  if (cancelled_) return kReasonCancelled;
  if (!control_.Create()) return kReasonCancelled;
  if (user.empty()) user = "anonymous";
  if (password.empty()) password = kAnonymousPassword;

  std::string reply;
  int reason = kReasonNone;
  const uint32_t proxyType = proxy.ftpType;
  if (proxyType == 0) {
    if (!control_.Connect(host, port)) return kReasonUnreachable;
    if (!ReadReply(reply)) return kReasonUnreachable;
    if (ClassOf(reply) == '4') return kReasonGreeting4xx;
    if (ClassOf(reply) != '2') return kReasonUnreachable;
    reason = LoginUserPass(user, password);
  } else {
    // The proxy's account goes into commands as well, so it gets the same check as the user's.
    if (HasControlChar(proxy.ftpUserName) || HasControlChar(proxy.ftpPassword)) return kReasonCancelled;
    if (!control_.Connect(proxy.ftpHost, proxy.ftpPort)) return kReasonProxyUnreachable;
    if (!ReadReply(reply)) return kReasonProxyUnreachable;
    if (ClassOf(reply) == '4') return kReasonGreeting4xx;
    if (ClassOf(reply) != '2') return kReasonProxyUnreachable;
    if (proxy.ftpLogin != 0) {
      if (!Command("USER " + proxy.ftpUserName, reply)) return kReasonProxyLogin;
      if (ClassOf(reply) == '3') {
        if (!Command("PASS " + proxy.ftpPassword, reply) || ClassOf(reply) != '2') return kReasonProxyLogin;
      } else if (ClassOf(reply) != '2') {
        return kReasonProxyLogin;
      }
    }
    if (proxyType == 4 || proxyType == 5) {
      if (!Command((proxyType == 4 ? "OPEN " : "SITE ") + host, reply)) return kReasonBroken;
      if (ClassOf(reply) != '3') return kReasonUnreachable;
      reason = LoginUserPass(user, password);
    } else {
      reason = LoginUserPass(user + "@" + host + ":" + std::to_string(port), password);
    }
  }
  if (reason != kReasonNone) return reason;

  // SIZE and RETR below send the bare file name, so the folder must be changed first.
  if (!Command("CWD " + directory_, reply)) return kReasonBroken;
  if (ClassOf(reply) != '2') return kReasonNotFound;
  if (!Command("TYPE I", reply)) return kReasonBroken;
  if (ClassOf(reply) != '2') return kReasonRefused;
  uint64_t sizeFromSize = 0;
  if (!Command("SIZE " + fileName_, reply)) return kReasonBroken;
  // A refused or unreadable SIZE is not an error; the 0 makes the code below try the reply to
  // RETR.
  if (ClassOf(reply) == '2' && !ParseSizeReply(reply, sizeFromSize)) sizeFromSize = 0;
  if (!Command("TYPE I", reply)) return kReasonBroken;
  if (ClassOf(reply) != '2') return kReasonRefused;

  std::string retrReply;
  reason = proxy.pasvMode != 0 ? OpenDataPassive(rangeStart, retrReply) : OpenDataActive(rangeStart, retrReply);
  if (reason != kReasonNone) return reason;

  size = sizeFromSize;
  if (size == 0 && !ParseSizeFrom150(retrReply, fileName_, size)) size = 0;
  // A successful Open therefore never reports size 0; an empty file ends as kReasonNotFound, like
  // one of unknown size.
  if (size == 0) return kReasonNotFound;
  return kReasonNone;
}

int CFTP::OpenDataPassive(uint64_t rangeStart, std::string& retrReply) {
  std::string reply;
  if (!Command("PASV", reply)) return kReasonBroken;
  uint32_t announced = 0, dataPort = 0;
  if (ClassOf(reply) != '2' || !ParsePasvReply(reply, announced, dataPort)) return kReasonRefused;
  // REST applies to the transfer command that follows it, so it is sent after PASV and directly
  // before RETR.
  if (!Command("REST " + std::to_string(rangeStart), reply)) return kReasonBroken;
  if (ClassOf(reply) != '3') return kReasonRefused;
  // Sent without waiting for the reply: a server may hold back its 150 until the data connection
  // is made, so reading here could block until the timeout.
  if (!control_.SendText("RETR " + fileName_ + "\r\n")) return kReasonBroken;
  if (cancelled_) return kReasonCancelled;
  // The data connection goes to the server we are talking to: the address in
  // the reply is often a private one behind NAT, and a hostile server could
  // point it anywhere. Only its port is taken.
  if (!data_.Create() || !data_.ConnectAddress(control_.PeerAddress(), dataPort)) return kReasonUnreachable;
  if (!ReadReply(retrReply)) return kReasonBroken;
  if (ClassOf(retrReply) != '1') return kReasonNotFound;
  return kReasonNone;
}

// The listener must be ready before PORT is sent, as the server may connect as soon as it has
// RETR.
int CFTP::OpenDataActive(uint64_t rangeStart, std::string& retrReply) {
  // Our address as the server sees it: the local end of the control connection.
  uint32_t localAddress = 0, localPort = 0;
  if (!control_.LocalAddress(localAddress, localPort)) return kReasonBroken;
  std::string addressText = TcpSocket::AddressText(localAddress);
  for (char& c : addressText)
    if (c == '.') c = ',';
  if (cancelled_) return kReasonCancelled;
  if (!listen_.Create()) return kReasonBroken;
  // Gives a port from 5800 to 10799. Object 3 with a random part of 41234 gives 41253 % 5000 +
  // 5800 = 7053, which PORT sends as "27,141" (27 * 256 + 141).
  const uint32_t port = (objectNumber_ + RandomNumber() % 100000u + 16u) % 5000u + 5800u;
  if (!listen_.Bind(localAddress, port)) {
    platform::DiagLine("Bind Port " + std::to_string(port) + " FAILED");
    return kReasonBroken;
  }
  if (!listen_.Listen(5)) return kReasonBroken;
  std::string reply;
  if (!Command("PORT " + addressText + "," + std::to_string(port / 256) + "," + std::to_string(port % 256), reply))
    return kReasonBroken;
  if (ClassOf(reply) != '2') return kReasonRefused;
  if (!Command("REST " + std::to_string(rangeStart), reply)) return kReasonBroken;
  if (ClassOf(reply) != '3') return kReasonRefused;
  if (!Command("RETR " + fileName_, retrReply)) return kReasonBroken;
  if (ClassOf(retrReply) != '1') return kReasonNotFound;
  // A server that announced the transfer but never connects must not hold the
  // connection thread forever; only the server itself may connect.
  if (!listen_.Accept(data_, kFtpReplyTimeoutSec)) return kReasonBroken;
  if (data_.PeerAddress() != control_.PeerAddress()) return kReasonBroken;
  // One transfer needs one connection, so the port is given up at once. The failure returns above
  // leave that to Open.
  listen_.Close();
  return kReasonNone;
}

// All or nothing: a short read closes the data connection, and a new Open is needed to go on.
// Length 0 also returns 0 but leaves broken_ alone, so IsBroken tells the two apart.
uint32_t CFTP::Read(void* buffer, uint32_t length, int) {
  if (length == 0) return 0;
  if (data_.ReceiveExact(buffer, length, kFtpReplyTimeoutSec)) {
    broken_ = false;
    return length;
  }
  data_.Close();
  broken_ = true;
  return 0;
}

// Closes nothing, since the owning thread may be inside a call on these sockets; that thread
// closes them once its call has failed.
void CFTP::Abort() {
  broken_ = true;
  cancelled_ = true;
  control_.Abort();
  data_.Abort();
  listen_.Abort();
}

}  // namespace protocols
