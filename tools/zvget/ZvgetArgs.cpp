/*
 * Reads the zvget command line in two passes. The loop goes through the arguments from left to
 * right, checks each option's value by itself and stops at the first error. The checks after the
 * loop then judge the combination, which is possible only once all arguments are known. With
 * --batch or --harvest the URL list is still empty on success, and CollectSources fills it
 * afterwards.
 */
#include "tools/zvget/ZvgetArgs.h"

#include <cstdlib>

#include "webanalysis/LinkWalk.h"

// The limits in this text are typed by hand, so a change to kMaxConnections or kMaxJobs has to be
// repeated here.
const char kZvgetUsage[] =
    "usage: zvget [-n CONNECTIONS] [-j DOWNLOADS] [-d FOLDER] [-o NAME] [-t MINUTES] [--list] URL...\n"
    "       zvget [options] --batch PATTERN --from A --to B [--letters] [--dry-run]\n"
    "       zvget [options] --harvest URL [--filter all|pictures|audio|video|programs|archives] [--dry-run]\n"
    "  -n CONNECTIONS  connections per download (1 to 32)\n"
    "  -j DOWNLOADS    downloads that run at once, for this run (1 to 999; default: the\n"
    "                  MaxActiveInQueue setting)\n"
    "  -d FOLDER       folder for the downloaded files\n"
    "  -o NAME         file name (one URL only)\n"
    "  -t MINUTES      record an mms:// live broadcast for this long (1 to 99999); without it,\n"
    "                  a broadcast is recorded until Ctrl-C, which keeps what was recorded\n"
    "  --batch PATTERN each run of '#' in PATTERN takes the numbers (or letters) from A to B\n"
    "  --harvest URL   the files the page at URL links to\n"
    "  --dry-run       list what would be added (address and file name) and add nothing\n"
    "  --list          print the download list and exit\n"
    "  --no-sync       do not force the download list's writes to the disk\n"
    "                  (much faster for many small files; a power cut may lose the list)\n"
    "A download that is already in the list is resumed. Ctrl-C stops and keeps the progress.\n";

namespace {
constexpr uint32_t kMaxConnections = 32;
constexpr uint32_t kMaxJobs = 999;

// Only digits pass, because strtoul itself would accept spaces and a sign. Three digits at most
// rule out overflow, so "007" gives 7 but "0007" is refused; a maximum above 999 would need a
// longer limit here. On failure out is unchanged.
bool ParseCount(const std::string& text, uint32_t& out, uint32_t max = kMaxConnections) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
  if (v < 1 || v > max) return false;
  out = static_cast<uint32_t>(v);
  return true;
}
}  // namespace

// Fields are only set or appended to, never reset, so out should arrive freshly constructed. After
// a failure it may hold the options read so far.
int ParseZvgetArgs(int argc, char** argv, ZvgetArgs& out, std::string& error) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see it again. The argument
    // is taken even when it starts with a dash: "-o -n" sets the name to "-n".
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) {
        error = "option " + a + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    // After "--" the options flag disables the option branches, so an argument such as "-x" is
    // stored as a URL. The "--" itself is not stored.
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "-h" || a == "--help")) {
      out.help = true;
    } else if (options && a == "--list") {
      out.list = true;
    } else if (options && a == "--no-sync") {
      out.noSync = true;
    } else if (options && a == "--letters") {
      out.letters = true;
    } else if (options && a == "--dry-run") {
      out.dryRun = true;
    } else if (options && (a == "--batch" || a == "--harvest" || a == "--from" || a == "--to")) {
      // A repeated option overwrites its earlier value.
      std::string& dst = a == "--batch" ? out.batch : a == "--harvest" ? out.harvest : a == "--from" ? out.from : out.to;
      if (!value(dst)) return 0;
      // An empty value has to be refused here, because the checks after the loop read an empty
      // string as "option not given".
      if (dst.empty()) {
        error = "option " + a + " wants a value";
        return 0;
      }
    } else if (options && a == "--filter") {
      std::string v;
      if (!value(v)) return 0;
      out.filter = harvest::FilterFromName(v);
      // A negative filter means that the name is unknown.
      if (out.filter < 0) {
        error = "--filter wants all, pictures, audio, video, programs or archives";
        return 0;
      }
    } else if (options && a == "-n") {
      std::string v;
      if (!value(v)) return 0;
      if (!ParseCount(v, out.connections)) {
        error = "-n wants a number of connections from 1 to " + std::to_string(kMaxConnections);
        return 0;
      }
    } else if (options && a == "-j") {
      std::string v;
      if (!value(v)) return 0;
      if (!ParseCount(v, out.jobs, kMaxJobs)) {
        error = "-j wants a number of downloads from 1 to " + std::to_string(kMaxJobs);
        return 0;
      }
    } else if (options && a == "-t") {
      std::string v;
      if (!value(v)) return 0;
      // Five digits at most keep the value within 99999. Zero is refused, also when written "000",
      // because minutes 0 stands for recording without a time limit.
      if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos ||
          std::strtoul(v.c_str(), nullptr, 10) == 0) {
        error = "-t wants a recording time in minutes from 1 to 99999";
        return 0;
      }
      out.minutes = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (options && a == "-d") {
      if (!value(out.folder)) return 0;
      if (out.folder.empty()) {
        error = "-d wants a folder";
        return 0;
      }
    } else if (options && a == "-o") {
      if (!value(out.name)) return 0;
      // A name ending in '/' would name a folder and leave no file name.
      if (out.name.empty() || out.name.back() == '/') {
        error = "-o wants a file name";
        return 0;
      }
    } else if (options && a.size() > 1 && a[0] == '-') {
      // This branch matches whatever starts with a dash and has more text, so new options must be
      // tested above it. A lone "-" does not match and is stored as a URL.
      error = "unknown option " + a;
      return 0;
    } else {
      out.urls.push_back(a);
    }
  }
  // Help and the list need no URL, so they leave before the combination checks. A bad option value
  // has already failed in the loop.
  if (out.help || out.list) return 1;
  const bool generated = !out.batch.empty() || !out.harvest.empty();
  if (!out.batch.empty() && !out.harvest.empty()) {
    error = "--batch and --harvest cannot be used together";
    return 0;
  }
  if (generated && !out.urls.empty()) {
    error = "URLs cannot be given together with --batch or --harvest";
    return 0;
  }
  if (!out.batch.empty() && (out.from.empty() || out.to.empty())) {
    error = "--batch needs --from and --to";
    return 0;
  }
  // Also catches --harvest combined with a range, since batch is empty then.
  if (out.batch.empty() && (!out.from.empty() || !out.to.empty() || out.letters)) {
    error = "--from, --to and --letters belong to --batch";
    return 0;
  }
  // A pattern or page can give many addresses, so -o is refused without counting them, even for a
  // range from 1 to 1. Returning here also skips the test for missing URLs below.
  if (generated) {
    if (!out.name.empty()) {
      error = "-o can name only one download";
      return 0;
    }
    return 1;
  }
  // Only plain URLs get this far, and for them a dry run is refused.
  if (out.dryRun) {
    error = "--dry-run belongs to --batch or --harvest";
    return 0;
  }
  if (out.urls.empty()) {
    error = "no URL given";
    return 0;
  }
  // An empty list was refused just above, so this means two or more URLs.
  if (!out.name.empty() && out.urls.size() != 1) {
    error = "-o can name only one download";
    return 0;
  }
  return 1;
}
