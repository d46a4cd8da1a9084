// Input: a page address on the first line, the page text after it. Walks the
// page and checks what every harvested item must satisfy.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "webanalysis/LinkWalk.h"

// Collects items from one walk of the page, aborts when an item or the total breaks a limit, then
// checks that filtering never yields more items than it was given.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  // Without a newline nl is npos, so up to 2048 bytes become the address and the page text is
  // empty.
  std::string_view page = in.substr(0, std::min<size_t>(nl, 2048));
  std::string_view html = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  harvest::PageBase base = harvest::SplitPageAddress(page);
  harvest::LinkCollector collector;
  harvest::WalkOptions options;
  options.takePictures = (size & 1) == 0;
  harvest::WalkPage(html, base, options, collector);
  const auto& items = collector.Items();
  if (items.size() > harvest::kMaxHarvestItems) std::abort();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].address.empty() || items[i].name.empty()) std::abort();
    if (items[i].address.size() > harvest::kMaxAddressChars) std::abort();
    // Comparing pairs is quadratic, so it runs only below 64 items: at most 63 * 62 / 2 = 1953
    // comparisons.
    for (size_t j = 0; j < i && items.size() < 64; ++j) {
      if (items[j].address == items[i].address) std::abort();
    }
  }
  for (int f = 0; f < harvest::kFilterCount; ++f) {
    if (harvest::FilterItems(items, f).size() > items.size()) std::abort();
  }
  // The result is ignored; this only has to return without crashing.
  harvest::SplitMultiUrl(html.substr(0, 4096));
  return 0;
}
