// Adds, changes and deletes downloads in a list folder for ever, announcing
// each operation on stdout before it starts ("B ...") and after it returned
// ("D ..."), so a test can kill it at any moment and know which changes had
// completed. Writing behind, it also flushes now and then and says "F" when
// the flush confirmed every change before it.
// Usage: listwriter_child <folder> <seed> <durable 0|1> <behind 0|1>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "downloadlist/DownloadListStore.h"

namespace {

void Say(const std::string& line) {
  const std::string l = line + "\n";
  if (::write(1, l.data(), l.size()) != static_cast<ssize_t>(l.size())) std::_Exit(4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  DownloadListOptions options;
  options.folder = argv[1];
  options.durable = std::atoi(argv[3]) != 0;
  options.writeBehind = std::atoi(argv[4]) != 0;
  const unsigned seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  CDownloadListStore store;
  if (!store.Open(false, options)) {
    Say("OPENFAIL");
    return 3;
  }
  std::mt19937 rng(seed);
  for (unsigned n = 0;; ++n) {
    if (options.writeBehind && rng() % 8 == 0) {
      if (store.Flush() != 1) return 8;
      Say("F");
    }
    const std::vector<uint32_t> ids = store.AllIds();
    const unsigned pick = rng() % 100;
    // Comments from empty to several blocks long, so rewrites cross chains.
    const unsigned len = (rng() % 4 == 0) ? rng() % 20000 : rng() % 300;
    const char ch = static_cast<char>('a' + rng() % 26);
    if (ids.empty() || pick < 35) {
      const std::string url = "http://h.test/" + std::to_string(seed) + "-" + std::to_string(n);
      DownloadRecord r;
      r.URLorg = r.URL = url;
      r.Status = kStatusManual;
      r.Comment.assign(len, ch);
      Say("B ADD " + url + " " + std::to_string(len) + " " + ch);
      uint32_t id = 0;
      if (store.Add(r, id) != 0) return 5;
      Say("D ADD " + url + " " + std::to_string(len) + " " + ch + " " + std::to_string(id));
    } else if (pick < 50) {
      const uint32_t id = ids[rng() % ids.size()];
      Say("B DEL " + std::to_string(id));
      if (store.Delete(id) != 1) return 6;
      Say("D DEL " + std::to_string(id));
    } else {
      const uint32_t id = ids[rng() % ids.size()];
      Say("B COM " + std::to_string(id) + " " + std::to_string(len) + " " + ch);
      if (store.SetComment(id, std::string(len, ch)) != 1) return 7;
      Say("D COM " + std::to_string(id) + " " + std::to_string(len) + " " + ch);
    }
  }
}
