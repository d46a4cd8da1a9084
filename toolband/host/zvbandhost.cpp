// zvbandhost: opens a browser-like window whose tabs carry the registered tool
// bands.
//
//   zvbandhost [URL...]                 one tab per address (a start page without)
//   zvbandhost --register LIBRARY       registers a band library
//   zvbandhost --unregister LIBRARY     removes its registration
//   zvbandhost --protected [URL...]     a window whose bands may not send records
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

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
  int first = 1;
  bool protectedMode = false;
  if (argc > 1 && std::strcmp(argv[1], "--protected") == 0) {
    protectedMode = true;
    first = 2;
  }
  bandhost::BrowserWindow window(bands, protectedMode);
  if (first >= argc) window.NewTab("about:blank");
  for (int i = first; i < argc; ++i) window.NewTab(argv[i]);
  window.show();
  return app.exec();
}
