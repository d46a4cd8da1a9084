// The module's two entry points (see launcher/DialogModule.h). Each dialog gets
// an application object of its own, gone again before the call returns: one
// left behind would outlive the toolkit's own clean-up at exit and lose its
// display connection halfway.
#include <dlfcn.h>

#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher/DialogModule.h"
#include "launcher/dialogs/ConfirmDownload.h"
#include "launcher/dialogs/InformationDlg.h"

namespace {

// The toolkit ends the process when the X server it is told to use cannot be
// reached; ask the X library first, so an unreachable display only means that
// the question was not answered.
bool XServerReachable(const char* display) {
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr) return false;
  using ConnectFn = void* (*)(const char*, int*);
  using HasErrorFn = int (*)(void*);
  using DisconnectFn = void (*)(void*);
  auto connect = reinterpret_cast<ConnectFn>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<HasErrorFn>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<DisconnectFn>(dlsym(xcb, "xcb_disconnect"));
  if (connect == nullptr || hasError == nullptr || disconnect == nullptr) return false;
  void* c = connect(display, nullptr);
  const bool ok = c != nullptr && hasError(c) == 0;
  if (c != nullptr) disconnect(c);
  return ok;
}

// The application for one dialog: *owned is set when it was made here.
bool EnsureApplication(std::unique_ptr<QApplication>* owned) {
  if (QApplication::instance() != nullptr) return true;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool chosen = platform != nullptr && *platform != '\0';
  if (!chosen || std::strncmp(platform, "xcb", 3) == 0) {
    if (display != nullptr && *display != '\0') {
      if (!XServerReachable(display)) {
        if (chosen || wayland == nullptr || *wayland == '\0') return false;
        setenv("QT_QPA_PLATFORM", "wayland", 1);
      } else if (!chosen) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);  // X preferred where both are offered
      }
    } else if (chosen || wayland == nullptr || *wayland == '\0') {
      return false;
    }
  }
  static int argc = 1;
  static char name[] = "ZVLauncher";
  static char* argv[] = {name, nullptr};
  *owned = std::make_unique<QApplication>(argc, argv);
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ZvlShowConfirm(const ZvlConfirmIn* in, ZvlConfirmOut* out) {
  std::unique_ptr<QApplication> app;
  if (in == nullptr || out == nullptr || !EnsureApplication(&app)) return 0;
  zvl::ConfirmState state;
  state.url = QString::fromUtf8(in->url);
  state.fileName = QString::fromUtf8(in->fileName);
  state.webSite = QString::fromUtf8(in->webSite);
  state.browserKind = in->browserKind;
  state.hideChoice = in->hideChoice != 0;
  std::unique_ptr<zvl::CConfirmDownload> dlg;
  if (in->language == 1033) dlg = std::make_unique<zvl::CConfirmDownload>(state);
  else dlg = std::make_unique<zvl::CGermanConfirmDownload>(state);
  dlg->setWindowFlag(Qt::WindowStaysOnTopHint);
  const int result = dlg->exec();
  out->ok = result == QDialog::Accepted ? 1 : 0;
  out->useZelvo = dlg->State().useZelvo ? 1 : 0;
  out->dontAsk = dlg->State().dontAsk ? 1 : 0;
  dlg.reset();  // before its application
  return 1;
}

extern "C" __attribute__((visibility("default"))) int ZvlShowInformation(void) {
  std::unique_ptr<QApplication> app;
  if (!EnsureApplication(&app)) return 0;
  {
    zvl::CInformationDlg dlg;
    dlg.setWindowFlag(Qt::WindowStaysOnTopHint);
    dlg.exec();
  }
  return 1;
}
