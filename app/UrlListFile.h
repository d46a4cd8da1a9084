// URL list files (".lst"): one address per line, for the import and export
// commands of the window.
//
// An import reads the file line by line and keeps each line as one address,
// so an address that holds ";" stays whole. An export writes each address
// followed by CR LF; it reports failure when any part of the write failed, and
// a failed export leaves an existing file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDownloadListStore;

namespace app {

// The filter and default extension of the file dialogs.
inline constexpr char kUrlListExtension[] = "lst";

// Lines longer than this are not addresses; a file with one is refused.
inline constexpr size_t kMaxUrlListLine = 65536;
// Larger files are refused rather than read into memory.
inline constexpr uint64_t kMaxUrlListFile = 64ull << 20;

enum UrlListResult : int {
  kUrlListOk = 1,
  kUrlListCannotOpen = 0,
  kUrlListTooLarge = -1,
  kUrlListCannotWrite = -2,
};

// Every non-empty line, without its line break and surrounding white space,
// in file order. kUrlListOk, kUrlListCannotOpen or kUrlListTooLarge.
int ReadUrlList(const std::string& path, std::vector<std::string>& urls);

// Writes the addresses, each followed by CR LF, to path (its folder made when
// missing; the file created or replaced). kUrlListOk or kUrlListCannotWrite.
int WriteUrlList(const std::string& path, const std::vector<std::string>& urls);

// The addresses of the given downloads (unknown ids are skipped), for an export.
std::vector<std::string> UrlsOfDownloads(CDownloadListStore& store, const std::vector<uint32_t>& ids);

}  // namespace app
