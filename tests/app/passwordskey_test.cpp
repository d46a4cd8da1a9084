// The passwords key in the desktop's secret service: a real one
// (gnome-keyring, unlocked with a known password) on a private session bus.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/Cipher.h"
#include "app/settings/SettingsKey.h"
#include "platform/Registry.h"
#include "platform/SecretService.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedConfigHome.h"
#include "tests/support/TempDir.h"

namespace {

using zvtest::NameHasOwner;
using zvtest::PrivateBus;
using zvtest::Spawn;
using zvtest::Stop;

constexpr char kNoBus[] = "disabled:";

const std::string kChild = std::string(ZV_TEST_BIN_DIR) + "/passwordskey_child";

// A new run of the program (a process of its own) on the given bus.
zvtest::ProgramResult RunChild(const std::string& bus, const std::vector<std::string>& args) {
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  std::vector<std::string> argv = {kChild};
  argv.insert(argv.end(), args.begin(), args.end());
  return zvtest::RunProgram(argv);
}

std::string ReadBack(const std::string& bus) { return RunChild(bus, {"read"}).out; }

std::string Expected(const std::string& proxy, const std::string& site) {
  return "proxy=" + proxy + "\naccounts=1\nsite=" + site + "\n";
}

std::unique_ptr<platform::RegKey> Settings() { return OpenSettingsKey(true); }

bool HasValue(const char* name) {
  platform::RegValue v;
  return Settings()->QueryValue(name, v) == 1;
}

std::vector<uint8_t> Bytes(const std::string& keyPath, const std::string& name) {
  auto k = platform::RegKey::Open(platform::RegRoot::CurrentUser, keyPath, false);
  platform::RegValue v;
  if (!k || !k->QueryValue(name, v)) return {};
  return v.data;
}

class PasswordsKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    oldBus_ = old != nullptr ? old : "";
  }
  void TearDown() override { setenv("DBUS_SESSION_BUS_ADDRESS", oldBus_.c_str(), 1); }

  // A private bus with an unlocked keyring that already keeps items.
  void StartKeyring() {
    bus_ = std::make_unique<PrivateBus>(true);
    ASSERT_TRUE(bus_->ok());
    ASSERT_TRUE(zvtest::Eventually([&] { return RunChild(bus_->address(), {"probe"}).exitCode == 0; }));
  }

  zvtest::ScopedConfigHome home_;
  std::string oldBus_;
  std::unique_ptr<PrivateBus> bus_;
};

TEST_F(PasswordsKeyTest, KeyLivesInTheServiceAndACopyOfTheDatabaseRevealsNothing) {
  StartKeyring();
  const std::string bus = bus_->address();
  ASSERT_EQ(RunChild(bus, {"store", "proxy-secret-1", "site-secret-1"}).exitCode, 0);

  EXPECT_TRUE(HasValue(kCipherKeyIdValue));
  EXPECT_FALSE(HasValue(kCipherKeyValue));
  const std::string key = RunChild(bus, {"key"}).out;
  ASSERT_EQ(key.rfind("service ", 0), 0u) << key;
  std::vector<uint8_t> keyBytes;
  for (size_t i = 8; i + 1 < key.size() && key[i] != '\n'; i += 2)
    keyBytes.push_back(static_cast<uint8_t>(std::stoi(key.substr(i, 2), nullptr, 16)));
  ASSERT_GE(keyBytes.size(), 8u);
  EXPECT_NE(keyBytes, DefaultCipherKey());

  // The database file holds neither the key nor a password in the clear, and
  // the fixed key deciphers none of the stored values.
  const std::string db = zvtest::ReadFileText(platform::RegKey::DatabasePath());
  ASSERT_FALSE(db.empty());
  EXPECT_EQ(db.find(std::string(keyBytes.begin(), keyBytes.end())), std::string::npos);
  EXPECT_EQ(db.find(key.substr(8, keyBytes.size() * 2)), std::string::npos);
  EXPECT_EQ(db.find("proxy-secret-1"), std::string::npos);
  EXPECT_EQ(db.find("site-secret-1"), std::string::npos);
  std::vector<uint8_t> plain;
  const auto proxyBytes = Bytes(kSettingsKeyPath, "HttpPassword");
  const auto accountBytes = Bytes(kAccountsKeyPath, "0");
  ASSERT_FALSE(proxyBytes.empty());
  ASSERT_FALSE(accountBytes.empty());
  EXPECT_EQ(DecipherBytes(DefaultCipherKey(), proxyBytes, plain), 0);
  EXPECT_EQ(DecipherBytes(DefaultCipherKey(), accountBytes, plain), 0);
  EXPECT_EQ(DecipherBytes(keyBytes, proxyBytes, plain), 1);

  // A new run with the service reads both back.
  EXPECT_EQ(ReadBack(bus), Expected("proxy-secret-1", "site-secret-1"));
}

TEST_F(PasswordsKeyTest, ARunWithoutTheServiceStartsAndLeavesTheSecretsForTheNextOne) {
  StartKeyring();
  ASSERT_EQ(RunChild(bus_->address(), {"store", "proxy-secret-2", "site-secret-2"}).exitCode, 0);
  const auto proxyBefore = Bytes(kSettingsKeyPath, "HttpPassword");
  const auto accountBefore = Bytes(kAccountsKeyPath, "0");

  PrivateBus empty(false);  // a session bus without a secret service
  ASSERT_TRUE(empty.ok());
  for (const std::string& bus : {std::string(kNoBus), empty.address()}) {
    SCOPED_TRACE(bus);
    // Other settings still load and save; the secrets are neither shown nor
    // replaced, and no key lands in the database.
    const auto r = RunChild(bus, {"offline"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "load=1 proxy= save=1 accountsLoad=0 count=0 accountsSave=0\n");
    EXPECT_EQ(Bytes(kSettingsKeyPath, "HttpPassword"), proxyBefore);
    EXPECT_EQ(Bytes(kAccountsKeyPath, "0"), accountBefore);
    EXPECT_FALSE(HasValue(kCipherKeyValue));
  }
  uint32_t port = 0;
  const auto portBytes = Bytes(kSettingsKeyPath, "HttpPort");
  ASSERT_EQ(portBytes.size(), 4u);
  for (int i = 3; i >= 0; --i) port = port << 8 | portBytes[static_cast<size_t>(i)];
  EXPECT_EQ(port, 3128u);

  EXPECT_EQ(ReadBack(bus_->address()), Expected("proxy-secret-2", "site-secret-2"));
}

TEST_F(PasswordsKeyTest, AKeyKeptInTheDatabaseMovesToTheServiceWithTheSecrets) {
  // Stored by runs without a service: the fixed key in the database, as before.
  ASSERT_EQ(RunChild(kNoBus, {"store", "proxy-secret-3", "site-secret-3"}).exitCode, 0);
  EXPECT_EQ(Bytes(kSettingsKeyPath, kCipherKeyValue), DefaultCipherKey());
  EXPECT_FALSE(HasValue(kCipherKeyIdValue));
  EXPECT_EQ(ReadBack(kNoBus), Expected("proxy-secret-3", "site-secret-3"));
  EXPECT_EQ(RunChild(kNoBus, {"key"}).out.rfind("registry ", 0), 0u);

  StartKeyring();
  EXPECT_EQ(ReadBack(bus_->address()), Expected("proxy-secret-3", "site-secret-3"));
  EXPECT_TRUE(HasValue(kCipherKeyIdValue));
  EXPECT_FALSE(HasValue(kCipherKeyValue));
  std::vector<uint8_t> plain;
  EXPECT_EQ(DecipherBytes(DefaultCipherKey(), Bytes(kSettingsKeyPath, "HttpPassword"), plain), 0);
  EXPECT_EQ(DecipherBytes(DefaultCipherKey(), Bytes(kAccountsKeyPath, "0"), plain), 0);
  // And the next run still reads them.
  EXPECT_EQ(ReadBack(bus_->address()), Expected("proxy-secret-3", "site-secret-3"));
}

TEST_F(PasswordsKeyTest, ABusWithoutAnAnswerIsGivenUp) {
  PrivateBus bus(false);
  ASSERT_TRUE(bus.ok());
  // Owns the service's name and never answers.
  const std::string script =
      "import dbus, sys, time\n"
      "b = dbus.bus.BusConnection(sys.argv[1])\n"
      "b.request_name('org.freedesktop.secrets')\n"
      "time.sleep(600)\n";
  pid_t mute = Spawn({"/usr/bin/python3", "-c", script, bus.address()}, {}, "");
  ASSERT_TRUE(zvtest::Eventually([&] { return NameHasOwner(bus.address(), "org.freedesktop.secrets"); }));
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  std::string secret;
  EXPECT_EQ(platform::LookupSecret("org.zelvo.test", "x", secret, 300), platform::SecretStatus::kUnavailable);
  EXPECT_EQ(platform::StoreSecret("org.zelvo.test", "x", "test", "s", 300), platform::SecretStatus::kUnavailable);
  Stop(mute);
}

}  // namespace
