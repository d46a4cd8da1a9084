// A small browser host for tool bands: it finds the registered bands as a
// browser does (the machine's toolbar value names a class, the class key's
// InprocServer32 names its library), loads each library and gives every tab
// of its windows one band of each class. Its "pages" are only addresses: the
// host shows the address a tab is at and lets a tool band navigate it.
// It is the demonstration of the tool band and the harness of its tests.
#pragma once

#include <QTabWidget>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolband/ZVToolBand.h"

class QLabel;
class QVBoxLayout;

namespace bandhost {

struct BandLibrary {
  std::string clsid;
  std::string path;
  void* handle = nullptr;
  const ZVBandClass* cls = nullptr;
  ZVDllCanUnloadNowFn canUnloadNow = nullptr;
};

// The registered bands whose library could be loaded and which answer for
// their class; error lists what went wrong with the others. Libraries stay
// loaded for the life of the process.
std::vector<BandLibrary> LoadRegisteredBands(std::string* error = nullptr);

// Registers or unregisters the band library at path (its own entry points).
int RegisterLibrary(const std::string& path, bool unregister);

class BrowserWindow;

class BrowserTab : public QWidget {
  Q_OBJECT
 public:
  BrowserTab(BrowserWindow* window, const std::vector<BandLibrary>& bands, const std::string& url);
  ~BrowserTab() override;

  void Navigate(const std::string& url);
  const std::string& Location() const { return location_; }
  const std::vector<std::string>& Navigations() const { return navigations_; }
  // Tells the tab's bands that a video was seen on the page (command 1000).
  void VideoDetected(const std::string& title, const std::string& url, bool wideTitle);
  // The tab's bands and their classes.
  struct Band {
    const ZVBandClass* cls;
    ZVBand* band;
    int setSiteResult;
  };
  const std::vector<Band>& Bands() const { return bands_; }
  QWidget* BandArea() const { return bandArea_; }
  int focusChanges = 0;

 private:
  static void* SiteWindow(void* ctx);
  static void SiteNavigate(void* ctx, const char* url);
  static size_t SiteLocation(void* ctx, char* buf, size_t cap);
  static void SiteFocus(void* ctx, int hasFocus);

  BrowserWindow* window_;
  QWidget* bandArea_;
  QLabel* page_;
  std::string location_;
  std::vector<std::string> navigations_;
  std::vector<Band> bands_;
};

class BrowserWindow : public QWidget {
  Q_OBJECT
 public:
  // protectedMode: the window's tabs may not send records to other programs.
  BrowserWindow(std::vector<BandLibrary> bands, bool protectedMode = false, int version = 8);
  BrowserTab* NewTab(const std::string& url);
  BrowserTab* Tab(int i) const;
  int TabCount() const;
  uint64_t Id() const { return id_; }
  bool ProtectedMode() const { return protected_; }
  int Version() const { return version_; }

 private:
  std::vector<BandLibrary> bands_;
  bool protected_;
  int version_;
  uint64_t id_;
  QTabWidget* tabs_;
};

}  // namespace bandhost
