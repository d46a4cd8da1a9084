// Drives the address decoders with arbitrary bytes and checks what must always
// hold: decoding never grows a text, Decode undoes Encode, Encode leaves no byte
// of its set bare, and the implied file name is always a plain name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/URLString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CURLString coder;
  std::string text(reinterpret_cast<const char*>(data), size);

  std::string unescaped = coder.Unescape(text);
  if (unescaped.size() > text.size()) std::abort();
  std::string decoded = coder.Decode(text);
  if (decoded.size() > text.size()) std::abort();
  std::string cleaned = coder.CleanEntities(text);
  if (cleaned.size() > text.size()) std::abort();

  std::string encoded = coder.Encode(text);
  for (size_t i = 0; i < encoded.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(encoded[i]);
    if (c == '%') {
      if (i + 2 >= encoded.size()) std::abort();
      i += 2;
    } else if (c != 0 && coder.EncodeSet().find(static_cast<char>(c)) != std::string::npos) {
      std::abort();
    }
  }
  if (coder.Decode(encoded) != text) std::abort();

  std::string name = FileNameFromUrl(text);
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") std::abort();
  std::string with_name = EncodeUrlFileName(text);
  if (with_name.size() < text.size()) std::abort();
  return 0;
}
