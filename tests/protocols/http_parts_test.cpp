// The pieces of the HTTP client that need no connection: URL split, redirect
// targets, the request text, MIME base64, numbers in answers.
#include <gtest/gtest.h>

#include "protocols/Base64.h"
#include "protocols/HttpConnect.h"
#include "protocols/HttpHead.h"
#include "protocols/HttpRequest.h"
#include "protocols/HttpUrl.h"
#include "protocols/NumberText.h"

using namespace protocols;

TEST(HttpUrl, SplitsHostPortAndPath) {
  struct Case {
    const char* url;
    const char* host;
    uint32_t port;
    const char* portText;
    const char* path;
    bool secure;
  } cases[] = {
      {"http://host/dir/file.zip", "host", 80, "", "/dir/file.zip", false},
      {"https://host/dir/file.zip", "host", 443, "", "/dir/file.zip", true},
      {"HTTPS://host:8443/a?u=http://x/", "host", 8443, "8443", "/a?u=http://x/", true},
      {"http://host:8080", "host", 8080, "8080", "/", false},
      {"http://user:pw@host:81/a?b=1", "host", 81, "81", "/a?b=1", false},
      {"HTTP://Host.Example/a b", "Host.Example", 80, "", "/a%20b", false},
      {"http://host?q=1", "host", 80, "", "/?q=1", false},
      {"http://host/a#frag", "host", 80, "", "/a", false},
  };
  for (const auto& c : cases) {
    HttpUrlParts p;
    ASSERT_EQ(SplitHttpUrl(c.url, p), 1) << c.url;
    EXPECT_EQ(p.host, c.host) << c.url;
    EXPECT_EQ(p.port, c.port) << c.url;
    EXPECT_EQ(p.portText, c.portText) << c.url;
    EXPECT_EQ(p.path, c.path) << c.url;
    EXPECT_EQ(p.secure, c.secure) << c.url;
  }
}

TEST(HttpUrl, RefusesWhatCannotBeRequested) {
  for (const char* url : {"ftp://host/a", "host/a", "http:///a", "https:///a", "https://host:0/", "http://host:0/", "http://host:65536/",
                          "http://host:80x/", "http://ho st/", "http://host\r\nX: y/"}) {
    HttpUrlParts p;
    EXPECT_EQ(SplitHttpUrl(url, p), 0) << url;
  }
}

TEST(HttpUrl, PathCannotEndTheRequestLine) {
  HttpUrlParts p;
  ASSERT_EQ(SplitHttpUrl("http://host/a\r\nEvil: 1", p), 1);
  EXPECT_EQ(p.path, "/a%0D%0AEvil:%201");
}

TEST(HttpUrl, ResolvesRedirectTargets) {
  const std::string base = "http://host:81/dir/sub/file.zip?x=1";
  struct Case {
    const char* location;
    const char* expected;
  } cases[] = {
      {"http://other/x", "http://other/x"},
      {"https://other/x", "https://other/x"},
      {"ftp://other/x", "ftp://other/x"},
      {"//cdn.example/f.zip", "http://cdn.example/f.zip"},
      {"/new/file.zip", "http://host:81/new/file.zip"},
      {"next.zip", "http://host:81/dir/sub/next.zip"},
      {"../up.zip", "http://host:81/dir/up.zip"},
      {"./same.zip?y=2", "http://host:81/dir/sub/same.zip?y=2"},
      {"../../../../root.zip", "http://host:81/root.zip"},
      {"?y=2", "http://host:81/dir/sub/file.zip?y=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveLocation(base, c.location), c.expected) << c.location;
  EXPECT_EQ(ResolveLocation("http://host", "a.zip"), "http://host/a.zip");
  // An https page's relative targets stay https.
  EXPECT_EQ(ResolveLocation("https://host:8443/d/f", "//cdn/x"), "https://cdn/x");
  EXPECT_EQ(ResolveLocation("https://host:8443/d/f?q", "g"), "https://host:8443/d/g");
}

TEST(HttpRequest, DirectRequestForUrlWithoutPort) {
  HttpUrlParts p;
  ASSERT_EQ(SplitHttpUrl("http://host/dir/file.zip", p), 1);
  ProxySettings proxy;
  HttpRequestArgs args;
  EXPECT_EQ(BuildHttpRequest(p, proxy, args),
            "GET /dir/file.zip HTTP/1.1\r\n"
            "Host: host\r\n"
            "Accept: */*\r\n"
            "Range: bytes=0-\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
            "Pragma: no-cache\r\n"
            "Cache-Control: no-cache\r\n"
            "Connection: Keep-Alive\r\n\r\n");
}

TEST(HttpRequest, ProxyRequestWithEverySwitchOn) {
  HttpUrlParts p;
  ASSERT_EQ(SplitHttpUrl("http://host:8080", p), 1);
  ProxySettings proxy;
  proxy.httpEnabled = 1;
  proxy.httpLogin = 1;
  proxy.httpUserName = "pu";
  proxy.httpPassword = "pp";
  HttpRequestArgs args;
  args.rangeStart = 100;
  args.rangeEnd = 2000;
  args.userName = "Aladdin";
  args.password = "open sesame";
  args.cookie = "a=1\r\nX-Injected: 1";
  args.extraHeaders = "X-Extra: 1\r\n";
  args.userAgent = "Custom Agent/1.0";
  EXPECT_EQ(BuildHttpRequest(p, proxy, args),
            "GET http://host:8080/ HTTP/1.1\r\n"
            "Host: host:8080\r\n"
            "Accept: */*\r\n"
            "Cookie: a=1X-Injected: 1\r\n"
            "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
            "Proxy-Authorization: Basic cHU6cHA=\r\n"
            "Range: bytes=100-2000\r\n"
            "User-Agent: Custom Agent/1.0\r\n"
            "Pragma: no-cache\r\n"
            "Cache-Control: no-cache\r\n"
            "X-Extra: 1\r\n"
            "Connection: Keep-Alive\r\n\r\n");
}

TEST(HttpRequest, HttpsHeadIsTheDirectHeadEvenThroughAProxy) {
  ProxySettings proxy;
  proxy.httpEnabled = 1;
  proxy.httpHost = "proxy";
  proxy.httpLogin = 1;
  proxy.httpUserName = "pu";
  proxy.httpPassword = "pp";
  HttpRequestArgs args;
  args.rangeStart = 7;
  struct Case {
    const char* secureUrl;
    const char* plainUrl;  // the same address over http: same head
  } cases[] = {
      {"https://host/a?b", "http://host/a?b"},
      {"https://host:443/a", "http://host/a"},
      {"https://host:8443/a", "http://host:8443/a"},
  };
  for (const auto& c : cases) {
    HttpUrlParts secure, plain;
    ASSERT_EQ(SplitHttpUrl(c.secureUrl, secure), 1);
    ASSERT_EQ(SplitHttpUrl(c.plainUrl, plain), 1);
    // The proxy's login goes on the CONNECT request only, never to the server.
    EXPECT_EQ(BuildHttpRequest(secure, proxy, args), BuildHttpRequest(plain, ProxySettings(), args)) << c.secureUrl;
  }
  HttpUrlParts p;
  ASSERT_EQ(SplitHttpUrl("https://host:8443/a", p), 1);
  const std::string connect = BuildConnectRequest(p, proxy);
  EXPECT_EQ(connect.rfind("CONNECT host:8443 HTTP/1.1\r\nHost: host:8443\r\nProxy-Authorization: Basic cHU6cHA=\r\n", 0), 0u)
      << connect;
  EXPECT_EQ(connect.substr(connect.size() - 4), "\r\n\r\n");
  ASSERT_EQ(SplitHttpUrl("https://host/a", p), 1);
  EXPECT_EQ(BuildConnectRequest(p, ProxySettings()).rfind("CONNECT host:443 HTTP/1.1\r\nHost: host:443\r\nUser-Agent: ", 0), 0u);
}

TEST(HttpRequest, LongCredentialsStayOnTheHeaderLine) {
  HttpUrlParts p;
  ASSERT_EQ(SplitHttpUrl("http://host/", p), 1);
  HttpRequestArgs args;
  args.userName = std::string(40, 'u');
  args.password = std::string(40, 'p');
  std::string r = BuildHttpRequest(p, ProxySettings(), args);
  size_t at = r.find("Authorization: Basic ");
  ASSERT_NE(at, std::string::npos);
  std::string line = r.substr(at, r.find("\r\n", at) - at);
  EXPECT_EQ(line, "Authorization: Basic " + Base64Mime(args.userName + ":" + args.password, false));
  EXPECT_EQ(line.size(), 21u + 108u);
}

TEST(Base64, MimeForm) {
  EXPECT_EQ(Base64Mime(""), "");
  EXPECT_EQ(Base64Mime("f"), "Zg==");
  EXPECT_EQ(Base64Mime("fo"), "Zm8=");
  EXPECT_EQ(Base64Mime("foo"), "Zm9v");
  EXPECT_EQ(Base64Mime(std::string("\xff\xfe\x00", 3)), "//4A");
  // 57 bytes make exactly one 76-character line; one more byte starts a second.
  EXPECT_EQ(Base64Mime(std::string(57, 'a')).find("\r\n"), std::string::npos);
  std::string two = Base64Mime(std::string(58, 'a'));
  EXPECT_EQ(two.find("\r\n"), 76u);
  EXPECT_EQ(two.size(), 76u + 2u + 4u);
}

TEST(Numbers, DecimalIsNeverOctal) {
  uint32_t v = 0;
  EXPECT_EQ(ParseDecimal32("010", v), kNumberOk);
  EXPECT_EQ(v, 10u);
  EXPECT_EQ(ParseDecimal32("4294967295", v), kNumberOk);
  EXPECT_EQ(v, 4294967295u);
  EXPECT_EQ(ParseDecimal32("4294967296", v), kNumberTooLarge);
  EXPECT_EQ(ParseDecimal32("99999999999999999999999", v), kNumberTooLarge);
  EXPECT_EQ(ParseDecimal32("x1", v), kNumberNone);
  EXPECT_EQ(ParseHex32("1aF;ext=1", v), kNumberOk);
  EXPECT_EQ(v, 0x1afu);
  EXPECT_EQ(ParseHex32("100000000", v), kNumberTooLarge);
}

TEST(HttpHead, StatusCodeTakenFromItsPlace) {
  EXPECT_EQ(StatusCodeOf("HTTP/1.1 206 Partial Content"), 206);
  EXPECT_EQ(StatusCodeOf("HTTP/1.1 404 Not found since 2001"), 404);
  EXPECT_EQ(StatusCodeOf("HTTP/1.1 200"), 200);
  EXPECT_EQ(StatusCodeOf("HTTP/1.1 2000 OK"), 0);
  EXPECT_EQ(StatusCodeOf("garbage"), 0);
  EXPECT_EQ(StatusCodeOf(""), 0);
}

TEST(HttpHead, DispositionFileNames) {
  struct Case {
    const char* value;
    const char* name;
  } cases[] = {
      {"attachment; filename=\"my file.zip\"", "my file.zip"},
      {"attachment; filename=plain.zip; size=10", "plain.zip"},
      {"attachment; FILENAME=\"Up.ZIP\"", "Up.ZIP"},
      {"attachment; filename=\"../../etc/passwd\"", "passwd"},
      {"attachment; filename=\"C:\\\\Windows\\\\evil.exe\"", "evil.exe"},
      {"attachment; filename=\"..\"", ""},
      {"inline", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DispositionFileName(c.value), c.name) << c.value;
}
