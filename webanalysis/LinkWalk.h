// The pure half of link harvesting: resolving the references a page holds
// against the page's host and folder, walking the parsed page for "a", "img",
// "embed" and "object" elements, de-duplicating, naming the items, and the
// file-type filters with the category each filter suggests. No sockets, no
// threads: the fetching half (LinkHarvester.h) feeds it the page text, and the
// fuzz target feeds it anything.
//
// Hostile pages are bounded: the text parsed is cut at kMaxPageBytes, addresses
// longer than kMaxAddressChars are skipped, and the walk stops after
// kMaxHarvestItems items (the dialog keys its items by a 16-bit counter, so
// 65536 is the most it can hold; the result says it was cut).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace harvest {

constexpr size_t kMaxPageBytes = 4u << 20;
constexpr size_t kMaxAddressChars = 8192;
constexpr size_t kMaxHarvestItems = 65536;
// The part of an "object" element searched for its "src=".
constexpr size_t kMaxObjectHtml = 64u << 10;

struct LeechItem {
  std::string address;
  std::string name;  // display name: the decoded file name
};

// Where the page lives. Built from the page address: when it has no third "/",
// one is appended; the host is the text between the second and the third "/";
// the base is "http://" + host + "/" + the path up to and including its last "/".
struct PageBase {
  std::string address;  // the page address, with the "/" appended when needed
  std::string host;
  std::string base;
};
PageBase SplitPageAddress(std::string_view pageAddress);

// Which element a reference came from (they resolve alike, but only "a" and
// "img" references have their trailing slashes collapsed first).
enum class RefKind { Anchor, Image, Embed, Object };

// A reference as written in the page, resolved: an address with a scheme stays
// as it is (only http, https, ftp and mms ones are kept); "//host/x" takes the
// page's scheme ("https:" on an https page, else "http:"); "/x" takes that
// scheme's "://" + host; anything else is relative to the base.
// The fragment ("#" on) is dropped. Empty result: nothing usable.
std::string ResolveReference(const PageBase& page, std::string_view reference);

// Any run of trailing "/" becomes one "/".
std::string CollapseTrailingSlashes(std::string address);

// The text after the last "/", cut at the first "?"; decoded for display.
std::string ItemFileName(std::string_view address);

// The "src=" value of an object's outer HTML: the first "src=" found ignoring
// letter case, the value starting one character after it (past the opening
// quote) up to the next '"', trailing blanks and quotes removed. Empty when
// there is no "src=" or no closing quote.
std::string ObjectSource(std::string_view outerHtml);

// Collected items in the order found, with the addresses already seen.
class LinkCollector {
 public:
  // Adds the address unless it was seen before (exact comparison) or names no
  // file. 1 added, 0 skipped, -1 full (kMaxHarvestItems reached; nothing added).
  int Add(const std::string& address);
  const std::vector<LeechItem>& Items() const { return items_; }
  std::vector<LeechItem> TakeItems() { return std::move(items_); }
  bool Full() const { return items_.size() >= kMaxHarvestItems; }
  void Clear();

 private:
  std::vector<LeechItem> items_;
  std::unordered_set<std::string> seen_;
};

struct WalkOptions {
  bool takePictures = true;                 // "img" elements count
  const std::atomic<uint32_t>* stop = nullptr;  // set: the walk ends at the next element
};

struct WalkResult {
  int stopped = 0;    // the stop flag ended the walk
  int truncated = 0;  // the item limit (or the page size limit) cut the harvest
};

// The page with every tag the walk does not need removed (see the definition).
std::string KeepLinkTags(std::string_view html);

// Parses html and adds the addresses of its elements in document order.
WalkResult WalkPage(std::string_view html, const PageBase& page, const WalkOptions& options,
                    LinkCollector& out);

// ---- filters and categories

enum FileFilter : int {
  kFilterAll = 0,
  kFilterPictures = 1,
  kFilterAudio = 2,
  kFilterVideo = 3,
  kFilterPrograms = 4,
  kFilterArchives = 5,
  kFilterCount = 6,
};

// The extensions of a filter, separated by single blanks ("" for all).
const char* FilterExtensions(int filter);
// "all", "pictures", "audio", "video", "programs", "archives" (command line).
int FilterFromName(std::string_view name);
// Whether a display name passes the filter: the text after its last "." (the
// whole name without one), compared ignoring case with the class's extensions.
bool PassesFilter(std::string_view name, int filter);
std::vector<LeechItem> FilterItems(const std::vector<LeechItem>& items, int filter);

// The string id of the category name a filter selects (173 pictures, 171
// audio, 172 video, 170 programs), 0 for "no category" (all, archives).
uint32_t FilterCategoryNameId(int filter);

// The link type of a hand-off request (0 all, 1 pictures, 3 video) as the first filter.
int FilterFromLinkType(uint32_t linkType);

// The multi-address list: pieces of text split at ";" (empty ones dropped),
// each with its file name (the text after its last "/", "index.html" when empty).
std::vector<LeechItem> SplitMultiUrl(std::string_view text);

}  // namespace harvest
