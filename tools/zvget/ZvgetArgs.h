// The command line of zvget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZvgetArgs {
  uint32_t connections = 0;  // 0: the ConcurrentConnections setting
  uint32_t jobs = 0;         // downloads at once for this run; 0: the MaxActiveInQueue setting
  std::string folder;        // empty: the DownloadDir setting
  std::string name;          // only with one URL
  bool list = false;
  bool noSync = false;  // the list is not forced to the disk after each change
  bool help = false;
  uint32_t minutes = 0;  // recording time of mms:// streams; 0: until the stream ends or Ctrl-C
  std::vector<std::string> urls;
  // Addresses made from a batch pattern or harvested from a page.
  std::string batch;  // pattern with '#' placeholders
  std::string from, to;
  bool letters = false;
  std::string harvest;  // page address
  int filter = 0;       // harvest file-type filter
  bool dryRun = false;  // list what would be added, add nothing
  std::vector<std::string> names;  // per URL; empty: the name the address implies
};

// 1 on success; 0 with a message for the user in error.
int ParseZvgetArgs(int argc, char** argv, ZvgetArgs& out, std::string& error);

extern const char kZvgetUsage[];
