#include "platform/Xdg.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

std::string Home() {
  const char* h = std::getenv("HOME");
  if (h != nullptr && *h != '\0') return h;
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/tmp";
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // The basedir rules ignore relative paths.
  if (v != nullptr && v[0] == '/') {
    std::string s(v);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  return fallback;
}

}  // namespace

std::string ConfigHome() { return EnvOr("XDG_CONFIG_HOME", Home() + "/.config"); }

std::string DataHome() { return EnvOr("XDG_DATA_HOME", Home() + "/.local/share"); }

int MakeDirs(const std::string& path) {
  if (path.empty()) return 0;
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = path.find('/', pos + 1);
    cur = path.substr(0, next);
    if (!cur.empty() && cur != "/") {
      if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return 0;
    }
    pos = next;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

namespace {

// dir, made if missing, when it is a real folder of ours that nobody else
// may enter; "" otherwise.
std::string PrivateFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    return {};
  }
  return dir;
}

}  // namespace

std::string RuntimeDir() {
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  if (rt != nullptr && rt[0] == '/') {
    MakeDirs(rt);
    return PrivateFolder(std::string(rt) + "/zelvo");
  }
  // /tmp is shared: another user may have taken the name first. Then a
  // folder below our own cache folder serves instead, the same for every
  // program of this user, so the instance lock and the hand-off still meet.
  std::string dir = PrivateFolder("/tmp/zelvo-" + std::to_string(getuid()));
  if (dir.empty()) {
    const std::string cache = EnvOr("XDG_CACHE_HOME", Home() + "/.cache");
    if (MakeDirs(cache)) dir = PrivateFolder(cache + "/zelvo-run");
  }
  return dir;
}

}  // namespace platform
