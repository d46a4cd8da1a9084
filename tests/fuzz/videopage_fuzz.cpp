// Drives the watch-page parser with arbitrary page texts and checks what must
// always hold: the chosen stream is one of the listed ones, a file name never
// carries a path separator, and the kept page text is bounded UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocols/MmsIo.h"
#include "webanalysis/VideoPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace webanalysis;

  const std::string page = PageTextFromBody(text);
  if (page.size() > kMaxPageText || page.size() > text.size() * 3) std::abort();

  const auto streams = ParseStreamList(page);
  const int chosen = ChooseStream(streams);
  if (streams.empty() != (chosen < 0)) std::abort();
  if (chosen >= static_cast<int>(streams.size())) std::abort();

  VideoPageResult r = AnalyseVideoPage(page);
  if (!r.streamUrl.empty() && r.streamUrl.find("http:") != 0) std::abort();
  const std::string name = VideoFileName(r.title, r.format);
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) std::abort();

  PageHeadInfo head;
  ReadPageHeadLine(text, head);
  if (head.contentLength > 0xFFFFFFFFull) std::abort();
  std::string url = text;
  IsYouTubeWatchUrl(url);
  std::string host, path;
  if (SplitPageUrl(text, host, path) && (host.empty() || path.empty() || path[0] != '/')) std::abort();

  // The same bytes as what a native MMS server sent.
  protocols::MmsStreamWatch watch;
  watch.Feed(data, size);
  return 0;
}
