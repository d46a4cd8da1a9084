/*
 * Runs real web, FTP and proxy servers as child processes on loopback ports for the tests. Each
 * Start finds the program, prepares a temporary folder and hands StartOnFreePort a makeArgs
 * callback, which builds the set-up for a given port and returns the command line. StartOnFreePort
 * drives ServerProcess, which spawns the program, waits until the port answers and stops it again.
 * A Start that returns nullptr leaves the reason in why. The configuration, logs and served files
 * of a server live in its own folder.
 */
#include "tests/support/RealServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/FakeServer.h"

extern char** environ;

namespace zvtest {
namespace {

// Applies to each attempt, so three silent attempts wait about a minute in all, plus the time to
// stop each process.
constexpr int kStartWaitMs = 20000;
constexpr int kStartAttempts = 3;

// One probe: a real connection to the server, opened and closed again without sending a byte.
bool CanConnect(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

// Starts a server on a free port; the config depends on the port, so a port
// taken by someone else between the choice and the start means another try.
template <typename MakeArgs>
bool StartOnFreePort(ServerProcess& process, uint16_t& port, const std::string& logPath, MakeArgs makeArgs,
                     std::string& why) {
  // Only a server that starts but never listens leads to another try. A program that cannot be
  // spawned would fail on any port, so that ends the loop.
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    port = FreeLoopbackPort();
    if (port == 0) {
      why = "no free loopback port";
      return false;
    }
    // Runs anew for each attempt, so makeArgs must be repeatable and replace whatever it wrote for
    // the previous port.
    std::vector<std::string> argv = makeArgs(port);
    if (argv.empty() || argv[0].empty()) return false;  // makeArgs set why
    if (!process.Start(argv, logPath)) {
      why = "cannot start " + argv[0];
      return false;
    }
    if (process.WaitListening(port, kStartWaitMs)) return true;
    // The old process must be gone before the next attempt rewrites its files.
    process.Stop();
    // A later attempt may still succeed and leaves this text in place, so callers go by the return
    // value and not by why. The log is opened for appending, so it also shows earlier attempts.
    why = argv[0] + " did not listen on 127.0.0.1:" + std::to_string(port) + "; its log: " + ReadFileText(logPath);
  }
  return false;
}

}  // namespace

bool OnCi() {
  const char* ci = std::getenv("CI");
  // Any value except empty, "0" and "false" counts, in exact lower case: "true", "1" and even
  // "False" mean CI.
  return ci != nullptr && *ci != '\0' && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

ServerProcess::~ServerProcess() { Stop(); }

// Spawns argv in the background with its output going to logPath. Returns 1 once the process
// exists, which says nothing yet about listening; WaitListening settles that.
int ServerProcess::Start(const std::vector<std::string>& argv, const std::string& logPath) {
  // One object owns at most one process, so a previous one is ended first.
  Stop();
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // File actions run in the order they were added: descriptor 1 must be the log before it is
  // copied to 2.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child the leader of a new process group whose id is its pid. Stop relies on
  // this to signal the server and its children without hitting the test itself.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals would otherwise be inherited from the test; a blocked SIGTERM, for
  // one, would make Stop wait its full ten seconds.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  std::vector<char*> args;
  // The pointers refer to argv's own strings, which outlive the spawn call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] has to be a path such as FindProgram returns.
  int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return 0;
  pid_ = pid;
  return 1;
}

// Asks without blocking. Finding the child ended also reaps it, so this changes state and is not a
// mere query.
bool ServerProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    // Once reaped, the number may be given to another process, so it must not be signalled or
    // waited for again.
    pid_ = -1;
    return false;
  }
  return true;
}

// Returns 1 when the port accepts a connection, 0 when the time is up or the process has ended. A
// timeout of 0 returns 0 without a probe.
int ServerProcess::WaitListening(uint16_t port, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // Asked before each probe, so a server that quits over a bad configuration or a taken port
    // ends the wait at once.
    if (!Running()) return 0;
    if (CanConnect(port)) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Ends the server in two stages: SIGTERM with up to ten seconds to leave, then SIGKILL for
// whatever remains of the group. Without a process it does nothing, so it can be called
// repeatedly.
void ServerProcess::Stop() {
  if (pid_ <= 0) return;
  // The negated id addresses the whole process group that Start set up.
  const pid_t group = pid_;
  ::kill(-group, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool exited = false;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended too.
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Per-session children (an FTP server's) may outlive their parent.
  ::kill(-group, SIGKILL);
  // After SIGKILL a blocking wait is enough to reap the child; an already reaped one must not be
  // waited for again.
  if (!exited) ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Returns the full path of the first executable match in the listed order, or "" when there is
// none. PATH is not consulted, as the sbin folders are often missing from an ordinary user's.
std::string FindProgram(const std::string& name) {
  // The last two: servers scripts/deps unpacks beside installed ones that
  // Debian would not install together with them.
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/", "/usr/local/sbin/", "/usr/local/bin/",
                          "/opt/zelvo-tests/usr/sbin/", "/opt/zelvo-tests/usr/bin/"}) {
    std::string p = std::string(dir) + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::string();
}

// ---- nginx ----

std::unique_ptr<NginxServer> NginxServer::Start(std::string& why) { return Start(why, Options()); }

// Writes an nginx configuration for plain HTTP or TLS with locations for log-in, chunked answers
// and redirects, then starts it. On failure the unique_ptr destroys the half-made server along
// with its process.
std::unique_ptr<NginxServer> NginxServer::Start(std::string& why, const Options& options) {
  const std::string program = FindProgram("nginx");
  if (program.empty()) {
    why = "nginx is not installed (scripts/deps installs it)";
    return nullptr;
  }
  std::unique_ptr<NginxServer> s(new NginxServer());
  const std::string d = s->dir_.Path();
  if (d.empty()) {
    why = "no temporary folder";
    return nullptr;
  }
  s->root_ = d + "/www";
  // The empty files are there for their folders: www is the document root, tmp takes nginx's
  // temporary paths.
  s->dir_.Write("www/.keep", "");
  s->dir_.Write("tmp/.keep", "");
  // The {PLAIN} mark tells nginx that the password is stored unhashed; /auth/ checks against this
  // file.
  s->dir_.Write("htpasswd", options.authUser + ":{PLAIN}" + options.authPassword + "\n");
  const std::string log = d + "/server.log";
  // TLS needs both the certificate and the key; with just one of them the server speaks plain
  // HTTP.
  const bool tls = !options.tlsCertificate.empty() && !options.tlsKey.empty();
  s->tls_ = tls;
  auto makeArgs = [&](uint16_t port) {
    const std::string p = std::to_string(port);
    // Without daemon and master process, the spawned pid is the server itself, so Running and Stop
    // act on the right process. Under /chunked/ the sub_filter may change the body's size, so
    // nginx drops Content-Length and an HTTP/1.1 client gets chunks. A request for /redirect/abs/f
    // is sent to a full URL, /redirect/rel/f to just "/f". The extraLocations text lands inside
    // the server block and must be complete directives.
    std::string conf =
        "daemon off;\n"
        "master_process off;\n"
        "worker_processes 1;\n"
        "pid " + d + "/nginx.pid;\n"
        "error_log " + d + "/error.log info;\n"
        "events { worker_connections 64; }\n"
        "http {\n" +
        // Each line ends in the connection's serial number, "c" and digits.
        (tls ? "  log_format zv '$request $status $ssl_session_reused c$connection';\n"
               "  access_log " + d + "/access.log zv;\n"
             : "  log_format zv '$remote_addr - $remote_user [$time_local] \"$request\" $status $body_bytes_sent "
               "\"$http_referer\" \"$http_user_agent\" \"$http_range\" c$connection';\n"
               "  access_log " + d + "/access.log zv;\n") +
        "  client_body_temp_path " + d + "/tmp/body;\n"
        "  proxy_temp_path " + d + "/tmp/proxy;\n"
        "  fastcgi_temp_path " + d + "/tmp/fastcgi;\n"
        "  uwsgi_temp_path " + d + "/tmp/uwsgi;\n"
        "  scgi_temp_path " + d + "/tmp/scgi;\n"
        "  default_type application/octet-stream;\n"
        "  keepalive_timeout 30;\n"
        "  server {\n"
        "    listen 127.0.0.1:" + p + (tls ? " ssl" : "") + ";\n" +
        (tls ? "    ssl_certificate " + options.tlsCertificate + ";\n    ssl_certificate_key " + options.tlsKey +
                   ";\n    ssl_protocols TLSv1.2 TLSv1.3;\n"
             : std::string()) +
        "    server_name localhost;\n"
        "    root " + s->root_ + ";\n"
        "    location /auth/ { auth_basic \"zv\"; auth_basic_user_file " + d + "/htpasswd; }\n"
        "    location /chunked/ { alias " + s->root_ + "/; sub_filter '@@zv@@' '@@ZV@@'; sub_filter_once off;"
        " sub_filter_types *; }\n"
        "    location /redirect/abs/ { rewrite ^/redirect/abs/(.*)$ /$1 redirect; }\n"
        "    location /redirect/rel/ { absolute_redirect off; rewrite ^/redirect/rel/(.*)$ /$1 redirect; }\n" +
        options.extraLocations +
        "  }\n"
        "}\n";
    s->dir_.Write("nginx.conf", conf);
    // The -e option names the error log even for messages from before the configuration is read,
    // so a rejected configuration shows up there.
    return std::vector<std::string>{program, "-e", d + "/error.log", "-p", d, "-c", d + "/nginx.conf"};
  };
  if (!StartOnFreePort(s->process_, s->port_, log, makeArgs, why)) {
    // nginx reports its start errors in its own log, which the message from StartOnFreePort does
    // not include.
    why += " " + ReadFileText(d + "/error.log");
    return nullptr;
  }
  return s;
}

std::string NginxServer::Url(const std::string& path) const {
  return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::string NginxServer::AccessLog() const { return ReadFileText(dir_.Path() + "/access.log"); }

// Puts content below the document root and returns the file's path on disk; relative "d/f.bin" is
// served at Url("/d/f.bin").
std::string NginxServer::WriteFile(const std::string& relative, const std::string& content) const {
  std::string p = dir_.Write("www/" + relative, content);
  ::chmod(p.c_str(), 0644);
  return p;
}

// ---- vsftpd ----

std::unique_ptr<FtpServer> FtpServer::Start(std::string& why) { return Start(why, Options()); }

// Starts an anonymous, read-only vsftpd that offers both passive and active data connections.
std::unique_ptr<FtpServer> FtpServer::Start(std::string& why, const Options& options) {
  const std::string program = FindProgram("vsftpd");
  if (program.empty()) {
    why = "vsftpd is not installed (scripts/deps installs it)";
    return nullptr;
  }
  std::unique_ptr<FtpServer> s(new FtpServer());
  const std::string d = s->dir_.Path();
  if (d.empty()) {
    why = "no temporary folder";
    return nullptr;
  }
  s->root_ = d + "/ftp";
  s->dir_.Write("ftp/.keep", "");
  const std::string log = d + "/server.log";
  // With background=NO the spawned process stays the listener, as ServerProcess expects.
  auto makeArgs = [&](uint16_t port) {
    // run_as_launching_user keeps vsftpd in the tester's own account (also
    // as root), without the privilege separation that wants system folders.
    std::string conf =
        "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
        "listen_port=" + std::to_string(port) + "\n"
        "background=NO\n"
        "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
        "anon_root=" + s->root_ + "\n"
        "write_enable=NO\n"
        "run_as_launching_user=YES\n"
        "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
        "pasv_enable=YES\npasv_address=127.0.0.1\n"
        "port_enable=YES\nconnect_from_port_20=NO\n"
        "xferlog_enable=YES\nvsftpd_log_file=" + d + "/vsftpd.log\n"
        "dual_log_enable=NO\nsyslog_enable=NO\nhide_ids=YES\n"
        "idle_session_timeout=120\ndata_connection_timeout=120\n";
    // A zero leaves the line out, and vsftpd then sets no limit. The rate is in bytes per second.
    if (options.maxPerIp != 0) conf += "max_per_ip=" + std::to_string(options.maxPerIp) + "\n";
    if (options.maxRate != 0) conf += "anon_max_rate=" + std::to_string(options.maxRate) + "\n";
    s->dir_.Write("vsftpd.conf", conf);
    return std::vector<std::string>{program, d + "/vsftpd.conf"};
  };
  if (!StartOnFreePort(s->process_, s->port_, log, makeArgs, why)) return nullptr;
  return s;
}

std::string FtpServer::Url(const std::string& path) const {
  return "ftp://127.0.0.1:" + std::to_string(port_) + root_ + path;
}

std::string FtpServer::WriteFile(const std::string& relative, const std::string& content) const {
  std::string p = dir_.Write("ftp/" + relative, content);
  ::chmod(p.c_str(), 0644);
  return p;
}

// ---- tinyproxy ----

std::unique_ptr<HttpProxyServer> HttpProxyServer::Start(std::string& why) { return Start(why, Options()); }

// Starts tinyproxy for loopback clients, with a log-in when options name a user.
std::unique_ptr<HttpProxyServer> HttpProxyServer::Start(std::string& why, const Options& options) {
  const std::string program = FindProgram("tinyproxy");
  if (program.empty()) {
    why = "tinyproxy is not installed (scripts/deps installs it)";
    return nullptr;
  }
  std::unique_ptr<HttpProxyServer> s(new HttpProxyServer());
  const std::string d = s->dir_.Path();
  if (d.empty()) {
    why = "no temporary folder";
    return nullptr;
  }
  // The proxy's own log, which Log() returns; server.log takes what the process prints to its
  // standard output and error.
  s->log_ = d + "/tinyproxy.log";
  const std::string log = d + "/server.log";
  auto makeArgs = [&](uint16_t port) {
    std::string conf =
        "Port " + std::to_string(port) + "\n"
        "Listen 127.0.0.1\n"
        "Timeout 60\n"
        "MaxClients 20\n"
        "Allow 127.0.0.1\n"
        "LogFile \"" + s->log_ + "\"\n"
        "LogLevel Info\n"
        "PidFile \"" + d + "/tinyproxy.pid\"\n";
    // An empty user leaves the line out, so the proxy then asks for no credentials.
    if (!options.authUser.empty()) conf += "BasicAuth " + options.authUser + " " + options.authPassword + "\n";
    s->dir_.Write("tinyproxy.conf", conf);
    // The -d option keeps tinyproxy in the foreground, so its pid stays the one that was spawned.
    return std::vector<std::string>{program, "-d", "-c", d + "/tinyproxy.conf"};
  };
  if (!StartOnFreePort(s->process_, s->port_, log, makeArgs, why)) return nullptr;
  return s;
}

std::string HttpProxyServer::Log() const { return ReadFileText(log_); }

}  // namespace zvtest

namespace zvtest {
namespace {

// Servers started as root serve as "nobody": the folders from the temporary
// folder down to a served file are opened up for everyone to read.
std::string OpenForAll(const std::string& top, const std::string& file) {
  ::chmod(file.c_str(), 0644);
  // Climbs one folder per round: for top "/tmp/t" and file "/tmp/t/www/a/f" it opens /tmp/t/www/a,
  // /tmp/t/www and /tmp/t, then stops. The file must lie below top; the length test ends the climb
  // otherwise.
  for (std::string d = file.substr(0, file.rfind('/')); d.size() >= top.size(); d = d.substr(0, d.rfind('/'))) {
    ::chmod(d.c_str(), 0755);
    if (d == top) break;
  }
  return file;
}

// Runs a program to its end with input fed from a file. Its exit code, or -1.
int RunWithInput(const std::vector<std::string>& argv, const std::string& inputPath, const std::string& logPath) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Standard error joins the log, so the callers can quote it when the program fails.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  // Blocks without a time limit, so this suits only programs that end by themselves.
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // Death by a signal has no exit code and is reported as -1, like a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// ---- apache2 ----

std::unique_ptr<ApacheServer> ApacheServer::Start(std::string& why) {
  // Both programs are needed: htpasswd creates the password file before the server starts.
  const std::string program = FindProgram("apache2");
  const std::string htpasswd = FindProgram("htpasswd");
  if (program.empty() || htpasswd.empty()) {
    why = "apache2 is not installed (scripts/deps installs it)";
    return nullptr;
  }
  std::unique_ptr<ApacheServer> s(new ApacheServer());
  const std::string d = s->dir_.Path();
  if (d.empty()) {
    why = "no temporary folder";
    return nullptr;
  }
  s->root_ = d + "/www";
  OpenForAll(d, s->dir_.Write("www/.keep", ""));
  const std::string log = d + "/server.log";
  // With -b the password comes from the command line and -c creates the file, so nothing is read
  // from the input.
  if (RunWithInput({htpasswd, "-bc", d + "/htpasswd", "zvuser", "zvpass"}, "/dev/null", log) != 0) {
    why = "htpasswd failed: " + ReadFileText(log);
    return nullptr;
  }
  ::chmod((d + "/htpasswd").c_str(), 0644);
  const std::string modules = "/usr/lib/apache2/modules/";
  // Unlike the nginx set-up, modules are loaded by hand here, so a new directive may need its
  // module added to the list.
  auto makeArgs = [&](uint16_t port) {
    const std::string p = std::to_string(port);
    std::string conf = "ServerRoot " + d + "\nPidFile " + d + "/httpd.pid\nListen 127.0.0.1:" + p +
                       "\nServerName 127.0.0.1\nErrorLog " + d + "/error.log\nLogLevel warn\n";
    // Each name fills both parts of the line: "alias" loads alias_module from mod_alias.so.
    for (const char* m : {"mpm_prefork", "authz_core", "authn_core", "authn_file", "auth_basic", "authz_user",
                          "alias", "env", "ratelimit"})
      conf += "LoadModule " + std::string(m) + "_module " + modules + "mod_" + m + ".so\n";
    // Started as root, Apache serves requests under another account, which is why the served
    // folders are opened up. Other users cannot switch accounts, so the lines are left out for
    // them.
    if (::geteuid() == 0) conf += "User nobody\nGroup nogroup\n";
    // Logs the request line, final status, bytes sent and the Range header, so a test can see
    // which part of a file was asked for.
    conf += "LogFormat \"\\\"%r\\\" %>s %O \\\"%{Range}i\\\"\" zv\nCustomLog " + d + "/access.log zv\n";
    // The limit is in KiB per second. The alias below maps /slow/ onto the document root, so one
    // file is to be had at full speed as /f and slowly as /slow/f.
    conf += "<Location /slow/>\n  SetOutputFilter RATE_LIMIT\n  SetEnv rate-limit 256\n</Location>\n";
    conf += "Alias /slow/ " + s->root_ + "/\n";
    conf += "StartServers 1\nMaxRequestWorkers 16\nKeepAlive On\nDocumentRoot " + s->root_ + "\n<Directory " +
            s->root_ + ">\n  Require all granted\n</Directory>\n<Location /auth/>\n  AuthType Basic\n"
            "  AuthName zv\n  AuthUserFile " + d + "/htpasswd\n  Require valid-user\n</Location>\n";
    // The status is part of the path: /r307/a.bin answers 307 and leads to /a.bin on this same
    // server, hence the port in the target.
    for (const char* code : {"301", "302", "303", "307", "308"})
      conf += "RedirectMatch " + std::string(code) + " ^/r" + code + "/(.*)$ http://127.0.0.1:" + p + "/$1\n";
    s->dir_.Write("httpd.conf", conf);
    // The -X option runs Apache as a single process in the foreground, so the spawned pid is the
    // server.
    return std::vector<std::string>{program, "-X", "-d", d, "-f", d + "/httpd.conf"};
  };
  if (!StartOnFreePort(s->process_, s->port_, log, makeArgs, why)) {
    why += " " + ReadFileText(d + "/error.log");
    return nullptr;
  }
  return s;
}

std::string ApacheServer::Log() const { return ReadFileText(dir_.Path() + "/access.log"); }

std::string ApacheServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string ApacheServer::WriteFile(const std::string& relative, const std::string& content) const {
  // New subfolders need opening as well as the file, or a server running as nobody could not reach
  // it.
  return OpenForAll(dir_.Path(), dir_.Write("www/" + relative, content));
}

// ---- lighttpd ----

std::unique_ptr<LighttpdServer> LighttpdServer::Start(std::string& why) {
  const std::string program = FindProgram("lighttpd");
  if (program.empty()) {
    why = "lighttpd is not installed (scripts/deps installs it)";
    return nullptr;
  }
  std::unique_ptr<LighttpdServer> s(new LighttpdServer());
  const std::string d = s->dir_.Path();
  if (d.empty()) {
    why = "no temporary folder";
    return nullptr;
  }
  s->root_ = d + "/www";
  OpenForAll(d, s->dir_.Write("www/.keep", ""));
  // The plain backend reads lines of user and password joined by a colon, unhashed.
  s->dir_.Write("users", "zvuser:zvpass\n");
  const std::string log = d + "/server.log";
  auto makeArgs = [&](uint16_t port) {
    // /auth/ asks for a basic log-in, and /redirect/f leads to /f with status 308, which tells the
    // client to keep its request method.
    std::string conf = "server.document-root = \"" + s->root_ + "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " +
                       std::to_string(port) + "\nserver.errorlog = \"" + d + "/error.log\"\n"
                       "server.modules += (\"mod_auth\", \"mod_authn_file\", \"mod_redirect\")\n"
                       "auth.backend = \"plain\"\nauth.backend.plain.userfile = \"" + d + "/users\"\n"
                       "auth.require = (\"/auth/\" => (\"method\" => \"basic\", \"realm\" => \"zv\", "
                       "\"require\" => \"valid-user\"))\n"
                       "url.redirect = (\"^/redirect/(.*)$\" => \"/$1\")\nurl.redirect-code = 308\n";
    s->dir_.Write("lighttpd.conf", conf);
    // The -D option keeps lighttpd in the foreground for ServerProcess.
    return std::vector<std::string>{program, "-D", "-f", d + "/lighttpd.conf"};
  };
  if (!StartOnFreePort(s->process_, s->port_, log, makeArgs, why)) {
    why += " " + ReadFileText(d + "/error.log");
    return nullptr;
  }
  return s;
}

std::string LighttpdServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LighttpdServer::WriteFile(const std::string& relative, const std::string& content) const {
  return OpenForAll(dir_.Path(), dir_.Write("www/" + relative, content));
}

// ---- pure-ftpd ----

std::unique_ptr<PureFtpServer> PureFtpServer::Start(std::string& why) { return Start(why, Options()); }

// Starts pure-ftpd with one virtual user whose home is the served folder. The account is made by
// pure-pw first, as the server reads the finished database.
std::unique_ptr<PureFtpServer> PureFtpServer::Start(std::string& why, const Options& options) {
  const std::string program = FindProgram("pure-ftpd");
  const std::string purePw = FindProgram("pure-pw");
  if (program.empty() || purePw.empty()) {
    why = "pure-ftpd is not unpacked (scripts/deps unpacks it)";
    return nullptr;
  }
  // Checked before anything is created, so a test run without root gets a clear reason.
  if (::geteuid() != 0) {
    why = "pure-ftpd's virtual users need root";
    return nullptr;
  }
  std::unique_ptr<PureFtpServer> s(new PureFtpServer());
  const std::string d = s->dir_.Path();
  if (d.empty()) {
    why = "no temporary folder";
    return nullptr;
  }
  s->root_ = d + "/ftp";
  OpenForAll(d, s->dir_.Write("ftp/.keep", ""));
  const std::string log = d + "/server.log";
  // pure-pw asks for the new password and then for its repetition, so the input holds it on two
  // lines.
  const std::string twice = std::string(kPassword) + "\n" + kPassword + "\n";
  const std::string input = s->dir_.Write("password-input", twice);
  // The virtual user maps to the unprivileged id 65534, so the served files must be readable for
  // everyone. -m together with -F builds the database at once from the passwd file.
  if (RunWithInput({purePw, "useradd", kUser, "-u", "65534", "-g", "65534", "-d", s->root_, "-f", d + "/passwd",
                    "-m", "-F", d + "/users.pdb"},
                   input, log) != 0) {
    why = "pure-pw failed: " + ReadFileText(log);
    return nullptr;
  }
  // No configuration file here: all settings, the port among them, are arguments. Without a daemon
  // option the process stays in the foreground.
  auto makeArgs = [&](uint16_t port) {
    // -E: no anonymous login; -A: everyone confined to the home folder;
    // -H: no name look-ups; -4: IPv4 only.
    std::vector<std::string> args{program, "-S", "127.0.0.1," + std::to_string(port), "-l",
                                  "puredb:" + d + "/users.pdb", "-E", "-A", "-H", "-4", "-u", "1",
                                  "-p", "30000:50000"};
    // -C: sessions from one address.
    if (options.maxPerIp != 0) args.insert(args.end(), {"-C", std::to_string(options.maxPerIp)});
    // -T upload:download, KiB/s: an empty upload is no limit.
    if (options.downloadKiBPerSecond != 0)
      args.insert(args.end(), {"-T", ":" + std::to_string(options.downloadKiBPerSecond)});
    return args;
  };
  if (!StartOnFreePort(s->process_, s->port_, log, makeArgs, why)) return nullptr;
  return s;
}

std::string PureFtpServer::Url(const std::string& path) const {
  // Unlike FtpServer::Url this leaves root_ out: the user is confined to the home folder, so "/a"
  // is the file a directly below it.
  return "ftp://127.0.0.1:" + std::to_string(port_) + path;
}

std::string PureFtpServer::WriteFile(const std::string& relative, const std::string& content) const {
  // Opens the path for the virtual user's id, which does not own these files.
  return OpenForAll(dir_.Path(), dir_.Write("ftp/" + relative, content));
}

}  // namespace zvtest
