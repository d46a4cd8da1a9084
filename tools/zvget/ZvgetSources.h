// The addresses zvget adds for --batch and --harvest, with their file names.
#pragma once

#include <string>

#include "tools/zvget/ZvgetArgs.h"

// Fills args.urls and args.names from the batch pattern or the harvested page.
// 1 on success (possibly with no addresses); 0 with a message in error.
int CollectSources(ZvgetArgs& args, std::string& error);

// "address<TAB>file name" lines for --dry-run.
std::string DryRunText(const ZvgetArgs& args);
