// Which per-download commands a selection of the download list allows. The
// list view refreshes these on every selection change and hands them to the
// main frame, whose menus and toolbars read them.
#pragma once

#include <cstdint>
#include <vector>

// What the rules need to know of one selected download.
struct SelectedDownload {
  int32_t status = 0;
  // Whether starting it again makes sense: a stream recording that cannot
  // resume (CanbeResumed 0) is over once it stopped.
  bool startable = true;
};

struct ListCommandFlags {
  bool open = false;          // 32877
  bool openFolder = false;    // 32825
  bool copyUrl = false;       // 32834
  bool start = false;         // 32829
  bool stop = false;          // 32830
  bool redownload = false;    // 32896
  bool remove = false;        // 32898
  bool del = false;           // 32833
  bool statusWindow = false;  // 32864
  bool exportList = false;    // 32889
  bool priority = false;      // 32856-32861
  bool moveTo = false;        // 32894, 30000-31000
  bool operator==(const ListCommandFlags&) const = default;
};

ListCommandFlags ComputeCommandFlags(const std::vector<SelectedDownload>& selection);

// The flag of one command id (the ids above; 30000-31000 move to a category).
// False for ids the list does not decide.
bool CommandEnabled(const ListCommandFlags& flags, uint32_t commandId);
// Whether the list decides the command at all.
bool IsListCommand(uint32_t commandId);
