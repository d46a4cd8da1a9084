/*
 * Tests a registry of keys and typed values kept in a database file under the user's configuration
 * folder. The fixture points that folder at a temporary one, so each test starts with an empty
 * registry. Tests open a key, write through the handle and read back, often through a second
 * handle or another spelling, to show that the data is in the store and not in the object. The
 * last two put threads and then processes on one key and count what survived.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/NameFold.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedConfigHome.h"

using platform::RegKey;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  zvtest::ScopedConfigHome home_;
};

// Joins four bytes, low byte first: EF BE AD DE gives 0xDEADBEEF. A failed EXPECT does not stop
// the function, so the size is tested again before the bytes are read.
uint32_t Number(const RegValue& v) {
  EXPECT_EQ(v.type, RegType::Number);
  EXPECT_EQ(v.data.size(), 4u);
  if (v.data.size() != 4) return 0;
  // The top byte is cast first because it would otherwise be shifted as a signed int, where 0xDE
  // reaches the sign bit.
  return v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
}

}  // namespace

TEST_F(RegistryTest, DatabaseLivesInPrivateConfigFolder) {
  auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Zelvo Software\\ZelvoDM", true);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(RegKey::DatabasePath(), home_.config() + "/zelvo/registry.db");
  struct stat st;
  ASSERT_EQ(stat((home_.config() + "/zelvo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(RegKey::DatabasePath().c_str(), &st), 0);
  // Masks the group and other bits only, so the owner's own rights may be anything.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(RegistryTest, ValuesRoundTripByType) {
  auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Test", true);
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->SetValue("n", RegValue::FromNumber(0xDEADBEEF)), 1);
  // Quotes and SQL words must come back as plain text, which fails if a value is ever pasted into
  // a statement.
  ASSERT_EQ(key->SetValue("t", RegValue::FromText("h\xC3\xA9llo 'x'; DROP TABLE vals; --")), 1);
  ASSERT_EQ(key->SetValue("b", RegValue::FromBinary({0, 1, 0, 255})), 1);
  ASSERT_EQ(key->SetValue("empty", RegValue::FromBinary({})), 1);

  RegValue v;
  ASSERT_EQ(key->QueryValue("n", v), 1);
  EXPECT_EQ(Number(v), 0xDEADBEEFu);
  ASSERT_EQ(key->QueryValue("t", v), 1);
  EXPECT_EQ(v.type, RegType::Text);
  EXPECT_EQ(std::string(v.data.begin(), v.data.end()), "h\xC3\xA9llo 'x'; DROP TABLE vals; --");
  ASSERT_EQ(key->QueryValue("b", v), 1);
  EXPECT_EQ(v.type, RegType::Binary);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0, 1, 0, 255}));
  // An empty value exists and is found with no data, unlike the missing name below, which returns
  // 0.
  ASSERT_EQ(key->QueryValue("empty", v), 1);
  EXPECT_TRUE(v.data.empty());
  EXPECT_EQ(key->QueryValue("missing", v), 0);

  // Replacing changes the type too.
  ASSERT_EQ(key->SetValue("n", RegValue::FromText("now text")), 1);
  ASSERT_EQ(key->QueryValue("n", v), 1);
  EXPECT_EQ(v.type, RegType::Text);
}

TEST_F(RegistryTest, NamesIgnoreLetterCaseButKeepTheirSpelling) {
  auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Zelvo Software\\ZelvoDM", true);
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->SetValue("LaunchOnStartup", RegValue::FromNumber(1)), 1);
  // Replaces the number of the first entry but not its name: the value read later is 7, while the
  // list still shows the first spelling.
  ASSERT_EQ(key->SetValue("launchonstartup", RegValue::FromNumber(7)), 1);
  ASSERT_EQ(key->SetValue("\xC3\x84nderung", RegValue::FromNumber(3)), 1);  // "Änderung"

  auto again = RegKey::Open(RegRoot::CurrentUser, "SOFTWARE\\zelvo software\\zelvodm", false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Path(), "Software\\Zelvo Software\\ZelvoDM");
  RegValue v;
  ASSERT_EQ(again->QueryValue("LAUNCHONSTARTUP", v), 1);
  EXPECT_EQ(Number(v), 7u);
  ASSERT_EQ(again->QueryValue("\xC3\xA4NDERUNG", v), 1);  // "äNDERUNG"
  EXPECT_EQ(Number(v), 3u);
  EXPECT_EQ(again->ValueNames(), (std::vector<std::string>{"LaunchOnStartup", "\xC3\x84nderung"}));
  EXPECT_EQ(again->DeleteValue("LAUNCHONSTARTUP"), 1);
  // Fails even with the original spelling, because both spellings meant the one entry just
  // deleted.
  EXPECT_EQ(again->DeleteValue("LaunchOnStartup"), 0);
}

TEST(NameFold, FoldsLettersOnly) {
  // The distance from capital to small letter varies: 0x20 for É, 1 for Ł and 0x50 for Ё. The sign
  // × lies among the Latin capitals, and adding 0x20 would wrongly turn it into ÷. Literals are
  // split before a D because a hex escape would take that letter as another digit.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ABC xyz 09\\_", "abc xyz 09\\_"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},        // ÉTÉ -> été
      {"\xC3\x97", "\xC3\x97"},                           // × stays
      {"\xC5\x81\xC3\x93" "D\xC5\xB9", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},  // ŁÓDŹ -> łódź
      {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},           // ΣΟ -> σο
      {"\xD0\x9F\xD0\x81", "\xD0\xBF\xD1\x91"},           // ПЁ -> пё
      {"\xE2\x82\xAC\xFF", "\xE2\x82\xAC\xFF"},           // € and a stray byte stay
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FoldName(c.in), c.out) << c.in;
}

TEST_F(RegistryTest, OpenWithoutCreateOfMissingKeyFails) {
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software\\Nothing", false), nullptr);
  // Separators at the ends and doubled ones are dropped, so this is the same key as the plain
  // spelling below.
  auto created = RegKey::Open(RegRoot::CurrentUser, "\\Software\\\\Nothing\\", true);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Path(), "Software\\Nothing");
  EXPECT_NE(RegKey::Open(RegRoot::CurrentUser, "Software\\Nothing", false), nullptr);
  // Roots are separate trees.
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Nothing", false), nullptr);
  // The length 9 keeps the zero byte inside the string. Creating is allowed here, so the failure
  // comes from the name and not from a missing key.
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, std::string("Soft\0ware", 9), true), nullptr);
}

TEST_F(RegistryTest, SubKeysAndDeleteKeyWithEverythingBelow) {
  // Opening a deep path also creates the keys above it. The names AB and A] begin like A but are
  // not below it, and ] is the character right after the backslash, where a careless prefix range
  // would reach too far.
  for (const char* p : {"A\\B\\C", "A\\b2", "A\\B\\D\\E", "AB", "A]"}) {
    auto k = RegKey::Open(RegRoot::CurrentUser, p, true);
    ASSERT_NE(k, nullptr) << p;
    ASSERT_EQ(k->SetValue("v", RegValue::FromText(p)), 1);
  }
  auto a = RegKey::Open(RegRoot::CurrentUser, "a", false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->SubKeyNames(), (std::vector<std::string>{"B", "b2"}));
  auto root = RegKey::Open(RegRoot::CurrentUser, "", false);
  ASSERT_NE(root, nullptr);
  // The order follows the folded names: ] sorts before b, so A] precedes AB. By raw bytes it would
  // come after, since B is lower than ].
  EXPECT_EQ(root->SubKeyNames(), (std::vector<std::string>{"A", "A]", "AB"}));

  // Takes C, D and D\E along, while b2 stays because it is a sibling.
  EXPECT_EQ(RegKey::DeleteKey(RegRoot::CurrentUser, "a\\b"), 1);
  EXPECT_EQ(RegKey::DeleteKey(RegRoot::CurrentUser, "a\\b"), 0);
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "A\\B\\D\\E", false), nullptr);
  EXPECT_EQ(a->SubKeyNames(), (std::vector<std::string>{"b2"}));
  // Neighbours whose names merely start alike survive.
  for (const char* p : {"A\\b2", "AB", "A]"}) {
    auto k = RegKey::Open(RegRoot::CurrentUser, p, false);
    ASSERT_NE(k, nullptr) << p;
    RegValue v;
    EXPECT_EQ(k->QueryValue("v", v), 1) << p;
  }
  // The empty path means the root, which can be opened but not deleted.
  EXPECT_EQ(RegKey::DeleteKey(RegRoot::CurrentUser, ""), 0);
  // A value written through a handle to a deleted key does not bring it back.
  auto b2 = RegKey::Open(RegRoot::CurrentUser, "A\\b2", false);
  ASSERT_NE(b2, nullptr);
  ASSERT_EQ(RegKey::DeleteKey(RegRoot::CurrentUser, "A"), 1);
  EXPECT_EQ(b2->SetValue("w", RegValue::FromNumber(1)), 0);
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "A\\b2", false), nullptr);
}

TEST_F(RegistryTest, FollowsConfigHomeChanges) {
  auto first = RegKey::Open(RegRoot::CurrentUser, "K", true);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->SetValue("x", RegValue::FromNumber(1)), 1);
  {
    // Moves the configuration folder for this block only. The database path must be worked out
    // anew, not remembered from the first open.
    zvtest::ScopedConfigHome other;
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "K", false), nullptr);
    EXPECT_EQ(RegKey::DatabasePath(), other.config() + "/zelvo/registry.db");
  }
  auto back = RegKey::Open(RegRoot::CurrentUser, "K", false);
  ASSERT_NE(back, nullptr);
  RegValue v;
  EXPECT_EQ(back->QueryValue("x", v), 1);
}

TEST_F(RegistryTest, ThreadsWritingOneKeyLoseNothing) {
  constexpr int kThreads = 4, kEach = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        // Opened afresh in each round, so the threads also compete to create the key. A failed
        // open or write is not reported here but shows up as a missing name in the final count.
        auto k = RegKey::Open(RegRoot::CurrentUser, "Shared", true);
        if (k) k->SetValue("t" + std::to_string(t) + "_" + std::to_string(i), RegValue::FromNumber(i));
      }
    });
  }
  for (auto& th : threads) th.join();
  auto k = RegKey::Open(RegRoot::CurrentUser, "Shared", false);
  ASSERT_NE(k, nullptr);
  // Names such as t2_17 are unique to a thread and round, so 4 times 100 writes must leave 400
  // values.
  EXPECT_EQ(k->ValueNames().size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(RegistryTest, TwoProcessesWritingOneKeyLoseNothing) {
  constexpr int kEach = 300;
  const std::string child = std::string(ZV_TEST_BIN_DIR) + "/registry_writer_child";
  const std::string go = home_.root() + "/go";
  // Both children wait for the go file so that their writes overlap.
  pid_t a = zvtest::StartProgram({child, go, "a", std::to_string(kEach)});
  pid_t b = zvtest::StartProgram({child, go, "b", std::to_string(kEach)});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Creating this file releases both children, so it comes only after both have been started.
  std::ofstream(go).put('1');
  EXPECT_EQ(zvtest::WaitProgram(a), 0);
  EXPECT_EQ(zvtest::WaitProgram(b), 0);

  auto k = RegKey::Open(RegRoot::CurrentUser, "Software\\Zelvo Software\\ZelvoDM", false);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->ValueNames().size(), 2u * kEach);
  // The count of 600 alone would not show mixed-up data, so each value is checked against its
  // name: b17 must hold 17.
  for (const char* p : {"a", "b"}) {
    for (int i = 0; i < kEach; ++i) {
      RegValue v;
      ASSERT_EQ(k->QueryValue(std::string(p) + std::to_string(i), v), 1) << p << i;
      EXPECT_EQ(Number(v), static_cast<uint32_t>(i));
    }
  }
}
