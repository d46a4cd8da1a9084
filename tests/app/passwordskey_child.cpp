// One run of the program's settings and site accounts, as a process of its
// own (the session bus it finds is the one in its environment):
//   store PROXY SITE   stores a proxy password and a site account
//   read               prints what a run reads back
//   offline            loads and saves as a run does, printing the results
//   key                prints where the passwords key lives
//   probe              1 when the secret service keeps a test item
#include <cstdio>
#include <string>

#include "app/settings/Cipher.h"
#include "app/settings/SettingsKey.h"
#include "app/settings/SettingsStore.h"
#include "platform/SecretService.h"
#include "protocols/SiteAccounts.h"

namespace {

const char kSite[] = "http://files.example/";

int Store(const std::string& proxy, const std::string& site) {
  CSettingsStore store;
  store.ApplyDefaults();
  if (!store.Load()) return 1;
  ProxySettings p = store.GetProxy();
  p.HttpPassword = proxy;
  store.SetProxy(p);
  if (!store.Save()) return 1;
  protocols::CSiteAccounts accounts;
  accounts.AddAccount({kSite, "alice", site});
  return accounts.SaveAccounts() == 1 ? 0 : 1;
}

int Read() {
  CSettingsStore store;
  store.ApplyDefaults();
  store.Load();
  protocols::CSiteAccounts accounts;
  const int loaded = accounts.LoadAccounts();
  protocols::SiteAccount a;
  if (!accounts.FindAccount("HTTP://files.example/", a)) a.password = "(none)";
  std::printf("proxy=%s\naccounts=%d\nsite=%s\n", store.GetProxy().HttpPassword.c_str(), loaded, a.password.c_str());
  return 0;
}

int Offline() {
  CSettingsStore store;
  store.ApplyDefaults();
  const int load = store.Load();
  const std::string proxy = store.GetProxy().HttpPassword;
  ProxySettings p = store.GetProxy();
  p.HttpPort = 3128;
  store.SetProxy(p);
  store.SetPasswords(store.GetPasswords());
  const int save = store.Save();
  protocols::CSiteAccounts accounts;
  const int accountsLoad = accounts.LoadAccounts();
  const unsigned count = accounts.AccountCount();
  const int accountsSave = accounts.SaveAccounts();
  std::printf("load=%d proxy=%s save=%d accountsLoad=%d count=%u accountsSave=%d\n", load, proxy.c_str(), save,
              accountsLoad, count, accountsSave);
  return 0;
}

int Key() {
  auto k = OpenSettingsKey(true);
  if (!k) return 1;
  std::vector<uint8_t> key;
  const CipherKeyHome home = LoadCipherKey(*k, key);
  std::string hex;
  for (uint8_t b : key) {
    char x[3];
    std::snprintf(x, sizeof x, "%02x", b);
    hex += x;
  }
  std::printf("%s %s\n",
              home == CipherKeyHome::kSecretService ? "service" : home == CipherKeyHome::kRegistry ? "registry" : "none",
              hex.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "store" && argc == 4) return Store(argv[2], argv[3]);
  if (cmd == "read") return Read();
  if (cmd == "offline") return Offline();
  if (cmd == "key") return Key();
  if (cmd == "probe")
    return platform::StoreSecret("org.zelvo.test", "probe", "probe", "1", 5000) == platform::SecretStatus::kOk ? 0 : 1;
  return 2;
}
