#include "app/UrlListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "downloadlist/DownloadListStore.h"
#include "foundation/FileHelpers.h"
#include "foundation/TextOps.h"

namespace app {

int ReadUrlList(const std::string& path, std::vector<std::string>& urls) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kUrlListCannotOpen;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kUrlListCannotOpen;
  if (static_cast<uint64_t>(st.st_size) > kMaxUrlListFile) return kUrlListTooLarge;
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxUrlListLine) return kUrlListTooLarge;
    // CR LF files from other systems leave the CR on the line; trimming takes it.
    std::string url = TrimWhite(line);
    if (!url.empty()) out.push_back(std::move(url));
  }
  if (in.bad()) return kUrlListCannotOpen;
  urls = std::move(out);
  return kUrlListOk;
}

namespace {

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int WriteUrlList(const std::string& path, const std::vector<std::string>& urls) {
  const std::string folder = FolderPart(path);
  if (!folder.empty()) MakeFolder(folder);
  std::string text;
  for (const std::string& url : urls) {
    text += url;
    text += "\r\n";
  }
  // Written beside the target and moved over it only when every byte is on
  // the disk: a full disk or a failing write leaves the old file whole.
  const std::string temp = path + ".zvtmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return kUrlListCannotWrite;
  bool ok = WriteAll(fd, text) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    return kUrlListCannotWrite;
  }
  return kUrlListOk;
}

std::vector<std::string> UrlsOfDownloads(CDownloadListStore& store, const std::vector<uint32_t>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (uint32_t id : ids) {
    DownloadRecord r;
    if (store.GetDownload(id, r)) out.push_back(r.URL);
  }
  return out;
}

}  // namespace app
