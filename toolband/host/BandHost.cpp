/*
 * Finds the tool band classes in the registry, loads their libraries and builds windows in which
 * each tab owns its own band instances. LoadRegisteredBands runs first; the window keeps a copy of
 * its result and hands it to each new tab, whose constructor creates, sites and shows the bands.
 * Calls to a band go through the function table of its class, and a band calls back through the
 * static Site functions, which get the tab as ctx. Video reports reach the bands as one 20488-byte
 * record.
 */
#include "toolband/host/BandHost.h"

#include <dlfcn.h>

#include <QLabel>
#include <QVBoxLayout>
#include <cstring>

#include "platform/Registry.h"

namespace bandhost {

namespace {

using platform::RegKey;
using platform::RegRoot;

constexpr char kToolbarKey[] = "Software\\Microsoft\\Internet Explorer\\Toolbar";

// Reads the unnamed value of a key. A missing key, a missing value and a value that is not text
// all give "", so the caller has one case to test.
std::string DefaultText(RegRoot root, const std::string& path) {
  auto key = RegKey::Open(root, path, false);
  platform::RegValue v;
  if (!key || !key->QueryValue("", v) || v.type != platform::RegType::Text) return {};
  return std::string(v.data.begin(), v.data.end());
}

// Counts up from 1, unique within this process only; the tabs of one window pass the same number
// to their bands.
uint64_t NextWindowId() {
  static uint64_t next = 0;
  return ++next;
}

}  // namespace

std::vector<BandLibrary> LoadRegisteredBands(std::string* error) {
  std::vector<BandLibrary> out;
  auto key = RegKey::Open(RegRoot::LocalMachine, kToolbarKey, false);
  if (!key) return out;
  // The class ids are the names of the values; the data of the values is not read.
  for (const std::string& clsid : key->ValueNames()) {
    BandLibrary lib;
    lib.clsid = clsid;
    lib.path = DefaultText(RegRoot::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32");
    if (lib.path.empty()) {
      if (error) *error += clsid + ": no library registered\n";
      continue;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps
    // the symbols of each library to itself, as all of them export the same entry point names.
    lib.handle = dlopen(lib.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) {
      if (error) *error += lib.path + ": " + dlerror() + "\n";
      continue;
    }
    auto get = reinterpret_cast<ZVDllGetClassObjectFn>(dlsym(lib.handle, "DllGetClassObject"));
    // Optional: canUnloadNow stays null when the library lacks the entry point, and the band is
    // still accepted.
    lib.canUnloadNow = reinterpret_cast<ZVDllCanUnloadNowFn>(dlsym(lib.handle, "DllCanUnloadNow"));
    if (get == nullptr || get(clsid.c_str(), &lib.cls) != ZVB_S_OK || lib.cls == nullptr) {
      if (error) *error += lib.path + ": the class " + clsid + " is not available\n";
      continue;
    }
    out.push_back(lib);
  }
  return out;
}

// Gives 0 when the library cannot be loaded, lacks the entry point or answers with anything but
// ZVB_S_OK.
int RegisterLibrary(const std::string& path, bool unregister) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return 0;
  auto fn = reinterpret_cast<ZVDllRegisterServerFn>(dlsym(h, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
  return fn != nullptr && fn() == ZVB_S_OK ? 1 : 0;
}

// The widgets and location_ are set up before SetSite, because from then on a band can call back
// for its parent window and the tab's address.
BrowserTab::BrowserTab(BrowserWindow* window, const std::vector<BandLibrary>& libs, const std::string& url)
    : window_(window) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  bandArea_ = new QWidget(this);
  bandArea_->setObjectName("bandArea");
  auto* bandRows = new QVBoxLayout(bandArea_);
  bandRows->setContentsMargins(0, 0, 0, 0);
  page_ = new QLabel(this);
  page_->setObjectName("page");
  page_->setAlignment(Qt::AlignCenter);
  col->addWidget(bandArea_);
  col->addWidget(page_, 1);
  location_ = url;
  page_->setText(QString::fromStdString(url));

  ZVBandSite site{};
  site.ctx = this;
  site.GetWindow = &SiteWindow;
  site.Navigate = &SiteNavigate;
  site.LocationURL = &SiteLocation;
  site.OnFocusChangeIS = &SiteFocus;
  site.browserWindow = window_->Id();
  site.protectedMode = window_->ProtectedMode() ? 1 : 0;
  site.browserVersion = window_->Version();
  for (const BandLibrary& lib : libs) {
    Band b{lib.cls, lib.cls->CreateInstance(), 0};
    if (b.band == nullptr) continue;
    // A band that refuses the site is not shown but stays in bands_ with its result, so it still
    // gets records and is released with the tab.
    b.setSiteResult = lib.cls->SetSite(b.band, &site);
    if (b.setSiteResult == ZVB_S_OK) {
      ZVBandInfo info{};
      info.mask = ZVB_DBIM_MINSIZE | ZVB_DBIM_ACTUAL | ZVB_DBIM_MODEFLAGS;
      // The size before push_back is the index this band will have, so the first band gets id 0.
      lib.cls->GetBandInfo(b.band, static_cast<uint32_t>(bands_.size()), 0, &info);
      bandArea_->setMinimumHeight(info.minY);
      lib.cls->ShowDW(b.band, 1);
    }
    bands_.push_back(b);
  }
}

BrowserTab::~BrowserTab() {
  // This body runs before QWidget deletes the child widgets, so bandArea_ still exists while each
  // band is detached from the site and then released.
  for (const Band& b : bands_) {
    b.cls->SetSite(b.band, nullptr);
    b.cls->Release(b.band);
  }
}

// Also the target of SiteNavigate. The address the tab was opened with is not in navigations_,
// since the constructor sets location_ directly.
void BrowserTab::Navigate(const std::string& url) {
  location_ = url;
  navigations_.push_back(url);
  page_->setText(QString::fromStdString(url));
}

void BrowserTab::VideoDetected(const std::string& title, const std::string& url, bool wideTitle) {
  // The video record: command 1000, title kind, title, address.
  std::vector<uint8_t> rec(20488, 0);
  // Stores a number low byte first whatever the machine's byte order: 1000 (0x3E8) becomes E8 03
  // 00 00.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) rec[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 1000);
  put(4, wideTitle ? 101 : 100);
  if (wideTitle) {
    const std::u16string t = QString::fromStdString(title).toStdU16String();
    // At most 2047 units, so the zero-filled record always leaves a terminating zero unit after
    // the title.
    for (size_t i = 0; i < t.size() && i < 2047; ++i) {
      rec[8 + 2 * i] = static_cast<uint8_t>(t[i] & 0xFF);
      rec[8 + 2 * i + 1] = static_cast<uint8_t>(t[i] >> 8);
    }
  } else {
    std::memcpy(rec.data() + 8, title.data(), std::min<size_t>(title.size(), 10239));
  }
  // The address field is 10240 bytes; copying at most 10239 keeps its last byte zero, at offset
  // 20487, the end of the record.
  std::memcpy(rec.data() + 10248, url.data(), std::min<size_t>(url.size(), 10239));
  for (const Band& b : bands_) b.cls->CopyData(b.band, rec.data(), rec.size());
}

void* BrowserTab::SiteWindow(void* ctx) { return static_cast<BrowserTab*>(ctx)->bandArea_; }

void BrowserTab::SiteNavigate(void* ctx, const char* url) { static_cast<BrowserTab*>(ctx)->Navigate(url); }

// Returns the full length even when the copy is cut, so a caller can see that its buffer was too
// small. With "about:blank" and cap 6, buf gets "about" and a zero, and the result is 11. With cap
// 0, buf is not touched.
size_t BrowserTab::SiteLocation(void* ctx, char* buf, size_t cap) {
  const std::string& loc = static_cast<BrowserTab*>(ctx)->location_;
  if (cap > 0) {
    const size_t n = std::min(cap - 1, loc.size());
    std::memcpy(buf, loc.data(), n);
    buf[n] = '\0';
  }
  return loc.size();
}

void BrowserTab::SiteFocus(void* ctx, int hasFocus) {
  if (hasFocus) ++static_cast<BrowserTab*>(ctx)->focusChanges;
}

BrowserWindow::BrowserWindow(std::vector<BandLibrary> bands, bool protectedMode, int version)
    : bands_(std::move(bands)), protected_(protectedMode), version_(version), id_(NextWindowId()) {
  setObjectName("browserWindow");
  setWindowTitle("ZVToolBand host");
  auto* col = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  col->addWidget(tabs_);
  resize(1200, 400);
}

BrowserTab* BrowserWindow::NewTab(const std::string& url) {
  auto* tab = new BrowserTab(this, bands_, url);
  tabs_->addTab(tab, QString::fromStdString(url));
  return tab;
}

// Null for an index without a tab, as both widget() and qobject_cast pass null on.
BrowserTab* BrowserWindow::Tab(int i) const { return qobject_cast<BrowserTab*>(tabs_->widget(i)); }
int BrowserWindow::TabCount() const { return tabs_->count(); }

}  // namespace bandhost
