// The tool band inside a real browser: the extension's toolbar button and its
// native host. The host keeps one toolbar model per browser tab, in the
// browser window the tab belongs to, exactly as the tool band library does in
// a band host: the same commands, the same detected-video list shared by the
// tabs of one window, the same search kinds and history.
//
// Requests (JSON objects from the extension; "seq" is echoed in the reply):
//   {"type":"tab",     "tab":N, "window":W}                   a tab was made
//   {"type":"closed",  "tab":N}                               a tab went away
//   {"type":"video",   "tab":N, "window":W, "title":T, "url":U}   a video was seen
//   {"type":"state",   "tab":N, "window":W, "url":PAGE}       what the toolbar shows
//   {"type":"command", "tab":N, "window":W, "url":PAGE, "id":C, "text":SEARCH}
//   {"type":"searchSelection", "text":T}                     the context-menu search
// Every reply is {"type":"state", ...} for the tab (captions, the search box,
// the menus with their identifiers, texts and check marks), with "navigate"
// set when a command sends the tab to an address; searchSelection replies
// {"type":"navigate","url":...}; a request that cannot be read gets
// {"type":"error","error":...}.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "toolband/core/BandToolBarModel.h"

namespace bandnative {

class BandSession {
 public:
  // language: 1033 English, anything else German (the band's rule).
  explicit BandSession(uint32_t language);
  // One request, one reply (JSON text).
  std::string Handle(const std::string& json);
  size_t TabCount() const { return tabs_.size(); }

 private:
  struct Tab {
    uint64_t window = 0;
    std::string url;
    std::string navigate;
    std::unique_ptr<toolband::CBandToolBarModel> model;
  };
  Tab& TabFor(int64_t tab, uint64_t window);
  std::string State(int64_t id, Tab& tab, int64_t seq);

  bool german_;
  std::map<int64_t, std::unique_ptr<Tab>> tabs_;
};

}  // namespace bandnative
