// The band object: what the browser host creates per window or tab, behind
// the plain C interface of ZVToolBand.h, and the library's exported entry
// points (class object, registration, unloading).
#include <dlfcn.h>

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/NameFold.h"
#include "toolband/ZVToolBand.h"
#include "toolband/band/BandToolBarCtrl.h"
#include "toolband/core/BandIds.h"
#include "toolband/core/BandRegistration.h"

// C linkage keeps the exported names unmangled, and default visibility keeps them findable even if
// the library is built with hidden symbols.
#define ZVB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Counts the live ZVBand objects: the constructor adds one and the destructor takes one away.
// DllCanUnloadNow answers ZVB_S_OK only while this and g_locks are both zero.
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};

constexpr int kBandHeight = 28;

// The band's top window inside the browser: it holds the toolbar.
class CBandToolBarReflectorCtrl : public QWidget {
 public:
  explicit CBandToolBarReflectorCtrl(QWidget* parent) : QWidget(parent) {
    setObjectName("CBandToolBarReflectorCtrl");
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
  }
};

}  // namespace

// State of one band. The windows are held in QPointers because they are children of the host's
// widget: if Qt destroys them with their parent, the pointers turn null, the methods here see "no
// toolbar", and the deletes in the destructor do nothing.
struct ZVBand {
  ZVBandSite site{};            // the stored input-object site: OnFocusChangeIS of the last site
  // True only when site.OnFocusChangeIS is not null, which is why UIActivateIO can call it without
  // testing the pointer.
  bool hasInputSite = false;
  ZVBandSite browserSite{};     // the site the toolbar's browser came from
  uint32_t language = 0;
  QPointer<QWidget> parent;
  QPointer<CBandToolBarReflectorCtrl> reflector;
  QPointer<CBandToolBarCtrl> toolbar;
  uint32_t bandId = 0;
  uint32_t viewMode = 0;
  int contextHelp = 0;
  int visible = 0;

  ZVBand() { ++g_objects; }
  ~ZVBand() {
    // The toolbar first, then the reflector.
    delete toolbar.data();
    // The toolbar is a child of the reflector. Deleting it first takes it off the reflector's list
    // of children, so it is not deleted a second time here.
    delete reflector.data();
    --g_objects;
  }
};

namespace {

ZVBand* CreateInstance() { return new ZVBand(); }
void Release(ZVBand* band) { delete band; }

int GetWindow(ZVBand* band, void** window) {
  if (window == nullptr) return ZVB_E_INVALIDARG;
  *window = band->toolbar.data();
  return ZVB_S_OK;
}

int ContextSensitiveHelp(ZVBand* band, int enter) {
  band->contextHelp = enter;
  return ZVB_S_OK;
}

int ShowDW(ZVBand* band, int show) {
  band->visible = show;
  if (band->toolbar) band->toolbar->setVisible(show != 0);
  if (band->reflector) band->reflector->setVisible(show != 0);
  return ZVB_S_OK;
}

int CloseDW(ZVBand* band, uint32_t) {
  ShowDW(band, 0);
  return ZVB_S_OK;
}

int ResizeBorderDW(ZVBand*) { return ZVB_E_NOTIMPL; }

// Fills just the fields whose bits are set in info->mask and leaves the others as the host passed
// them. The band id and view mode are recorded even when info is null.
int GetBandInfo(ZVBand* band, uint32_t bandId, uint32_t viewMode, ZVBandInfo* info) {
  band->bandId = bandId;
  band->viewMode = viewMode;
  if (info == nullptr) return ZVB_S_OK;
  if (info->mask & ZVB_DBIM_MINSIZE) {
    info->minX = 0;
    info->minY = kBandHeight;
  }
  if (info->mask & ZVB_DBIM_MAXSIZE) {
    info->maxX = 0;
    info->maxY = -1;
  }
  if (info->mask & ZVB_DBIM_INTEGRAL) {
    info->integralX = 1;
    info->integralY = 1;
  }
  if (info->mask & ZVB_DBIM_ACTUAL) {
    // The width follows the current captions, because ItemsWidth measures the items at the time of
    // the call; without a toolbar it is 0.
    info->actualX = band->toolbar ? band->toolbar->ItemsWidth() : 0;
    info->actualY = kBandHeight;
  }
  // The browser's own background is used.
  info->mask &= ~static_cast<uint32_t>(ZVB_DBIM_BKCOLOR);
  if (info->mask & ZVB_DBIM_MODEFLAGS) {
    info->modeFlags = ZVB_DBIMF_VARIABLEHEIGHT | ZVB_DBIMF_USECHEVRON | ZVB_DBIMF_BREAK;
  }
  return ZVB_S_OK;
}

// Treats the callback's result as the full length of the address, even when it did not fit. For
// 5000 characters the first call returns 5000, which is not below 4096, so the buffer grows to
// 5001 and the second call fills it.
std::string LocationOf(const ZVBandSite& site) {
  if (site.LocationURL == nullptr) return {};
  std::vector<char> buf(4096);
  size_t n = site.LocationURL(site.ctx, buf.data(), buf.size());
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = site.LocationURL(site.ctx, buf.data(), buf.size());
    // The address may have grown between the two calls; the length is cut so that the string never
    // reads past the buffer.
    if (n >= buf.size()) n = buf.size() - 1;
  }
  return std::string(buf.data(), n);
}

// Builds the reflector inside band->parent, the toolbar inside the reflector, and then connects
// the toolbar to the browser. SetSite must have set parent and browserSite before the first call.
int CreateBandWindows(ZVBand* band) {
  band->language = toolband::ChooseBandLanguage();
  // An existing toolbar is kept as it is, with its texts and its browser, even if the language
  // read above has changed since.
  if (band->toolbar) return 1;
  // There are two sets of texts: any language number other than English selects the German one.
  const bool german = band->language != toolband::kLangEnglish;
  band->reflector = new CBandToolBarReflectorCtrl(band->parent);
  band->reflector->setGeometry(band->parent->rect());
  // With a layout in the host window, that layout sizes the reflector from now on; otherwise it
  // keeps the geometry set above.
  if (band->parent->layout() != nullptr) band->parent->layout()->addWidget(band->reflector);
  band->toolbar = new CBandToolBarCtrl(german, band->reflector);
  band->reflector->layout()->addWidget(band->toolbar);
  band->reflector->show();

  // The callbacks capture this copy by value, so they do not depend on band->site, which SetSite
  // clears. What site.ctx points to must stay valid for as long as the toolbar uses it.
  const ZVBandSite site = band->browserSite;
  toolband::BandBrowser browser;
  browser.navigate = [site](const std::string& url) {
    if (site.Navigate != nullptr) site.Navigate(site.ctx, url.c_str());
  };
  browser.locationURL = [site] { return LocationOf(site); };
  browser.window = site.browserWindow;
  browser.protectedMode = site.protectedMode != 0;
  browser.version = site.browserVersion;
  band->toolbar->SetBrowser(std::move(browser));
  return 1;
}

// Drops the stored input site before checking the new one, so after a null site or a failed call
// GetSite fails and UIActivateIO notifies nobody. The windows stay in place in these cases.
int SetSite(ZVBand* band, const ZVBandSite* site) {
  band->hasInputSite = false;
  band->site = ZVBandSite{};
  if (site == nullptr) return ZVB_S_OK;
  void* window = site->GetWindow != nullptr ? site->GetWindow(site->ctx) : nullptr;
  if (window == nullptr) return ZVB_E_FAIL;
  if (site->Navigate == nullptr) return ZVB_E_FAIL;
  // Parent and browser are fixed while a toolbar exists, since its callbacks already hold the
  // earlier site. They are taken anew if the windows have gone.
  if (!band->toolbar) {
    band->parent = static_cast<QWidget*>(window);
    band->browserSite = *site;
  }
  const int created = CreateBandWindows(band);
  if (site->OnFocusChangeIS != nullptr) {
    band->site = *site;
    band->hasInputSite = true;
  }
  // A site without OnFocusChangeIS still gets its windows, but the call reports failure because no
  // input site was stored.
  return created && band->hasInputSite ? ZVB_S_OK : ZVB_E_FAIL;
}

int GetSite(ZVBand* band, ZVBandSite* out) {
  if (!band->hasInputSite) return ZVB_E_FAIL;
  if (out == nullptr) return ZVB_E_INVALIDARG;
  *out = band->site;
  return ZVB_S_OK;
}

int UIActivateIO(ZVBand* band, int activate) {
  if (activate != 0) {
    // The host is told about the focus change before the search box takes the focus.
    if (band->hasInputSite) band->site.OnFocusChangeIS(band->site.ctx, 1);
    if (band->toolbar) band->toolbar->SearchBox()->setFocus(Qt::OtherFocusReason);
  }
  return ZVB_S_OK;
}

int HasFocusIO(ZVBand* band) {
  if (!band->toolbar) return ZVB_S_FALSE;
  const QWidget* box = band->toolbar->SearchBox();
  // The focus may sit on a widget inside the search box, such as its line edit, so the parents are
  // walked upwards until the box is met or the chain ends.
  for (const QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
    if (w == box) return ZVB_S_OK;
  }
  return ZVB_S_FALSE;
}

int TranslateAcceleratorIO(ZVBand* band, int qtKey) {
  if (!band->toolbar) return ZVB_S_FALSE;
  return band->toolbar->SearchBoxKey(qtKey) ? ZVB_S_OK : ZVB_S_FALSE;
}

// The buffer must hold the identifier and its terminating zero, hence cap has to be greater than
// n. Nothing is written when it is too small.
int GetClassID(ZVBand*, char* buf, size_t cap) {
  const size_t n = std::strlen(toolband::kClsid);
  if (buf == nullptr || cap <= n) return ZVB_E_INVALIDARG;
  std::memcpy(buf, toolband::kClsid, n + 1);
  return ZVB_S_OK;
}

int IsDirty(ZVBand*) { return ZVB_S_FALSE; }
int Load(ZVBand*) { return ZVB_S_OK; }
int Save(ZVBand*, int) { return ZVB_S_OK; }
int GetSizeMax(ZVBand*, uint64_t*) { return ZVB_E_NOTIMPL; }

// The id is one of the toolbar's own language, the same kind that the buttons pass to OnCommand.
int Command(ZVBand* band, uint32_t id) {
  if (!band->toolbar) return ZVB_S_FALSE;
  return band->toolbar->Model().OnCommand(id) ? ZVB_S_OK : ZVB_S_FALSE;
}

int CopyData(ZVBand* band, const void* data, size_t size) {
  if (!band->toolbar) return ZVB_S_FALSE;
  band->toolbar->Model().OnCopyData(static_cast<const uint8_t*>(data), size);
  return ZVB_S_OK;
}

// The initializer is positional: the functions must stand in the order of the fields of
// ZVBandClass.
const ZVBandClass kClass = {
    CreateInstance, Release, GetWindow, ContextSensitiveHelp, ShowDW, CloseDW, ResizeBorderDW, GetBandInfo,
    SetSite, GetSite, UIActivateIO, HasFocusIO, TranslateAcceleratorIO, GetClassID, IsDirty, Load, Save,
    GetSizeMax, Command, CopyData,
};

// The path of this library, as registration records it.
std::string ModulePath() {
  // dladdr finds the library that contains the address of this very function, whatever name it was
  // loaded under. The path is then made absolute if realpath can resolve it.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[4096];
  if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
  return info.dli_fname;
}

}  // namespace

ZVB_EXPORT int DllGetClassObject(const char* clsid, const ZVBandClass** cls) {
  if (cls == nullptr) return ZVB_E_INVALIDARG;
  *cls = nullptr;
  // Both identifiers are folded before they are compared. *cls is already null here, so a refused
  // caller is not left with an old pointer.
  if (clsid == nullptr || platform::FoldName(clsid) != platform::FoldName(toolband::kClsid)) {
    return ZVB_CLASS_E_CLASSNOTAVAILABLE;
  }
  *cls = &kClass;
  return ZVB_S_OK;
}

ZVB_EXPORT int DllCanUnloadNow(void) { return g_objects == 0 && g_locks == 0 ? ZVB_S_OK : ZVB_S_FALSE; }

ZVB_EXPORT int DllLockServer(int lock) {
  if (lock != 0) {
    ++g_locks;
  } else if (g_locks > 0) {
    --g_locks;
  }
  return ZVB_S_OK;
}

ZVB_EXPORT int DllRegisterServer(void) {
  const std::string path = ModulePath();
  if (path.empty()) return ZVB_E_FAIL;
  return toolband::RegisterBand(path) ? ZVB_S_OK : ZVB_E_FAIL;
}

// Succeeds even if nothing was registered, because the result of UnregisterBand is not passed on.
ZVB_EXPORT int DllUnregisterServer(void) {
  toolband::UnregisterBand();
  return ZVB_S_OK;
}
