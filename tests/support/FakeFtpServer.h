// A scripted FTP server on 127.0.0.1 that serves one file: it answers the
// commands a download client sends (USER, PASS, CWD, TYPE, SIZE, PASV, PORT,
// REST, RETR, plus proxy-style SITE/OPEN), records every command line, and lets
// a test replace any reply or cut the data connection short.
//
//   zvtest::FakeFtpScript script;
//   script.content = "0123456789";
//   script.replies["SIZE"] = "550 not here";
//   zvtest::FakeFtpServer ftp(script);
//   ... open "ftp://127.0.0.1:" + port + "/pub/a.iso" ...
//   EXPECT_THAT(ftp.Commands(), Contains("REST 0"));
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/FakeServer.h"

namespace zvtest {

struct FakeFtpScript {
  std::string greeting = "220 Fake FTP ready";
  std::string content;        // the file's bytes
  std::string fileName = "a.iso";
  // Replies that replace the normal one, by command verb ("USER", "PASS",
  // "SIZE", "RETR", ...). A replaced PASV, PORT or RETR opens no data connection.
  std::map<std::string, std::string> replies;
  // Sent after the data connection was set up for RETR; "" = "150 Opening
  // BINARY mode data connection for <fileName> (<size> bytes)."
  std::string retrReply;
  // Close the data connection after this many bytes (a drop mid-transfer).
  size_t dropAfter = static_cast<size_t>(-1);
};

class FakeFtpServer {
 public:
  explicit FakeFtpServer(FakeFtpScript script);
  ~FakeFtpServer();

  uint16_t Port() const { return server_->Port(); }
  std::string Url(const std::string& path) const { return "ftp://127.0.0.1:" + std::to_string(Port()) + path; }
  // Command lines received, over all control connections, in order.
  std::vector<std::string> Commands() const;
  // Where the data connection of an active-mode transfer went (0 when none).
  uint16_t ActivePortUsed() const;

 private:
  void Session(FakeConn& c);

  FakeFtpScript script_;
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  uint16_t activePort_ = 0;
  std::unique_ptr<FakeTcpServer> server_;
};

}  // namespace zvtest
