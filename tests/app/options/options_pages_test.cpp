// The rules the options pages follow while the user edits, and the proxy
// taken from the desktop's environment.
#include <gtest/gtest.h>

#include <map>

#include "app/options/DesktopProxy.h"
#include "app/options/OptionsPages.h"

namespace {

TEST(OptionsPages, CategoryFolderMovesOnlyBelowTheOldFolder) {
  const struct {
    const char* folder;
    const char* oldDir;
    const char* newDir;
    const char* moved;
  } cases[] = {
      {"/home/u/Down/Music", "/home/u/Down", "/srv/Files/", "/srv/Files/Music"},
      {"/home/u/Down/Music/", "/home/u/Down/", "/srv/Files", "/srv/Files/Music/"},
      {"/home/u/Down", "/home/u/Down", "/srv/Files", "/srv/Files"},
      {"/home/u/Down/", "/home/u/Down", "/srv/Files/", "/srv/Files/"},
      // The prefix trap: a sibling whose name starts with the same letters.
      {"/home/u/Downloads/Music", "/home/u/Down", "/srv/Files", "/home/u/Downloads/Music"},
      {"/home/u/Down2", "/home/u/Down/", "/srv/Files", "/home/u/Down2"},
      {"/other/Music", "/home/u/Down", "/srv/Files", "/other/Music"},
      // Letter case counts on this file system.
      {"/home/u/down/Music", "/home/u/Down", "/srv/Files", "/home/u/down/Music"},
      {"/home/u/Down/Music", "/home/u/Down", "/", "/Music"},
      {"/anything", "/", "/srv/Files", "/anything"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MovedCategoryFolder(c.folder, c.oldDir, c.newDir), c.moved) << c.folder << " " << c.oldDir;
  }
}

TEST(OptionsPages, ExtensionsAddedAndRemovedAsWholeWords) {
  CatcherSettings s;
  s.Extensions = "ZIP TGZ GZ ISO";
  s.ExtensionsEnabled = " zip gz";
  CatcherPage p = CatcherPage::From(s);
  ASSERT_EQ(p.extensions.size(), 4u);
  EXPECT_TRUE(p.extensions[0].checked);
  EXPECT_FALSE(p.extensions[1].checked);
  EXPECT_TRUE(p.extensions[2].checked);
  EXPECT_EQ(p.AddExtension(" IsO "), kIdsExtensionListed);
  EXPECT_EQ(p.AddExtension("   "), 0u);
  EXPECT_EQ(p.AddExtension(" Mkv "), 1u);
  EXPECT_EQ(p.extensionText, "ZIP TGZ GZ ISO mkv");
  p.RemoveExtensions({2});  // GZ, not the end of TGZ
  EXPECT_EQ(p.extensionText, "ZIP TGZ ISO mkv");
  p.RemoveExtensions({0, 3});  // the first and the last word
  EXPECT_EQ(p.extensionText, "TGZ ISO");
  ASSERT_EQ(p.extensions.size(), 2u);
  CatcherSettings out = p.ToSettings();
  EXPECT_EQ(out.Extensions, "TGZ ISO");
  EXPECT_EQ(out.ExtensionsEnabled, "");
  p.extensions[1].checked = true;
  p.sites = {"a.example", "b.example"};
  out = p.ToSettings();
  EXPECT_EQ(out.ExtensionsEnabled, " ISO");
  EXPECT_EQ(out.IgnoreSites, "a.example;b.example");
}

TEST(OptionsPages, UserAgentShownAsTheMatchingChoice) {
  const struct {
    const char* stored;
    int choice;
    const char* shown;
  } cases[] = {
      {"", kUserAgentNone, ""},
      {kDefaultUserAgent, kUserAgentDefault, kDefaultUserAgent},
      {"Zelvo Download Manager 2.0 (www.zelvosoftware.example)", kUserAgentDefault, kDefaultUserAgent},
      {"mozilla/3.04 (win98; i))", 9, "Mozilla/3.04 (Win98; I))"},
      {"Mozilla/5.001 (windows; U; NT4.0; en-us) Gecko/25250101 ", 11,
       "Mozilla/5.001 (windows; U; NT4.0; en-us) Gecko/25250101 "},
      {"MyAgent/1.0", kUserAgentCustom, "MyAgent/1.0"},
  };
  for (const auto& c : cases) {
    ConnectionSettings s;
    s.UserAgentString = c.stored;
    ConnectionPage p = ConnectionPage::From(s);
    EXPECT_EQ(p.agentChoice, c.choice) << c.stored;
    EXPECT_EQ(p.values.UserAgentString, c.shown) << c.stored;
  }
  ConnectionPage p = ConnectionPage::From(ConnectionSettings{});
  p.ChooseAgent(kUserAgentCustom);
  EXPECT_EQ(p.values.UserAgentString, "");
  p.ChooseAgent(12);
  EXPECT_EQ(p.values.UserAgentString, "Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.4) Gecko/20030714 Debian/1.4-2");
  p.ChooseAgent(kUserAgentNone);
  EXPECT_EQ(p.values.UserAgentString, "");
}

TEST(OptionsPages, CategoryEditsCommittedWhenAnotherIsChosen) {
  CategoriesPage p;
  CategoryRecord a, b;
  a.CATEGORYID = 2;
  a.Name = "Programs";
  a.Dir = "/d/Programs";
  a.FileExt = {"exe", "msi"};
  b.CATEGORYID = 3;
  b.Name = "Music";
  b.Dir = "/d/Music/";
  b.FileExt = {"mp3"};
  p.categories = {a, b};
  p.ShowFields();
  EXPECT_EQ(p.folderText, "/d/Programs/");
  EXPECT_EQ(p.extensionText, "exe msi");
  p.EditExtensions("exe  MP3 ");  // letter case counts: no conflict with mp3
  p.EditFolder("/e/Programs/");
  CategoryConflict conflict;
  ASSERT_EQ(p.Choose(1, &conflict), 1);
  EXPECT_EQ(p.categories[0].FileExt, (std::vector<std::string>{"exe", "MP3"}));
  EXPECT_EQ(p.categories[0].Dir, "/e/Programs/");
  EXPECT_EQ(p.folderText, "/d/Music/");
  EXPECT_TRUE(p.Edited());
  p.EditExtensions("mp3 exe");
  EXPECT_EQ(p.Choose(0, &conflict), 0);
  EXPECT_EQ(conflict.extension, "exe");
  EXPECT_EQ(conflict.otherName, "Programs");
  EXPECT_EQ(p.shown, 1u);
  EXPECT_EQ(p.categories[1].FileExt, std::vector<std::string>{"mp3"});
}

TEST(DesktopProxy, ValuesOfTheProxyVariables) {
  const struct {
    const char* value;
    uint32_t defaultPort;
    int ok;
    const char* host;
    uint32_t port;
    const char* user;
    const char* password;
  } cases[] = {
      {"proxy.lan:3128", 8080, 1, "proxy.lan", 3128, "", ""},
      {"proxy.lan", 8080, 1, "proxy.lan", 8080, "", ""},
      {"proxy.lan", 21, 1, "proxy.lan", 21, "", ""},
      {"http://proxy.lan:3128/", 8080, 1, "proxy.lan", 3128, "", ""},
      {"HTTP://proxy.lan/", 8080, 1, "proxy.lan", 80, "", ""},
      {"http://10.0.0.1", 8080, 1, "10.0.0.1", 80, "", ""},
      {"ftp://ftpgate.lan", 21, 1, "ftpgate.lan", 21, "", ""},
      {"http://bob:s%40cret@proxy.lan:8000/", 8080, 1, "proxy.lan", 8000, "bob", "s@cret"},
      {"http://bob@proxy.lan:8000", 8080, 1, "proxy.lan", 8000, "bob", ""},
      {"  http://proxy.lan:3128  ", 8080, 1, "proxy.lan", 3128, "", ""},
      {"http://[::1]:3128/", 8080, 1, "::1", 3128, "", ""},
      {"socks5://proxy.lan:1080", 8080, 0, "", 0, "", ""},
      {"https://proxy.lan:443", 8080, 0, "", 0, "", ""},
      {"http://:3128", 8080, 0, "", 0, "", ""},
      {"proxy.lan:", 8080, 0, "", 0, "", ""},
      {"proxy.lan:http", 8080, 0, "", 0, "", ""},
      {"proxy.lan:70000", 8080, 0, "", 0, "", ""},
      {"proxy.lan:0", 8080, 0, "", 0, "", ""},
      {"proxy lan:80", 8080, 0, "", 0, "", ""},
      {"", 8080, 0, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    DesktopProxy p;
    EXPECT_EQ(ParseDesktopProxy(c.value, c.defaultPort, p), c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_EQ(p.host, c.host) << c.value;
    EXPECT_EQ(p.port, c.port) << c.value;
    EXPECT_EQ(p.user, c.user) << c.value;
    EXPECT_EQ(p.password, c.password) << c.value;
  }
}

TEST(DesktopProxy, VariablesByKindAndLetterCase) {
  std::map<std::string, std::string> env;
  EnvLookup lookup = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  ProxySettings proxy;
  EXPECT_FALSE(DesktopProxyPresent(lookup));
  EXPECT_EQ(TakeDesktopProxy("http", proxy, lookup), 0);
  EXPECT_EQ(proxy, ProxySettings{});

  env["HTTP_PROXY"] = "upper.lan:1";
  env["FTP_PROXY"] = "ftp://u:p@ftpgate.lan";
  EXPECT_TRUE(DesktopProxyPresent(lookup));
  ASSERT_EQ(TakeDesktopProxy("http", proxy, lookup), 1);
  EXPECT_EQ(proxy.HttpProxy, "upper.lan");
  EXPECT_EQ(proxy.HttpPort, 1u);
  EXPECT_EQ(proxy.HttpLogin, 0u);
  env["http_proxy"] = "http://lower.lan:3128/";  // the lower-case form wins
  ASSERT_EQ(TakeDesktopProxy("http", proxy, lookup), 1);
  EXPECT_EQ(proxy.HttpProxy, "lower.lan");
  EXPECT_EQ(proxy.HttpPort, 3128u);
  ASSERT_EQ(TakeDesktopProxy("ftp", proxy, lookup), 1);
  EXPECT_EQ(proxy.FtpProxy, "ftpgate.lan");
  EXPECT_EQ(proxy.FtpPort, 21u);
  EXPECT_EQ(proxy.FtpLogin, 1u);
  EXPECT_EQ(proxy.FtpUsername, "u");
  EXPECT_EQ(proxy.FtpPassword, "p");
  EXPECT_EQ(proxy.HttpEnabled, 0u);  // the switches stay the user's
  // An empty lower-case variable does not hide the upper-case one; an
  // unusable value changes nothing.
  env["ftp_proxy"] = "";
  env["FTP_PROXY"] = "socks5://x:1";
  ProxySettings before = proxy;
  EXPECT_EQ(TakeDesktopProxy("ftp", proxy, lookup), 0);
  EXPECT_EQ(proxy, before);
}

}  // namespace
