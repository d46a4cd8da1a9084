// Parses arbitrary bytes as a name/value list; a list that parses must encode
// back to the same bytes unless it repeated a name.
#include <cstdint>
#include <cstdlib>

#include "recordstore/NameValueList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NameValueList l;
  l.SetText("Before", "kept");
  if (!l.Parse(data, size)) {
    std::string s;
    if (l.Count() != 1 || !l.GetText("Before", s)) std::abort();  // a failed parse keeps the old list
    return 0;
  }
  const std::vector<uint8_t> again = l.Serialize();
  if (again.size() > size) std::abort();
  NameValueList m;
  if (!m.Parse(again.data(), again.size()) || m.Serialize() != again) std::abort();
  if (again.size() == size && !std::equal(again.begin(), again.end(), data)) std::abort();
  return 0;
}
