// Runs inside a private network and mount namespace where the update server's
// name points at 127.0.0.1: serves the answer file on 127.0.0.1:80 for each
// connection and runs the check twice the way the given caller does, printing
// what it got as name=value lines (line feeds in values shown as "|").
//
//   versioncheck_net_child <answer file> dialog|startup
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "versioncheck/VersionFetch.h"

namespace {

std::string Flat(std::string s) {
  for (char& c : s) {
    if (c == '\n') c = '|';
    if (c == '\r') c = '~';
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream f(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string answer = ss.str();
  const std::string mode = argv[2];

  int ls = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(versioncheck::kUpdatePort);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(ls, 4) != 0) {
    std::perror("bind 127.0.0.1:80");
    return 3;
  }
  std::printf("child-ran=1\n");
  std::vector<std::string> requests;
  std::thread server([&] {
    for (int i = 0; i < 2; ++i) {
      int c = ::accept(ls, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      while (req.find("\n\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      requests.push_back(req);
      ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  });
  for (int round = 0; round < 2; ++round) {
    if (mode == "dialog") {
      versioncheck::DialogCheckResult r = versioncheck::RunDialogCheck(17);
      std::printf("status=%u\nlatest=%s\nlink=%s\nsame=%d\nchanges=%s\n", r.status, r.latest.c_str(),
                  r.link.c_str(), r.sameVersion, Flat(r.changes).c_str());
    } else {
      versioncheck::StartupCheckResult r;
      int ran = versioncheck::RunStartupCheck(17, "New version", r);
      std::printf("ran=%d\nnotify=%d\ntitle=%s\npage=%s\n", ran, r.notify, r.title.c_str(),
                  Flat(r.updatePage).c_str());
    }
  }
  server.join();
  ::close(ls);
  for (const auto& r : requests) std::printf("request=%s\n", Flat(r).c_str());
  return 0;
}
