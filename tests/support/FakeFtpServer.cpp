/*
 * Plays the server side of FTP for a download client. FakeTcpServer runs Session once per control
 * connection, each in a thread of its own; a session reads a command line, records it, answers
 * from the script's replies or from the built-in ones, and on RETR opens the data connection that
 * an earlier PASV or PORT prepared. Transfer state (listener, active port, offset) is local to the
 * session, while commands_ and activePort_ are shared with the test's thread and guarded by
 * mutex_.
 */
#include "tests/support/FakeFtpServer.h"

#include <cstdio>
#include <cstdlib>

namespace zvtest {

// script_ is set before the server starts, and sessions only read it, so they do so without the
// lock.
FakeFtpServer::FakeFtpServer(FakeFtpScript script) : script_(std::move(script)) {
  server_ = std::make_unique<FakeTcpServer>([this](FakeConn& c) { Session(c); });
}

// Joins the session threads while the members they use still exist.
FakeFtpServer::~FakeFtpServer() { server_.reset(); }

std::vector<std::string> FakeFtpServer::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

uint16_t FakeFtpServer::ActivePortUsed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return activePort_;
}

void FakeFtpServer::Session(FakeConn& c) {
  if (!c.Send(script_.greeting + "\r\n")) return;
  std::unique_ptr<FakeListener> passive;
  uint16_t activePort = 0;
  size_t offset = 0;
  for (;;) {
    std::string line = c.ReadLine();
    // An empty line and a failed read both come back as "", so only LastReadOk tells them apart.
    if (!c.LastReadOk()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(line);
    }
    const std::string verb = line.substr(0, line.find(' '));
    const std::string arg = line.find(' ') == std::string::npos ? std::string() : line.substr(line.find(' ') + 1);
    auto over = script_.replies.find(verb);
    // A scripted reply skips the built-in handling and its state changes too: with REST replaced,
    // offset stays as it was.
    if (over != script_.replies.end()) {
      if (!c.Send(over->second + "\r\n")) return;
      continue;
    }
    std::string reply;
    if (verb == "USER") {
      reply = "331 Please specify the password.";
    } else if (verb == "PASS") {
      reply = "230 Login successful.";
    } else if (verb == "CWD") {
      reply = "250 Directory successfully changed.";
    } else if (verb == "TYPE") {
      reply = "200 Switching to Binary mode.";
    } else if (verb == "SIZE") {
      reply = "213 " + std::to_string(script_.content.size());
    } else if (verb == "SITE" || verb == "OPEN") {
      reply = "331 Connected, send user.";
    } else if (verb == "PASV") {
      passive = std::make_unique<FakeListener>();
      const uint16_t p = passive->Port();
      // The port travels as two decimal bytes: 50000 is sent as 195,80 (195 * 256 + 80).
      reply = "227 Entering Passive Mode (127,0,0,1," + std::to_string(p / 256) + "," + std::to_string(p % 256) + ").";
    } else if (verb == "PORT") {
      unsigned a, b, cc, d, p1, p2;
      if (std::sscanf(arg.c_str(), "%u,%u,%u,%u,%u,%u", &a, &b, &cc, &d, &p1, &p2) == 6) {
        activePort = static_cast<uint16_t>(p1 * 256 + p2);
        reply = "200 PORT command successful.";
      } else {
        reply = "501 Illegal PORT command.";
      }
    } else if (verb == "REST") {
      offset = static_cast<size_t>(std::strtoull(arg.c_str(), nullptr, 10));
      reply = "350 Restart position accepted (" + std::to_string(offset) + ").";
    } else if (verb == "RETR") {
      std::unique_ptr<FakeConn> data;
      if (passive) {
        data = passive->Accept();
      } else if (activePort != 0) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Recorded before connecting, so a test sees the port even when the connection fails.
          activePort_ = activePort;
        }
        data = ConnectLoopback(activePort);
      }
      if (!data) {
        c.Send("425 Failed to establish connection.\r\n");
        continue;
      }
      std::string announce = script_.retrReply.empty()
                                 ? "150 Opening BINARY mode data connection for " + script_.fileName + " (" +
                                       std::to_string(script_.content.size()) + " bytes)."
                                 : script_.retrReply;
      if (!c.Send(announce + "\r\n")) return;
      std::string body = offset < script_.content.size() ? script_.content.substr(offset) : std::string();
      // dropAfter counts from the restart offset: with 10 bytes of content, REST 4 and dropAfter
      // 3, bytes 4 to 6 are sent.
      if (body.size() > script_.dropAfter) body.resize(script_.dropAfter);
      data->Send(body);
      data->Close();
      // Each data connection serves one transfer; another RETR without a new PASV or PORT gets
      // 425.
      passive.reset();
      activePort = 0;
      reply = "226 Transfer complete.";
    } else if (verb == "QUIT") {
      c.Send("221 Goodbye.\r\n");
      return;
    } else {
      reply = "502 Command not implemented.";
    }
    if (!c.Send(reply + "\r\n")) return;
  }
}

}  // namespace zvtest
