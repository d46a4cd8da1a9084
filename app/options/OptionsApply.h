// Filling the options pages from the settings and the list, the apply pass of
// Apply and OK, and "restore defaults".
//
// The apply pass checks every page before it changes anything: a refused
// scanner or a category extension that another category holds ends the pass
// with nothing set, nothing moved and nothing saved. Only then are the groups
// set, the category folders moved (in the page's copy of the categories, so
// edits the user made there are kept and written together) and the store
// saved once.
//
// Restore defaults fills a new set of pages from a private store holding the
// defaults; the live settings store, the registry and the list stay as they
// are until the next apply pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/options/OptionsPages.h"
#include "app/settings/SettingsStore.h"

class CDownloadListStore;

// What the apply pass calls besides the settings store and the list.
struct OptionsServices {
  CSettingsStore* settings = nullptr;
  CDownloadListStore* store = nullptr;
  // The download service's ModifyMaxDownloadJob with MaxActiveInQueue.
  std::function<void(uint32_t maxActive)> modifyMaxDownloadJob;
  // CScheduler Rearm.
  std::function<void()> rearmScheduler;
  // Writes or removes the log-on start entry; empty uses WriteStartEntry.
  std::function<int(uint32_t launchOnStartup)> writeStartEntry;
  // The main frame's refresh after options.
  std::function<void()> refreshAfterOptions;
};

// Every page read from the settings store and the list.
OptionsPages FillPages(CSettingsStore& settings, CDownloadListStore& store);

struct ApplyOutcome {
  int ok = 0;
  uint32_t failedPage = 0;  // the page to show when the pass was refused
  uint32_t messageId = 0;   // 360, or 353 for a category conflict
  std::string message;      // the text to show
  int saved = 0;            // the store's Save result
};

// The apply pass of Apply and OK. pages takes the trimmed scanner texts and
// the moved category folders.
ApplyOutcome ApplyOptions(OptionsPages& pages, const OptionsServices& services);

// The pages as restore defaults shows them: every group at its default
// (text looks up the language module's texts, empty: the built-in ones), the
// default categories 2 to 5 with their default names, folders and extensions
// (marked edited, so the next apply pass writes them), the other categories as
// the current pages hold them.
OptionsPages DefaultPages(const OptionsPages& current, const ResourceTextFn& text = {});
