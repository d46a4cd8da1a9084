// The login written into an address ("scheme://user:password@host/path"):
// taken out once, where an address enters the list (the window's add path and
// zvget alike), so that the password travels only in the download's login
// fields and never in an address that is sent, printed or listed.
#pragma once

#include <string>
#include <string_view>

struct UrlLogin {
  std::string url;       // the address, trimmed, without "user:password@"
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded
  bool found = false;    // the address carried "user:password@"
};

// Trims blanks at both ends of the address and, when the part between "://"
// and the end of the host (the first "/", "?" or "#", or the end of the text)
// holds an "@" with a ":" before it, takes user name and password out: the
// address becomes the scheme with "://" followed by what came after the last
// "@" of the host part. Without "://", without "@" in the host part, or when
// the part before the "@" has no ":", only the trimmed address is returned.
// "%XX" groups in user name and password are decoded, so that "%40" and "%3A"
// can stand for "@" and ":" in a password.
UrlLogin SplitUrlLogin(std::string_view address);

// The address as it may be shown: a "user:password@" or "user@" prefix of the
// host part becomes "user:***@" / stays "user@", so that no message, list line
// or diagnostic shows a password even for an address that was never split.
std::string UrlWithoutPassword(std::string_view address);
