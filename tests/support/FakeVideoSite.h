// A video site of our own for the watch-page analysis: watch-page fixtures
// and the ways a site may answer them (with a length, chunked, with neither,
// never, or without end), as handlers for FakeTcpServer.
#pragma once

#include <string>

#include "tests/support/FakeServer.h"

namespace zvtest {

// A watch page whose stream list holds the given items ("34|http://a/v,...",
// written plainly; the page carries them percent-coded as the site does).
// An empty title leaves the title meta tag out.
std::string WatchPage(const std::string& title, const std::string& plainList);

enum class PageAnswer {
  WithLength,   // Content-Length and the page
  Chunked,      // the page in chunks of 100 bytes
  NoLength,     // neither length nor chunked, then close
  Silent,       // reads the request and never answers
  Endless,      // a huge length, the page, then filler until the client goes
};

// Reads one request (ended by an empty LF line) and answers page as told.
FakeTcpServer::Handler ServeWatchPage(std::string page, PageAnswer how);

}  // namespace zvtest
