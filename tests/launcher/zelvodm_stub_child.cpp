// Stands in for ZelvoDM in a temporary installation folder: parses its command
// line exactly as ZelvoDM does and writes what it was started with to
// "started.txt" beside itself: the working folder, every argument word, and
// the URL and cookie text of the parsed start request and the mode the cookie
// file had, one per line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <climits>
#include <fstream>
#include <string>

#include "app/CommandLine.h"

int main(int argc, char** argv) {
  char self[PATH_MAX] = {0};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  std::string folder(self, static_cast<size_t>(n));
  folder.resize(folder.rfind('/') + 1);
  char cwd[PATH_MAX] = {0};
  if (getcwd(cwd, sizeof cwd) == nullptr) return 2;

  // The cookie file's mode, before parsing reads and deletes it.
  std::string cookieMode = "none";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    struct stat st;
    if (a.rfind("/cookie:", 0) == 0 && stat(a.c_str() + 8, &st) == 0) {
      char buf[16];
      snprintf(buf, sizeof buf, "%o", st.st_mode & 0777);
      cookieMode = buf;
    }
  }
  app::StartRequest req;
  const int parsed = app::ParseCommandLine(app::CommandLineFromArgs(argc, argv), req);
  const std::string tmp = folder + "started.tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << "cwd " << cwd << "/\n";
    for (int i = 1; i < argc; ++i) out << "arg " << argv[i] << "\n";
    out << "parsed " << parsed << "\n";
    out << "URL " << req.URL << "\n";
    out << "cookie " << req.cookieText << "\n";
    out << "command " << req.command << "\n";
    out << "cookiemode " << cookieMode << "\n";
  }
  return rename(tmp.c_str(), (folder + "started.txt").c_str()) == 0 ? 0 : 2;
}
