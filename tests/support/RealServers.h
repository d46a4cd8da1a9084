// Real servers a user would meet, started by tests on 127.0.0.1 only, on free
// ports, with configurations written into a temporary folder, run as the
// current user where the server allows it, and stopped (with every process they
// started) when the object goes away.
//
//   std::string why;
//   auto nginx = zvtest::NginxServer::Start(why);
//   ZV_REQUIRE_SERVER(nginx, why);   // fails on CI, skips elsewhere
//   nginx->WriteFile("dir/file.bin", bytes);
//   ... fetch nginx->Url("/dir/file.bin") ...
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace zvtest {

// True on CI (CI=true in the environment): a server that cannot start is a failure there.
bool OnCi();

// A missing server fails the test on CI and skips it elsewhere, with the reason.
#define ZV_REQUIRE_SERVER(server, why)                                   \
  do {                                                                   \
    if (!(server)) {                                                     \
      if (::zvtest::OnCi()) FAIL() << "server did not start: " << (why); \
      else GTEST_SKIP() << "server did not start: " << (why);            \
    }                                                                    \
  } while (0)

// A program started with an argument vector (never a shell) in a process group
// of its own; Stop ends the whole group.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts argv[0] with output to logPath. 1/0.
  int Start(const std::vector<std::string>& argv, const std::string& logPath);
  // Waits until 127.0.0.1:port accepts a connection while the process lives. 1/0.
  int WaitListening(uint16_t port, int timeoutMs);
  bool Running();
  void Stop();

 private:
  pid_t pid_ = -1;
};

// The full path of a program in the usual system folders, or "".
std::string FindProgram(const std::string& name);

class NginxServer {
 public:
  struct Options {
    // Basic authentication of every path under /auth/.
    std::string authUser = "zvuser";
    std::string authPassword = "zvpass";
    // More location blocks for the server block, as nginx configuration text.
    std::string extraLocations;
    // Both set: the server speaks only TLS (https) with this certificate
    // chain and key (PEM files), and its access log says per request whether
    // the TLS session was resumed.
    std::string tlsCertificate{};
    std::string tlsKey{};
  };
  // Serves Root() on 127.0.0.1:Port(). Besides plain files (with ranges):
  //   /auth/...          needs Basic authentication (Options)
  //   /chunked/...       the file, sent with a chunked body and no ranges
  //   /redirect/abs/X    302 to the absolute URL of /X
  //   /redirect/rel/X    302 with the relative Location /X
  static std::unique_ptr<NginxServer> Start(std::string& why);
  static std::unique_ptr<NginxServer> Start(std::string& why, const Options& options);

  uint16_t Port() const { return port_; }
  const std::string& Root() const { return root_; }
  // http://127.0.0.1:port/path, or https://localhost:port/path for a TLS server
  // (the name its test certificates carry).
  std::string Url(const std::string& path) const;
  std::string WriteFile(const std::string& relative, const std::string& content) const;
  // The access log so far. A TLS server writes "<request line> <status>
  // <r or .>" per request, r when the request came on a resumed session; a
  // plain one nginx's "combined" line and the Range header in quotes. Both
  // end in " c" and the serial number of the connection the request came on.
  std::string AccessLog() const;

 private:
  TempDir dir_;
  ServerProcess process_;
  uint16_t port_ = 0;
  std::string root_;
  bool tls_ = false;
};

// vsftpd with anonymous login only (the user "anonymous", any password), read
// only, passive and active mode, REST. It runs in the tester's own account and
// so cannot confine sessions to Root(): Url(path) names the file by its full
// path on this machine (the server listens on 127.0.0.1 only).
class FtpServer {
 public:
  struct Options {
    uint32_t maxPerIp = 0;    // sessions from one address; 0: no limit (a 421 greets the one over)
    uint32_t maxRate = 0;     // bytes per second of each transfer; 0: no limit
  };
  static std::unique_ptr<FtpServer> Start(std::string& why);
  static std::unique_ptr<FtpServer> Start(std::string& why, const Options& options);

  uint16_t Port() const { return port_; }
  const std::string& Root() const { return root_; }
  std::string Url(const std::string& path) const;
  std::string WriteFile(const std::string& relative, const std::string& content) const;

 private:
  TempDir dir_;
  ServerProcess process_;
  uint16_t port_ = 0;
  std::string root_;
};

// tinyproxy as a forward HTTP proxy for clients on 127.0.0.1, optionally asking
// for Basic authentication.
class HttpProxyServer {
 public:
  struct Options {
    std::string authUser;      // empty: no login
    std::string authPassword;
  };
  static std::unique_ptr<HttpProxyServer> Start(std::string& why);
  static std::unique_ptr<HttpProxyServer> Start(std::string& why, const Options& options);

  uint16_t Port() const { return port_; }
  // What the proxy logged (requests it forwarded).
  std::string Log() const;

 private:
  TempDir dir_;
  ServerProcess process_;
  uint16_t port_ = 0;
  std::string log_;
};

// apache2 serving Root() on 127.0.0.1:Port(), ranges on, keep-alive on:
//   /auth/...            needs Basic authentication (zvuser / zvpass)
//   /r301/X ... /r308/X  a redirect with that status to the absolute URL of /X
//   /slow/X              /X at 256 KiB/s per connection
// Started as root it serves as "nobody", so Root() is made readable by all.
class ApacheServer {
 public:
  static std::unique_ptr<ApacheServer> Start(std::string& why);

  uint16_t Port() const { return port_; }
  const std::string& Root() const { return root_; }
  // The access log: one line per request, "request line" status bytes-sent "Range".
  std::string Log() const;
  std::string Url(const std::string& path) const;
  std::string WriteFile(const std::string& relative, const std::string& content) const;

 private:
  TempDir dir_;
  ServerProcess process_;
  uint16_t port_ = 0;
  std::string root_;
};

// lighttpd serving Root() on 127.0.0.1:Port():
//   /auth/...            needs Basic authentication (zvuser / zvpass)
//   /redirect/X          308 to /X
class LighttpdServer {
 public:
  static std::unique_ptr<LighttpdServer> Start(std::string& why);

  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;
  std::string WriteFile(const std::string& relative, const std::string& content) const;

 private:
  TempDir dir_;
  ServerProcess process_;
  uint16_t port_ = 0;
  std::string root_;
};

// pure-ftpd with one virtual user and no anonymous login: "zvuser" with the
// password "zv pass@1", confined to Root() (Url paths are relative to it).
// Needs root (the server switches to the user's account, "nobody"). Debian
// installs one FTP server at a time, so scripts/deps unpacks this one beside
// vsftpd into /opt/zelvo-tests.
class PureFtpServer {
 public:
  static constexpr const char* kUser = "zvuser";
  static constexpr const char* kPassword = "zv pass@1";
  struct Options {
    uint32_t maxPerIp = 0;  // sessions from one address; 0: the server's own limit
    uint32_t downloadKiBPerSecond = 0;  // per transfer; 0: no limit
  };
  static std::unique_ptr<PureFtpServer> Start(std::string& why);
  static std::unique_ptr<PureFtpServer> Start(std::string& why, const Options& options);
  const std::string& Root() const { return root_; }

  uint16_t Port() const { return port_; }
  // ftp://127.0.0.1:port + path, without a login.
  std::string Url(const std::string& path) const;
  std::string WriteFile(const std::string& relative, const std::string& content) const;

 private:
  TempDir dir_;
  ServerProcess process_;
  uint16_t port_ = 0;
  std::string root_;
};

}  // namespace zvtest
