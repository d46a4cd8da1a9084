// zvbandhost: opens a browser-like window whose tabs carry the registered tool
// bands.
//
//   zvbandhost [URL...]                 one tab per address (a start page without)
//   zvbandhost --register LIBRARY       registers a band library
//   zvbandhost --unregister LIBRARY     removes its registration
//   zvbandhost --protected [URL...]     a window whose bands may not send records
//   zvbandhost --video TITLE ADDRESS [URL...]   the first tab reports a video
//                                        (as a page playing it would); repeatable
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "toolband/host/BandHost.h"

int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "--register") == 0 || std::strcmp(argv[1], "--unregister") == 0)) {
    const bool un = std::strcmp(argv[1], "--unregister") == 0;
    if (!bandhost::RegisterLibrary(argv[2], un)) {
      std::fprintf(stderr, "zvbandhost: %s could not be %s\n", argv[2], un ? "unregistered" : "registered");
      return 1;
    }
    return 0;
  }
  QApplication app(argc, argv);
  std::string error;
  auto bands = bandhost::LoadRegisteredBands(&error);
  if (!error.empty()) std::fputs(error.c_str(), stderr);
  if (bands.empty()) std::fputs("zvbandhost: no tool band is registered\n", stderr);
  bool protectedMode = false;
  std::vector<std::pair<std::string, std::string>> videos;
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--protected") == 0) {
      protectedMode = true;
    } else if (std::strcmp(argv[i], "--video") == 0 && i + 2 < argc) {
      videos.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else {
      urls.push_back(argv[i]);
    }
  }
  bandhost::BrowserWindow window(bands, protectedMode);
  if (urls.empty()) urls.push_back("about:blank");
  for (const std::string& url : urls) window.NewTab(url);
  for (const auto& [title, address] : videos) window.Tab(0)->VideoDetected(title, address, false);
  window.show();
  return app.exec();
}
