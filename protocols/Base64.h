// MIME base64: the standard alphabet and "=" padding. With wrap, a CR LF follows
// every 76 output characters (texts under 57 bytes stay on one line); header
// values are never wrapped, since a line break there would end the header.
#pragma once

#include <string>

namespace protocols {

std::string Base64Mime(const std::string& bytes, bool wrap = true);

}  // namespace protocols
