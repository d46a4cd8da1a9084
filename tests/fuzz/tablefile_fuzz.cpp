// Writes arbitrary bytes as a table file, opens and scans it, then reads,
// rewrites and deletes whatever was found and scans once more: damaged files
// must be refused or scanned without crashing, and what was written must read
// back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "recordstore/RecordFile.h"

#include <cstdio>

// Stops with the line of the broken promise, so a replayed crash says what failed.
#define ZV_CHECK(cond)                                                  \
  do {                                                                  \
    if (!(cond)) {                                                      \
      std::fprintf(stderr, "tablefile_fuzz: check failed at line %d\n", __LINE__); \
      std::abort();                                                     \
    }                                                                   \
  } while (0)

namespace {

// A scratch folder for the whole run, removed at exit.
struct ScratchFolder {
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zvfuzz-XXXXXX").string();
    const char* made = ::mkdtemp(tmpl.data());
    ZV_CHECK(made != nullptr);
    path = made;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

const std::string& Folder() {
  static const ScratchFolder folder;
  return folder.path;
}

// Small blocks so short inputs reach the block area.
constexpr uint32_t kHeader = 96;
constexpr uint32_t kBlock = 48;

// The keys found; complete tells whether the scan reached the end.
std::vector<uint32_t> Scan(RecordFile& f, bool& complete) {
  std::vector<uint32_t> keys;
  ZV_CHECK(f.BeginScan("URLID") == kRfOk);
  NameValueList l;
  int r;
  while ((r = f.ReadNext(l)) == kRfOk) {
    uint32_t key = 0;
    ZV_CHECK(l.GetNumber("URLID", key));
    keys.push_back(key);
  }
  f.EndScan();
  complete = r == kRfNoMoreBlocks;
  return complete ? keys : std::vector<uint32_t>{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = Folder() + "/ZVURLs.zdb";
  {
    // Overwritten and then cut, which is much cheaper than O_TRUNC on some
    // file systems.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ZV_CHECK(fd >= 0);
    ZV_CHECK(size == 0 || ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    ZV_CHECK(::ftruncate(fd, static_cast<off_t>(size)) == 0);
    ::close(fd);
  }
  RecordFile f;
  f.SetDurable(false);
  int created = 0;
  if (f.Open(created, Folder(), "ZVURLs", "ZelvoDM", 3, 0, 1, kHeader, kBlock) != kRfOk) return 0;
  bool complete = false;
  const std::vector<uint32_t> keys = Scan(f, complete);
  for (uint32_t key : keys) {
    NameValueList l;
    ZV_CHECK(f.Read(key, l) == kRfOk);
    l.SetText("Extra", std::string(key % 100, 'e'));
    if (key % 3 == 0) {
      ZV_CHECK(f.Delete(key) == kRfOk);
    } else {
      ZV_CHECK(f.Replace(key, l) == kRfOk);
    }
  }
  NameValueList added;
  added.SetNumber("URLID", 0xfffffff0u);
  added.SetText("Data", std::string(130, 'd'));
  const int inserted = f.Insert(0xfffffff0u, added);
  f.Close(false);

  RecordFile g;
  g.SetDurable(false);
  ZV_CHECK(g.Open(created, Folder(), "ZVURLs", "ZelvoDM", 3, 0, 1, kHeader, kBlock) == kRfOk);
  bool completeAgain = false;
  Scan(g, completeAgain);
  // A file that scanned whole still does after our changes; every key that
  // was kept is found again, and so is the added record.
  ZV_CHECK(completeAgain || !complete);
  if (!completeAgain) return 0;
  for (uint32_t key : keys) {
    if (key % 3 == 0 || key == 0xfffffff0u) continue;
    NameValueList l;
    ZV_CHECK(g.Read(key, l) == kRfOk);
    std::string extra;
    ZV_CHECK(l.GetText("Extra", extra) && extra.size() == key % 100);
  }
  ZV_CHECK(inserted != kRfOk || g.Exists(0xfffffff0u) == kRfOk);
  g.Close(true);
  return 0;
}
