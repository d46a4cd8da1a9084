#include "foundation/UrlLogin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase {
  const char* in;
  const char* url;
  const char* user;
  const char* password;
  bool found;
};

TEST(UrlLoginTest, SplitTakesTheLoginOutOfTheHostPart) {
  const SplitCase cases[] = {
      {"ftp://user:pass@host/f.bin", "ftp://host/f.bin", "user", "pass", true},
      {"  http://u:p@h:8080/a/b?c=d \t", "http://h:8080/a/b?c=d", "u", "p", true},
      {"http://u:@h/x", "http://h/x", "u", "", true},
      // encoded "@" and ":" in a password; the last "@" of the host part ends the login
      {"http://me%40home:p%3Aw%2F@h/x", "http://h/x", "me@home", "p:w/", true},
      {"http://u:p@w@h/x", "http://h/x", "u", "p@w", true},
      // an address that ends after its host still loses its password
      {"http://u:p@h", "http://h", "u", "p", true},
      {"http://u:p@h?q", "http://h?q", "u", "p", true},
      // left as they are
      {"http://user@h/x", "http://user@h/x", "", "", false},
      {"http://h/a:b@c", "http://h/a:b@c", "", "", false},
      {"h/u:p@x", "h/u:p@x", "", "", false},
      {"http://h/x", "http://h/x", "", "", false},
      {"", "", "", "", false},
  };
  for (const auto& c : cases) {
    const UrlLogin l = SplitUrlLogin(c.in);
    EXPECT_EQ(l.url, c.url) << c.in;
    EXPECT_EQ(l.user, c.user) << c.in;
    EXPECT_EQ(l.password, c.password) << c.in;
    EXPECT_EQ(l.found, c.found) << c.in;
  }
}

TEST(UrlLoginTest, ShownAddressesHideThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://u:secret@h/f", "ftp://u:***@h/f"},
      {"http://u:a@b@h", "http://u:***@h"},
      {"http://user@h/x", "http://user@h/x"},
      {"http://h/p:w@x", "http://h/p:w@x"},
      {"no address", "no address"},
  };
  for (const auto& [in, shown] : cases) EXPECT_EQ(UrlWithoutPassword(in), shown) << in;
}

}  // namespace
