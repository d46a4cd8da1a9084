// CFTP: fetching one file over FTP. Each Open logs in (directly or through an
// FTP proxy of type 3, 4 or 5), changes to the file's folder, learns the size,
// opens a passive or active data connection, restarts at the range start and
// starts the retrieval; Read then takes the file's bytes from the data connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "protocols/GenericProtocol.h"
#include "protocols/TcpSocket.h"

namespace protocols {

// Sent as the password of an anonymous login when none is given.
inline constexpr const char kAnonymousPassword[] = "zelvodm@example.com";

class CFTP : public CGenericProtocol {
 public:
  CFTP();
  ~CFTP() override;

  int IsBroken() const override { return broken_.load() ? 1 : 0; }
  int64_t Open(uint32_t& canBeResumed, uint32_t& serverSupportsResume, const ProxySettings& proxy,
               const std::string& url, uint64_t rangeStart, uint64_t rangeEnd, const std::string& userName,
               const std::string& password, int answerTimeoutSec, std::string& location, std::string& fileName,
               uint64_t& contentLength, const std::string& extraHeaders, const std::string& cookie) override;
  // Reads from the data connection with a 120 s wait per receive (timeoutSec is not used).
  uint32_t Read(void* buffer, uint32_t length, int timeoutSec) override;
  void Abort() override;
  int GetType() const override { return kTypeFtp; }

  const std::string& Directory() const { return directory_; }
  const std::string& FileName() const { return fileName_; }

  // Why an Open failed; mapped to a ResultCode at its end.
  enum Reason {
    kReasonNone = -1,
    kReasonCancelled = 0,
    kReasonUnreachable = 1,
    kReasonGreeting4xx = 2,
    kReasonPasswordRefused = 5,
    kReasonBroken = 6,
    kReasonProxyUnreachable = 7,
    kReasonProxyLogin = 8,
    kReasonRefused = 9,
    kReasonNotFound = 10,
  };
  static int64_t ResultOfReason(int reason);

 private:
  int DoOpen(const ProxySettings& proxy, const std::string& url, uint64_t rangeStart, std::string user,
             std::string password, uint64_t& size);
  int LoginUserPass(const std::string& user, const std::string& password);
  int OpenDataPassive(uint64_t rangeStart, std::string& retrReply);
  int OpenDataActive(uint64_t rangeStart, std::string& retrReply);
  // Sends cmd + CR LF and reads the reply's first line. 1 when a reply of at
  // least three characters came back.
  int Command(const std::string& cmd, std::string& reply);
  int ReadReply(std::string& reply);
  void CloseAll();

  std::atomic<bool> broken_{false};
  std::string directory_;
  std::string fileName_;
  TcpSocket control_;
  TcpSocket data_;
  TcpSocket listen_;
  std::atomic<bool> cancelled_{false};
  uint32_t objectNumber_;
};

}  // namespace protocols
