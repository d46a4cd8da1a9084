// The update server's answer: its elements as both callers read them, and the
// address a click would open, which must be the product's page or one line
// holding an http or https address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "versioncheck/VersionFetch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  const versioncheck::VersionAnswer a = versioncheck::ParseAnswer(answer);
  const versioncheck::DialogCheckResult d = versioncheck::DialogResultFromAnswer(answer);
  if ((d.status == versioncheck::kIdsAnswerRead) == a.version.empty()) __builtin_trap();
  const versioncheck::StartupCheckResult s = versioncheck::StartupResultFromAnswer(answer, "T");
  if (s.notify && a.version.empty()) __builtin_trap();
  const std::string product = "https://product.example/";
  const std::string open = versioncheck::UpdatePageToOpen(s.updatePage, product);
  if (open != product) {
    std::string lower = open;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) __builtin_trap();
    for (char c : open) {
      if (static_cast<unsigned char>(c) <= 32 || c == 127) __builtin_trap();
    }
  }
  return 0;
}
