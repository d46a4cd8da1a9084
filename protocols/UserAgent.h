// The User-Agent the HTTP client sends: the user's UserAgentString setting, or
// the built-in agent when that setting is empty. The settings owner hands the
// setting over whenever it is loaded or changed; every client reads it per request.
#pragma once

#include <string>

namespace protocols {

inline constexpr const char kBuiltInUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

void SetUserAgentString(const std::string& setting);
std::string UserAgentString();  // the setting as handed over ("" when none)

}  // namespace protocols
