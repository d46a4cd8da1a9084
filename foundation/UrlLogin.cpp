#include "foundation/UrlLogin.h"

#include "foundation/URLString.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Where the host part of an address lies: [begin, end) after "://", and the
// position of its last "@" (npos when it has none).
struct HostPart {
  size_t begin = std::string_view::npos;
  size_t end = 0;
  size_t at = std::string_view::npos;
};

HostPart FindHostPart(std::string_view url) {
  HostPart h;
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return h;
  h.begin = scheme + 3;
  h.end = url.find_first_of("/?#", h.begin);
  if (h.end == std::string_view::npos) h.end = url.size();
  const size_t at = url.substr(h.begin, h.end - h.begin).rfind('@');
  if (at != std::string_view::npos) h.at = h.begin + at;
  return h;
}

}  // namespace

UrlLogin SplitUrlLogin(std::string_view address) {
  UrlLogin out;
  const std::string_view url = Trim(address);
  out.url = std::string(url);
  const HostPart h = FindHostPart(url);
  if (h.begin == std::string_view::npos || h.at == std::string_view::npos) return out;
  const std::string_view login = url.substr(h.begin, h.at - h.begin);
  const size_t colon = login.find(':');
  if (colon == std::string_view::npos) return out;
  out.user = DecodePercents(login.substr(0, colon));
  out.password = DecodePercents(login.substr(colon + 1));
  out.url = std::string(url.substr(0, h.begin)) + std::string(url.substr(h.at + 1));
  out.found = true;
  return out;
}

std::string UrlWithoutPassword(std::string_view address) {
  const HostPart h = FindHostPart(address);
  if (h.begin == std::string_view::npos || h.at == std::string_view::npos) return std::string(address);
  const std::string_view login = address.substr(h.begin, h.at - h.begin);
  const size_t colon = login.find(':');
  if (colon == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, h.begin + colon)) + ":***" + std::string(address.substr(h.at));
}
