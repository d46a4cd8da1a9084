/*
 * Checks typed reads and writes of numbers, text and bytes on top of a registry key. A read that
 * finds a value missing, of the wrong type or of the wrong size gives the caller's default and
 * also stores it, replacing what was there. The tests therefore look at the return value, the
 * output, and the raw stored type and bytes. Empty binary data is the exception, because it is
 * never stored.
 */
#include "foundation/RegistryValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ScopedConfigHome.h"

using platform::RegKey;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

namespace {

class RegistryValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = RegKey::Open(RegRoot::CurrentUser, "Software\\Zelvo Software\\ZelvoDM", true);
    ASSERT_NE(key_, nullptr);
  }
  // Queries the key directly, because the typed read functions would store a default and so change
  // what is being checked.
  RegValue Raw(const std::string& name) {
    RegValue v;
    EXPECT_EQ(key_->QueryValue(name, v), 1) << name;
    return v;
  }

  // Members are built before SetUp runs, so home_ is in place when the key is opened. Declared
  // before key_, it is also destroyed after it.
  zvtest::ScopedConfigHome home_;
  std::unique_ptr<RegKey> key_;
};

}  // namespace

TEST_F(RegistryValuesTest, MissingNumberTakesDefaultAndKeepsIt) {
  uint32_t n = 0;
  EXPECT_EQ(ReadNumber(*key_, "Answer", n, 5), 1);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(Raw("Answer").type, RegType::Number);
  EXPECT_EQ(Raw("Answer").data, (std::vector<uint8_t>{5, 0, 0, 0}));
  // The other spelling and the new default of 7 show two things: names ignore case, and the first
  // default was really stored.
  EXPECT_EQ(ReadNumber(*key_, "answer", n, 7), 1);
  EXPECT_EQ(n, 5u);
}

// The default has four different bytes, so a wrong byte order would show: 0x01020304 is stored low
// byte first as 4, 3, 2, 1. The text "1234" is four bytes long like a number, so only its type can
// rule it out.
TEST_F(RegistryValuesTest, UnreadableValuesAreReplacedByTheDefault) {
  const struct {
    const char* name;
    RegValue stored;
  } cases[] = {
      {"short number", RegValue::FromBinary({1, 2})},
      {"long number", RegValue::FromBinary({1, 2, 3, 4, 5})},
      {"number as text", RegValue::FromText("1234")},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(key_->SetValue(c.name, c.stored), 1);
    uint32_t n = 0;
    EXPECT_EQ(ReadNumber(*key_, c.name, n, 0x01020304), 1);
    EXPECT_EQ(n, 0x01020304u) << c.name;
    RegValue v = Raw(c.name);
    EXPECT_EQ(v.type, RegType::Number) << c.name;
    EXPECT_EQ(v.data, (std::vector<uint8_t>{4, 3, 2, 1})) << c.name;
  }
}

TEST_F(RegistryValuesTest, TextUpToTheLimitReadsBackAndLongerIsReplaced) {
  std::string out;
  // The limit is inclusive: text of exactly this length is read back whole.
  const std::string fits(kRegistryValueMax, 'x');
  ASSERT_EQ(WriteText(*key_, "fits", fits), 1);
  EXPECT_EQ(ReadText(*key_, "fits", out, "def"), 1);
  EXPECT_EQ(out, fits);

  // Writing does not enforce the limit. The long text is stored, and the next read rejects it and
  // puts the default in its place.
  ASSERT_EQ(WriteText(*key_, "long", std::string(3000, 'y')), 1);
  EXPECT_EQ(ReadText(*key_, "long", out, "def"), 1);
  EXPECT_EQ(out, "def");
  RegValue v = Raw("long");
  EXPECT_EQ(v.type, RegType::Text);
  EXPECT_EQ(std::string(v.data.begin(), v.data.end()), "def");
}

TEST_F(RegistryValuesTest, TextIsStoredWithoutTerminatorAndEndsAtAZero) {
  ASSERT_EQ(WriteText(*key_, "t", "abc"), 1);
  EXPECT_EQ(Raw("t").data, (std::vector<uint8_t>{'a', 'b', 'c'}));
  // The explicit length carries the zero and the text behind it into the stored value. Reading
  // stops at the zero.
  ASSERT_EQ(key_->SetValue("z", RegValue::FromText(std::string("ab\0cd", 5))), 1);
  std::string out;
  EXPECT_EQ(ReadText(*key_, "z", out, "def"), 1);
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(ReadText(*key_, "missing", out, ""), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Raw("missing").type, RegType::Text);
}

TEST_F(RegistryValuesTest, BinaryDefaultsAndEmptyWrites) {
  std::vector<uint8_t> out;
  EXPECT_EQ(ReadBinary(*key_, "b", out, {9, 8}), 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(Raw("b").type, RegType::Binary);
  // The different default is ignored because the first read already stored 9, 8.
  EXPECT_EQ(ReadBinary(*key_, "b", out, {1}), 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 8}));

  // One byte past the limit is enough for the read to fall back to the default.
  ASSERT_EQ(WriteBinary(*key_, "big", std::vector<uint8_t>(kRegistryValueMax + 1, 7)), 1);
  EXPECT_EQ(ReadBinary(*key_, "big", out, {3}), 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{3}));

  // Empty bytes write nothing: an empty default leaves the value missing.
  EXPECT_EQ(WriteBinary(*key_, "none", {}), 0);
  EXPECT_EQ(ReadBinary(*key_, "none", out, {}), 1);
  EXPECT_TRUE(out.empty());
  RegValue v;
  // Queried without Raw, which would fail the test for a missing value.
  EXPECT_EQ(key_->QueryValue("none", v), 0);
}
