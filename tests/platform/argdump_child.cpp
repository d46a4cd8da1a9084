// Test helper started as a real program: writes what it received to the file
// named by ZV_ARGDUMP_OUT, so tests can see exactly which words arrived.
// Record 0 is "SIGPIPE=default" or "SIGPIPE=ignored"; then one record per
// argument after argv[0]; every record ends in a zero byte. The file is written
// under a temporary name and renamed, so a reader never sees half of it.
// ZV_ARGDUMP_SLEEP=<s> makes it wait that long first; ZV_ARGDUMP_EXIT=<n> sets
// its exit code.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (const char* s = std::getenv("ZV_ARGDUMP_SLEEP")) ::sleep(static_cast<unsigned>(std::atoi(s)));
  const char* out = std::getenv("ZV_ARGDUMP_OUT");
  if (out && *out) {
    struct sigaction sa;
    sigaction(SIGPIPE, nullptr, &sa);
    std::string data = sa.sa_handler == SIG_IGN ? "SIGPIPE=ignored" : "SIGPIPE=default";
    data.push_back('\0');
    for (int i = 1; i < argc; ++i) {
      data += argv[i];
      data.push_back('\0');
    }
    std::string tmp = std::string(out) + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return 99;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), out);
  }
  const char* code = std::getenv("ZV_ARGDUMP_EXIT");
  return code ? std::atoi(code) : 0;
}
