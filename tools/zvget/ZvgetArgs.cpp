#include "tools/zvget/ZvgetArgs.h"

#include <cstdlib>

const char kZvgetUsage[] =
    "usage: zvget [-n CONNECTIONS] [-d FOLDER] [-o NAME] [--list] URL...\n"
    "  -n CONNECTIONS  connections per download (1 to 32)\n"
    "  -d FOLDER       folder for the downloaded files\n"
    "  -o NAME         file name (one URL only)\n"
    "  --list          print the download list and exit\n"
    "  --no-sync       do not force the download list to the disk after every change\n"
    "                  (much faster for many small files; a power cut may lose the list)\n"
    "A download that is already in the list is resumed. Ctrl-C stops and keeps the progress.\n";

namespace {
constexpr uint32_t kMaxConnections = 32;

bool ParseCount(const std::string& text, uint32_t& out) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
  if (v < 1 || v > kMaxConnections) return false;
  out = static_cast<uint32_t>(v);
  return true;
}
}  // namespace

int ParseZvgetArgs(int argc, char** argv, ZvgetArgs& out, std::string& error) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) {
        error = "option " + a + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "-h" || a == "--help")) {
      out.help = true;
    } else if (options && a == "--list") {
      out.list = true;
    } else if (options && a == "--no-sync") {
      out.noSync = true;
    } else if (options && a == "-n") {
      std::string v;
      if (!value(v)) return 0;
      if (!ParseCount(v, out.connections)) {
        error = "-n wants a number of connections from 1 to " + std::to_string(kMaxConnections);
        return 0;
      }
    } else if (options && a == "-d") {
      if (!value(out.folder)) return 0;
      if (out.folder.empty()) {
        error = "-d wants a folder";
        return 0;
      }
    } else if (options && a == "-o") {
      if (!value(out.name)) return 0;
      if (out.name.empty() || out.name.back() == '/') {
        error = "-o wants a file name";
        return 0;
      }
    } else if (options && a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return 0;
    } else {
      out.urls.push_back(a);
    }
  }
  if (out.help || out.list) return 1;
  if (out.urls.empty()) {
    error = "no URL given";
    return 0;
  }
  if (!out.name.empty() && out.urls.size() != 1) {
    error = "-o can name only one download";
    return 0;
  }
  return 1;
}
