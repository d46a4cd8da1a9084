/*
 * Builds watch pages and answers requests for them in several styles. WatchPage puts the
 * percent-coded stream list into a script block. ServeWatchPage wraps a finished page in a
 * handler, which waits for one request and then answers, stalls or drops the connection as told.
 */
#include "tests/support/FakeVideoSite.h"

#include <cstdio>

namespace zvtest {
namespace {

// Codes bytewise through unsigned char, so bytes above 0x7F stay two hex digits: "|" becomes
// "%7C".
std::string PercentCode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Sizes are hexadecimal: a body of 250 bytes gives chunks headed 64, 64 and 32. The zero chunk
// ends it, and is all that an empty body yields.
std::string Chunked(const std::string& body) {
  std::string out;
  for (size_t at = 0; at < body.size(); at += 100) {
    std::string piece = body.substr(at, 100);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    out += std::string(size) + "\r\n" + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

}  // namespace

std::string WatchPage(const std::string& title, const std::string& plainList) {
  std::string page = "<!DOCTYPE html>\n<html><head>\n";
  if (!title.empty()) page += "<meta name=\"title\" content=\"" + title + "\">\n";
  page += "<title>Site - Broadcast Yourself.</title></head><body>\n";
  page += "<script>var swfConfig = {\"args\": \"video_id=abc&amp;fmt_url_map=" + PercentCode(plainList) +
          "&amp;t=vjVQa1PpcFM&amp;plid=1\"};</script>\n</body></html>\n";
  return page;
}

FakeTcpServer::Handler ServeWatchPage(std::string page, PageAnswer how) {
  // Page and style are captured by copy, as the handler outlives this call and may serve several
  // connections.
  return [page, how](FakeConn& c) {
    if (c.ReadUntil("\n\n").empty()) return;
    const std::string status = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
    switch (how) {
      case PageAnswer::WithLength:
        c.Send(status + "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page);
        // The connection stays open, so the client must find the end from the length.
        c.WaitPeerClose();
        break;
      case PageAnswer::Chunked:
        c.Send(status + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(page));
        c.WaitPeerClose();
        break;
      case PageAnswer::NoLength:
        c.Send(status + "Connection: close\r\n\r\n" + page);
        c.Close();
        break;
      case PageAnswer::Silent:
        c.WaitPeerClose();
        break;
      case PageAnswer::Endless: {
        if (!c.Send(status + "Content-Length: 4000000000\r\n\r\n" + page)) return;
        const std::string filler(4096, 'x');
        // Ends once Send fails, when the client has gone or the connection was shut down.
        while (c.Send(filler)) {
        }
        break;
      }
    }
  };
}

}  // namespace zvtest
