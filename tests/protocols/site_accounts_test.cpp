// Site accounts: the table's lookup rules and the enciphered registry form.
#include <gtest/gtest.h>

#include "app/settings/Cipher.h"
#include "app/settings/SettingsKey.h"
#include "platform/Registry.h"
#include "protocols/SiteAccounts.h"
#include "recordstore/NameValueList.h"
#include "tests/support/ScopedConfigHome.h"

using protocols::CSiteAccounts;
using protocols::SiteAccount;

namespace {

// Runs a CSiteAccounts table through its own calls and through the registry behind it, where
// accounts lie as enciphered binary values named "0", "1", "2" and so on. The fixture opens that
// key, reads the cipher key and can plant single values, so a test can lay out what a plain save
// would not, such as a gap in the numbering. home_ is declared before table_, so it is set up
// first and torn down last.
class SiteAccountsTest : public ::testing::Test {
 protected:
  std::unique_ptr<platform::RegKey> AccountsKey() {
    return platform::RegKey::Open(platform::RegRoot::CurrentUser, kAccountsKeyPath, true);
  }
  std::vector<uint8_t> CipherKey() {
    auto settings = OpenSettingsKey(true);
    std::vector<uint8_t> key;
    ReadCipherKey(*settings, key);
    return key;
  }
  // Packs the account as three named texts, serializes the list and enciphers it. An ASSERT here
  // leaves only this helper: the failure is recorded, but the calling test runs on.
  void WriteRaw(platform::RegKey& k, const std::string& name, const SiteAccount& a) {
    NameValueList l;
    l.SetText("Accountname", a.accountName);
    l.SetText("Username", a.userName);
    l.SetText("Password", a.password);
    std::vector<uint8_t> c;
    ASSERT_EQ(EncipherBytes(CipherKey(), l.Serialize(), c), 1);
    ASSERT_EQ(k.SetValue(name, platform::RegValue::FromBinary(c)), 1);
  }

  zvtest::ScopedConfigHome home_;
  CSiteAccounts table_;
};

}  // namespace

TEST(SiteOfUrl, UpToTheThirdSlash) {
  EXPECT_EQ(protocols::SiteOfUrl("http://Host.Example/dir/file.zip"), "http://Host.Example/");
  EXPECT_EQ(protocols::SiteOfUrl("ftp://host:2121/a"), "ftp://host:2121/");
  // Without a third slash one is appended, so a bare host and a URL below it give the same site.
  EXPECT_EQ(protocols::SiteOfUrl("http://host"), "http://host/");
}

TEST_F(SiteAccountsTest, LookupIgnoresLetterCase) {
  table_.AddAccount({"HTTP://Host.Example/", "bob", "pw1"});
  table_.AddAccount({"http://host.example/", "alice", "pw2"});  // the same site: replaces
  EXPECT_EQ(table_.AccountCount(), 1u);
  SiteAccount a;
  ASSERT_EQ(table_.FindAccountForUrl("http://HOST.example/dir/file.zip", a), 1);
  EXPECT_EQ(a.userName, "alice");
  EXPECT_EQ(table_.FindAccountForUrl("http://other.example/f", a), 0);
  // The first argument finds the entry, the second replaces it whole, site included: the old site
  // is gone afterwards and the new one answers.
  EXPECT_EQ(table_.UpdateAccount("http://HOST.EXAMPLE/", {"http://new.example/", "carol", "pw3"}), 1);
  EXPECT_EQ(table_.FindAccount("http://host.example/", a), 0);
  ASSERT_EQ(table_.FindAccount("HTTP://NEW.EXAMPLE/", a), 1);
  EXPECT_EQ(a.userName, "carol");
  EXPECT_EQ(table_.UpdateAccount("http://missing/", {"http://x/", "u", "p"}), 0);
  EXPECT_EQ(table_.RemoveAccount("http://New.Example/"), 1);
  EXPECT_EQ(table_.RemoveAccount("http://New.Example/"), 0);
  EXPECT_EQ(table_.AccountCount(), 0u);
}

TEST_F(SiteAccountsTest, SaveAndLoadRoundTripEnciphered) {
  table_.AddAccount({"http://a.example/", "ann", "Secret-A"});
  table_.AddAccount({"ftp://b.example/", "ben", ""});
  ASSERT_EQ(table_.SaveAccounts(), 1);
  auto k = AccountsKey();
  ASSERT_NE(k, nullptr);
  for (const char* name : {"0", "1"}) {
    platform::RegValue v;
    ASSERT_EQ(k->QueryValue(name, v), 1) << name;
    EXPECT_EQ(v.type, platform::RegType::Binary);
    const std::string bytes(v.data.begin(), v.data.end());
    EXPECT_EQ(bytes.find("Secret-A"), std::string::npos);
    EXPECT_EQ(bytes.find("example"), std::string::npos);
  }
  CSiteAccounts loaded;
  ASSERT_EQ(loaded.LoadAccounts(), 1);
  ASSERT_EQ(loaded.AccountCount(), 2u);
  SiteAccount a;
  ASSERT_EQ(loaded.FindAccount("HTTP://A.EXAMPLE/", a), 1);
  EXPECT_EQ(a, (SiteAccount{"http://a.example/", "ann", "Secret-A"}));
  ASSERT_EQ(loaded.FindAccount("ftp://b.example/", a), 1);
  // The variable still holds "Secret-A" from the lookup before, so an empty text here shows that
  // the password was overwritten.
  EXPECT_EQ(a.password, "");
}

TEST_F(SiteAccountsTest, FirstOfTheSameNameWinsAndLoadingStopsAtAGap) {
  auto k = AccountsKey();
  WriteRaw(*k, "0", {"http://Site.Example/", "first", "1"});
  // Differs from value 0 only in letter case, so it is dropped, but loading goes on to value 2:
  // two accounts in all.
  WriteRaw(*k, "1", {"http://site.example/", "second", "2"});
  WriteRaw(*k, "2", {"http://other.example/", "third", "3"});
  WriteRaw(*k, "4", {"http://beyond.example/", "fourth", "4"});  // after the gap at 3
  ASSERT_EQ(table_.LoadAccounts(), 1);
  EXPECT_EQ(table_.AccountCount(), 2u);
  SiteAccount a;
  ASSERT_EQ(table_.FindAccount("http://site.example/", a), 1);
  EXPECT_EQ(a.userName, "first");
  EXPECT_EQ(table_.FindAccount("http://beyond.example/", a), 0);
}

TEST_F(SiteAccountsTest, UndecipherableValueEndsLoading) {
  auto k = AccountsKey();
  WriteRaw(*k, "0", {"http://a.example/", "ann", "1"});
  // Five bytes that do not decipher to an account. Loading stops here yet still returns 1 and
  // keeps account 0; value 2 is well formed but never reached.
  ASSERT_EQ(k->SetValue("1", platform::RegValue::FromBinary({1, 2, 3, 4, 5})), 1);
  WriteRaw(*k, "2", {"http://c.example/", "cid", "3"});
  ASSERT_EQ(table_.LoadAccounts(), 1);
  EXPECT_EQ(table_.AccountCount(), 1u);
}

TEST_F(SiteAccountsTest, SavingFewerDeletesTheValueAfterTheLast) {
  for (const char* site : {"http://a/", "http://b/", "http://c/", "http://d/"})
    table_.AddAccount({site, "u", "p"});
  ASSERT_EQ(table_.SaveAccounts(), 1);
  // The first save wrote "0" to "3". With three accounts left, the second must also delete "3", or
  // a later load would run on into it and bring back a fourth account.
  ASSERT_EQ(table_.RemoveAccount("http://d/"), 1);
  ASSERT_EQ(table_.SaveAccounts(), 1);
  auto k = AccountsKey();
  platform::RegValue v;
  for (const char* name : {"0", "1", "2"}) EXPECT_EQ(k->QueryValue(name, v), 1) << name;
  EXPECT_EQ(k->QueryValue("3", v), 0);
  CSiteAccounts loaded;
  ASSERT_EQ(loaded.LoadAccounts(), 1);
  EXPECT_EQ(loaded.AccountCount(), 3u);
}
