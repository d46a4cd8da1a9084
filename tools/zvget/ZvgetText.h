// What zvget prints: reasons, statuses, the list and the progress line.
#pragma once

#include <cstdint>
#include <string>

struct DownloadRecord;

std::string ReasonText(uint32_t reason);
std::string StatusText(int32_t status);
// One line of --list: id, status, percent, bytes received, size, file, URL
// (and the reason of a failure), separated by tabs.
std::string ListLine(const DownloadRecord& r);
// "  45.2%  12.34 MB/sec  0:00:12 left  8 conn"
std::string ProgressText(uint64_t received, uint64_t size, uint64_t speed, uint64_t secondsLeft, uint32_t connections,
                         bool sizeKnown);
