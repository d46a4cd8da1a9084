#include "webanalysis/LinkWalk.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "foundation/URLString.h"

namespace harvest {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string LowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Browsers drop surrounding white space and any tab or line break inside an
// address attribute; pages rely on it when they wrap long links.
std::string CleanReference(std::string_view ref) {
  size_t b = 0, e = ref.size();
  while (b < e && (IsBlank(ref[b]) || static_cast<unsigned char>(ref[b]) < 32)) ++b;
  while (e > b && (IsBlank(ref[e - 1]) || static_cast<unsigned char>(ref[e - 1]) < 32)) --e;
  std::string out;
  out.reserve(e - b);
  for (size_t i = b; i < e; ++i) {
    char c = ref[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    out.push_back(c);
  }
  return out;
}

// The scheme of an absolute reference ("http" of "http://..."), lower-cased;
// empty when the reference is relative.
std::string SchemeOf(std::string_view ref) {
  if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0]))) return {};
  for (size_t i = 1; i < ref.size(); ++i) {
    char c = ref[i];
    if (c == ':') return LowerText(ref.substr(0, i));
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool FetchableScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mms";
}

// Removes "." and ".." segments from the path of an absolute address, so that
// "../x.zip" from a sub-folder names the file the browser would fetch.
std::string RemoveDotSegments(const std::string& address) {
  size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string::npos) return address;
  size_t pathStart = address.find('/', schemeEnd + 3);
  if (pathStart == std::string::npos) return address;
  size_t pathEnd = address.find('?', pathStart);
  if (pathEnd == std::string::npos) pathEnd = address.size();
  std::string_view path(address.data() + pathStart, pathEnd - pathStart);
  if (path.find("/.") == std::string_view::npos) return address;
  std::vector<std::string_view> segs;
  size_t i = 1;  // past the leading '/'
  bool trailingSlash = false;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view seg = path.substr(i, slash - i);
    bool last = slash >= path.size();
    if (seg == ".") {
      trailingSlash = last;
    } else if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
      trailingSlash = last;
    } else {
      segs.push_back(seg);
      trailingSlash = false;
    }
    i = slash + 1;
  }
  std::string out = address.substr(0, pathStart);
  for (auto s : segs) {
    out += '/';
    out += s;
  }
  if (segs.empty() || trailingSlash) out += '/';
  out += address.substr(pathEnd);
  return out;
}

// The outer HTML of an element as the page wrote it: from its start tag up to
// the end of its end tag (or just the start tag when the end was implied).
std::string_view OuterHtml(std::string_view html, const GumboElement& el) {
  if (el.original_tag.data == nullptr || el.original_tag.length == 0) return {};
  const char* base = html.data();
  if (el.original_tag.data < base || el.original_tag.data >= base + html.size()) return {};
  size_t begin = static_cast<size_t>(el.original_tag.data - base);
  size_t end = begin + el.original_tag.length;
  if (el.original_end_tag.data != nullptr && el.original_end_tag.data >= base + begin &&
      el.original_end_tag.data < base + html.size()) {
    end = static_cast<size_t>(el.original_end_tag.data - base) + el.original_end_tag.length;
  }
  end = std::min({end, html.size(), begin + kMaxObjectHtml});
  return html.substr(begin, end - begin);
}

const char* Attribute(const GumboElement& el, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&el.attributes, name);
  return a != nullptr ? a->value : nullptr;
}

// Everything the parser allocates for one page comes from here and is freed
// at once afterwards. This keeps the clean-up flat: the parser's own clean-up
// recurses once per nesting level, which a page of a million nested elements
// would turn into a stack overflow.
class Arena {
 public:
  ~Arena() {
    for (void* b : blocks_) std::free(b);
  }
  void* Allocate(size_t size) {
    size = (size + 15) & ~static_cast<size_t>(15);
    if (size > kBlock / 4) {
      void* p = std::malloc(size);
      if (p == nullptr) std::abort();
      blocks_.push_back(p);
      return p;
    }
    if (cur_ == nullptr || used_ + size > kBlock) {
      cur_ = static_cast<char*>(std::malloc(kBlock));
      if (cur_ == nullptr) std::abort();
      blocks_.push_back(cur_);
      used_ = 0;
    }
    void* p = cur_ + used_;
    used_ += size;
    return p;
  }
  static void* Alloc(void* self, size_t size) { return static_cast<Arena*>(self)->Allocate(size); }
  static void Free(void*, void*) {}

 private:
  static constexpr size_t kBlock = 1u << 20;
  std::vector<void*> blocks_;
  char* cur_ = nullptr;
  size_t used_ = 0;
};

// Tags the walk needs (and the raw-text elements whose content must stay text).
bool KeptTag(const std::string& name) {
  static const char* const kKept[] = {"a",      "img",      "image",    "embed",    "object",
                                      "param",  "script",   "style",    "textarea", "title",
                                      "xmp",    "iframe",   "noembed",  "noframes", "plaintext"};
  for (const char* k : kKept) {
    if (name == k) return true;
  }
  return false;
}

// Nested objects kept; deeper ones lose their tags (their links stay).
constexpr int kMaxObjectDepth = 64;

}  // namespace

// The parser checks the stack of open elements for most tags, so a page of n
// nested elements costs n * n. Only a few tags matter to the walk, and none of
// them can be nested deeply once the others are gone: every other tag is
// dropped before parsing, which keeps the elements the walk sees, their order
// and their attributes.
std::string KeepLinkTags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  int objectDepth = 0;
  size_t i = 0;
  while (i < html.size()) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(html.substr(i));
      break;
    }
    out.append(html.substr(i, lt - i));
    size_t j = lt + 1;
    bool end = j < html.size() && html[j] == '/';
    if (end) ++j;
    if (j >= html.size() || !std::isalpha(static_cast<unsigned char>(html[j]))) {
      out.push_back('<');
      i = lt + 1;
      continue;
    }
    size_t nameStart = j;
    while (j < html.size() && (std::isalnum(static_cast<unsigned char>(html[j])) || html[j] == '-' ||
                               html[j] == ':' || html[j] == '_'))
      ++j;
    std::string name = LowerText(html.substr(nameStart, j - nameStart));
    // The end of the tag: the first '>' outside a quoted attribute value.
    char quote = 0;
    while (j < html.size()) {
      char c = html[j];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        // Only a quote that opens a value ("=" before it, blanks aside) quotes.
        size_t k = j;
        while (k > lt && IsBlank(html[k - 1])) --k;
        if (k > lt && html[k - 1] == '=') quote = c;
      } else if (c == '>') {
        break;
      }
      ++j;
    }
    size_t tagEnd = j < html.size() ? j + 1 : html.size();
    bool keep = KeptTag(name);
    if (keep && name == "object") {
      if (end) {
        if (objectDepth > kMaxObjectDepth) keep = false;
        if (objectDepth > 0) --objectDepth;
      } else if (++objectDepth > kMaxObjectDepth) {
        keep = false;
      }
    }
    if (keep) out.append(html.substr(lt, tagEnd - lt));
    i = tagEnd;
  }
  return out;
}

PageBase SplitPageAddress(std::string_view pageAddress) {
  PageBase p;
  p.address = std::string(pageAddress);
  size_t first = p.address.find('/');
  size_t second = first == std::string::npos ? first : p.address.find('/', first + 1);
  size_t third = second == std::string::npos ? second : p.address.find('/', second + 1);
  if (second != std::string::npos && third == std::string::npos) {
    p.address += '/';
    third = p.address.size() - 1;
  }
  if (second == std::string::npos) {
    p.base = "http://";
    return p;
  }
  p.host = p.address.substr(second + 1, third - second - 1);
  std::string scheme = SchemeOf(p.address);
  std::string prefix = scheme == "https" ? "https://" : "http://";
  // The folder of the page: a "/" inside its query does not start a folder.
  std::string_view path = std::string_view(p.address).substr(third + 1);
  size_t q = path.find('?');
  if (q != std::string_view::npos) path = path.substr(0, q);
  size_t lastSlash = path.rfind('/');
  p.base = prefix + p.host + "/";
  if (lastSlash != std::string_view::npos) p.base += std::string(path.substr(0, lastSlash + 1));
  return p;
}

std::string ResolveReference(const PageBase& page, std::string_view reference) {
  std::string ref = CleanReference(reference);
  size_t hash = ref.find('#');
  if (hash != std::string::npos) ref.resize(hash);
  if (ref.empty() || ref.size() > kMaxAddressChars) return {};
  std::string scheme = SchemeOf(ref);
  std::string out;
  if (!scheme.empty()) {
    if (!FetchableScheme(scheme)) return {};
    out = ref;
  } else if (ref.compare(0, 2, "//") == 0) {
    // The page's own scheme, as a browser takes it: an https page's links stay https.
    out = (page.base.compare(0, 8, "https://") == 0 ? "https:" : "http:") + ref;
  } else if (ref[0] == '/') {
    out = (page.base.compare(0, 8, "https://") == 0 ? "https://" : "http://") + page.host + ref;
  } else {
    out = page.base + ref;
  }
  out = RemoveDotSegments(out);
  if (out.size() > kMaxAddressChars) return {};
  return out;
}

std::string CollapseTrailingSlashes(std::string address) {
  if (address.empty() || address.back() != '/') return address;
  size_t e = address.size();
  while (e > 0 && address[e - 1] == '/') --e;
  address.resize(e + 1);
  return address;
}

std::string ItemFileName(std::string_view address) {
  size_t slash = address.rfind('/');
  std::string_view name = slash == std::string_view::npos ? address : address.substr(slash + 1);
  size_t q = name.find('?');
  if (q != std::string_view::npos) name = name.substr(0, q);
  if (name.empty()) return {};
  static const CURLString decoder;
  return decoder.Decode(name);
}

std::string ObjectSource(std::string_view outerHtml) {
  std::string lower = LowerText(outerHtml);
  size_t at = lower.find("src=");
  if (at == std::string::npos) return {};
  size_t start = at + 4 + 1;  // past "src=" and the opening quote
  if (start > outerHtml.size()) return {};
  size_t close = outerHtml.find('"', start);
  if (close == std::string_view::npos) return {};
  std::string value(outerHtml.substr(start, close - start));
  while (!value.empty() && (IsBlank(value.back()) || value.back() == '"')) value.pop_back();
  return value;
}

int LinkCollector::Add(const std::string& address) {
  if (address.empty()) return 0;
  if (Full()) return -1;
  if (!seen_.insert(address).second) return 0;
  std::string name = ItemFileName(address);
  if (name.empty()) return 0;
  items_.push_back({address, std::move(name)});
  return 1;
}

void LinkCollector::Clear() {
  items_.clear();
  seen_.clear();
}

WalkResult WalkPage(std::string_view html, const PageBase& page, const WalkOptions& options,
                    LinkCollector& out) {
  WalkResult result;
  if (html.size() > kMaxPageBytes) {
    html = html.substr(0, kMaxPageBytes);
    result.truncated = 1;
  }
  const std::string kept = KeepLinkTags(html);
  html = kept;
  Arena arena;
  GumboOptions gopts = kGumboDefaultOptions;
  gopts.allocator = &Arena::Alloc;
  gopts.deallocator = &Arena::Free;
  gopts.userdata = &arena;
  gopts.max_errors = 0;  // parse errors are of no use here and cost memory
  GumboOutput* output = gumbo_parse_with_options(&gopts, html.data(), html.size());
  if (output == nullptr || output->root == nullptr) return result;
  // Not gumbo_destroy_output: the arena frees everything when it goes.

  // Document order is a pre-order walk; an explicit stack keeps deep nesting
  // off the call stack.
  std::vector<const GumboNode*> stack{output->root};
  while (!stack.empty()) {
    if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed) != 0) {
      result.stopped = 1;
      break;
    }
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& el = node->v.element;
    for (unsigned i = el.children.length; i > 0; --i) {
      stack.push_back(static_cast<const GumboNode*>(el.children.data[i - 1]));
    }
    std::string address;
    switch (el.tag) {
      case GUMBO_TAG_A: {
        const char* href = Attribute(el, "href");
        if (href == nullptr) continue;
        address = CollapseTrailingSlashes(ResolveReference(page, href));
        break;
      }
      case GUMBO_TAG_IMG: {
        if (!options.takePictures) continue;
        const char* src = Attribute(el, "src");
        if (src == nullptr) continue;
        address = CollapseTrailingSlashes(ResolveReference(page, src));
        break;
      }
      case GUMBO_TAG_EMBED: {
        const char* src = Attribute(el, "src");
        if (src == nullptr) continue;
        address = ResolveReference(page, src);
        break;
      }
      case GUMBO_TAG_OBJECT: {
        std::string src = ObjectSource(OuterHtml(html, el));
        if (src.empty()) continue;
        address = CollapseTrailingSlashes(ResolveReference(page, src));
        break;
      }
      default:
        continue;
    }
    if (out.Add(address) < 0) {
      result.truncated = 1;
      break;
    }
  }
  return result;
}

// ---- filters

namespace {
const char* const kFilterExtensions[kFilterCount] = {
    "",
    "gif jpg jpeg bmp png tif tiff crw emf wmf psd psp tga xpm",
    "mp3 mid wav aif wma",
    "wmv asf mov mpg mpeg qt plj rm rmvb avi flv on2 flh swf mp4",
    "exe msi",
    "zip rar tgz taz cab mim arj ace bin gz z lzh tar iso",
};
const char* const kFilterNames[kFilterCount] = {"all",   "pictures", "audio",
                                                "video", "programs", "archives"};
}  // namespace

const char* FilterExtensions(int filter) {
  if (filter < 0 || filter >= kFilterCount) return "";
  return kFilterExtensions[filter];
}

int FilterFromName(std::string_view name) {
  std::string lower = LowerText(name);
  for (int i = 0; i < kFilterCount; ++i) {
    if (lower == kFilterNames[i]) return i;
  }
  return -1;
}

bool PassesFilter(std::string_view name, int filter) {
  if (filter <= kFilterAll || filter >= kFilterCount) return true;
  size_t dot = name.rfind('.');
  std::string ext = LowerText(dot == std::string_view::npos ? name : name.substr(dot + 1));
  std::string_view list = kFilterExtensions[filter];
  while (!list.empty()) {
    size_t sp = list.find(' ');
    std::string_view one = list.substr(0, sp);
    if (one == ext) return true;
    if (sp == std::string_view::npos) break;
    list = list.substr(sp + 1);
  }
  return false;
}

std::vector<LeechItem> FilterItems(const std::vector<LeechItem>& items, int filter) {
  std::vector<LeechItem> out;
  for (const auto& it : items) {
    if (PassesFilter(it.name, filter)) out.push_back(it);
  }
  return out;
}

uint32_t FilterCategoryNameId(int filter) {
  switch (filter) {
    case kFilterPictures: return 173;
    case kFilterAudio: return 171;
    case kFilterVideo: return 172;
    case kFilterPrograms: return 170;
    default: return 0;
  }
}

int FilterFromLinkType(uint32_t linkType) {
  switch (linkType) {
    case 1: return kFilterPictures;
    case 3: return kFilterVideo;
    default: return kFilterAll;
  }
}

std::vector<LeechItem> SplitMultiUrl(std::string_view text) {
  std::vector<LeechItem> out;
  while (true) {
    size_t semi = text.find(';');
    std::string_view piece = text.substr(0, semi);
    if (!piece.empty()) {
      size_t slash = piece.rfind('/');
      std::string name(slash == std::string_view::npos ? piece : piece.substr(slash + 1));
      if (name.empty()) name = "index.html";
      out.push_back({std::string(piece), std::move(name)});
    }
    if (semi == std::string_view::npos) break;
    text = text.substr(semi + 1);
  }
  return out;
}

}  // namespace harvest
