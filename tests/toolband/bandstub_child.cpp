// Stands in for an installed program (ZelvoDM, ZVLauncher) in a temporary
// installation folder: writes "<its name>.started" beside itself with the
// working folder and every argument word, one per line.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  char self[PATH_MAX] = {0};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  // The name it was started as, since copies share one inode only when linked.
  std::string path = argv[0];
  const std::string name = path.substr(path.rfind('/') + 1);
  std::string folder(self, static_cast<size_t>(n));
  folder.resize(folder.rfind('/') + 1);
  char cwd[PATH_MAX] = {0};
  if (getcwd(cwd, sizeof cwd) == nullptr) return 2;
  const std::string tmp = folder + name + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << "cwd " << cwd << "\n";
    for (int i = 1; i < argc; ++i) out << "arg " << argv[i] << "\n";
  }
  return std::rename(tmp.c_str(), (folder + name + ".started").c_str()) == 0 ? 0 : 2;
}
