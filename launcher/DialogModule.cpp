#include "launcher/DialogModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace launcher {

const char kDialogModuleName[] = "ZVLauncherDialogs.so";

std::string OwnProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

// Whether any window system could be reached; without one the module is not
// even loaded (the toolkit would end the process when it finds no display).
bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

void* Symbol(const char* name) {
  if (!DisplayNamed()) return nullptr;
  static void* module = [] {
    const std::string path = OwnProgramFolder() + kDialogModuleName;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  return module != nullptr ? dlsym(module, name) : nullptr;
}

}  // namespace

int RunConfirmDialog(const ZvlConfirmIn& in, ZvlConfirmOut& out) {
  out = ZvlConfirmOut{};
  auto fn = reinterpret_cast<ZvlShowConfirmFn>(Symbol("ZvlShowConfirm"));
  return fn != nullptr ? fn(&in, &out) : 0;
}

int RunInformationDialog() {
  auto fn = reinterpret_cast<ZvlShowInformationFn>(Symbol("ZvlShowInformation"));
  return fn != nullptr ? fn() : 0;
}

}  // namespace launcher
