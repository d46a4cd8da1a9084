/*
 * Runs the zvreg command-line tool as a separate process and checks what it prints, what it
 * complains about and how it exits. The tool and the registry calls made inside the test work on
 * the same database below the fixture's temporary configuration home, so one side can write what
 * the other reads. Commands that must succeed go through Ok, which also insists on an empty
 * stderr; those expected to fail go through Run, so that their result can be examined. Exit code 1
 * means that a key or value is absent, 2 that the command itself is wrong and 3 that the database
 * can't be opened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/RegistryValues.h"
#include "platform/Registry.h"
#include "platform/Xdg.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedConfigHome.h"

using platform::RegKey;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

namespace {

const std::string kKey = "HKCU\\Software\\Zelvo Software\\ZelvoDM";

class ZvregTest : public ::testing::Test {
 protected:
  // Takes its own copy of the words because the program's path is put in front of them.
  static zvtest::ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(ZV_BUILD_DIR) + "/tools/zvreg/zvreg");
    return zvtest::RunProgram(args);
  }
  // Runs and expects success without complaints; returns stdout.
  static std::string Ok(const std::vector<std::string>& args) {
    const auto r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  zvtest::ScopedConfigHome home_;
};

}  // namespace

TEST_F(ZvregTest, SetThenQueryEachType) {
  Ok({"set", kKey, "ConcurrentConnections", "number", "7"});
  // Type names ignore case and numbers may be hexadecimal. 0xFFFFFFFF is the largest value 32 bits
  // hold and is printed back in decimal as 4294967295.
  Ok({"set", kKey, "Mask", "NUMBER", "0xFFFFFFFF"});
  Ok({"set", kKey, "UserAgentString", "text", "Agent\twith tab"});
  Ok({"set", kKey, "FWLocation", "binary", "32000000FF"});
  // Empty binary data is a valid value, unlike an empty number; querying it prints just the line
  // end.
  Ok({"set", kKey, "Nothing", "binary", ""});
  // Value names are found whatever their case. A single value is printed bare, so the tab in the
  // agent text below comes out unescaped.
  EXPECT_EQ(Ok({"query", kKey, "concurrentconnections"}), "7\n");
  EXPECT_EQ(Ok({"query", kKey, "Mask"}), "4294967295\n");
  EXPECT_EQ(Ok({"query", kKey, "UserAgentString"}), "Agent\twith tab\n");
  EXPECT_EQ(Ok({"query", kKey, "FWLocation"}), "32000000ff\n");
  EXPECT_EQ(Ok({"query", kKey, "Nothing"}), "\n");

  // What zvreg wrote is what the programs read.
  auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Zelvo Software\\ZelvoDM", false);
  ASSERT_NE(key, nullptr);
  uint32_t n = 0;
  // Both the initial 0 and the last argument 1 differ from the stored 7, so neither can pass for a
  // successful read.
  ReadNumber(*key, "ConcurrentConnections", n, 1);
  EXPECT_EQ(n, 7u);
  RegValue v;
  ASSERT_EQ(key->QueryValue("FWLocation", v), 1);
  EXPECT_EQ(v.type, RegType::Binary);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0x32, 0, 0, 0, 0xFF}));
}

TEST_F(ZvregTest, ListAndQueryKeyPrintTabSeparatedLines) {
  {
    auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Zelvo Software\\ZelvoDM", true);
    ASSERT_NE(key, nullptr);
    WriteNumber(*key, "b", 2);
    WriteText(*key, "A\\name", "line1\nline2");
    // Opening with the last argument true creates the key, and the handle can be dropped at once.
    ASSERT_NE(RegKey::Open(RegRoot::CurrentUser, "Software\\Zelvo Software\\ZelvoDM\\Accounts", true), nullptr);
  }
  // The long root name and any letter case reach the same key. Sub keys come before values, and
  // values are sorted by name: "b" was written first but is listed last. A backslash is doubled
  // and a line break becomes \n, so each value stays on one line.
  EXPECT_EQ(Ok({"list", "hkey_current_user\\SOFTWARE\\zelvo software\\zelvodm"}),
            "key\tAccounts\n"
            "value\tA\\\\name\ttext\tline1\\nline2\n"
            "value\tb\tnumber\t2\n");
  // Querying a key without a value name gives the same value lines without the leading "value"
  // column, and leaves out sub keys.
  EXPECT_EQ(Ok({"query", kKey}), "A\\\\name\ttext\tline1\\nline2\nb\tnumber\t2\n");
  EXPECT_EQ(Ok({"list", "HKCU\\Software"}), "key\tZelvo Software\n");
  // An empty root is no error: nothing is printed and the exit code is 0.
  EXPECT_EQ(Ok({"list", "HKLM"}), "");
}

TEST_F(ZvregTest, DeleteValueAndKeyWithSubKeys) {
  Ok({"set", kKey, "x", "number", "1"});
  Ok({"set", kKey, "y", "number", "2"});
  Ok({"set", kKey + "\\Accounts", "0", "binary", "00"});
  Ok({"delete", kKey, "X"});
  EXPECT_EQ(Ok({"query", kKey}), "y\tnumber\t2\n");
  // Removes the key with everything below it, ZelvoDM and Accounts included. The parent Software
  // stays, so listing it still succeeds and prints nothing.
  Ok({"delete", "HKCU\\Software\\Zelvo Software"});
  EXPECT_EQ(Run({"list", kKey + "\\Accounts"}).exitCode, 1);
  EXPECT_EQ(Ok({"list", "HKCU\\Software"}), "");
}

TEST_F(ZvregTest, ErrorsGoToStderrWithTheirExitCode) {
  Ok({"set", kKey, "present", "number", "1"});
  // The limits matter here: 4294967296 is one more than 32 bits hold, "0x" has no digits and "abc"
  // has half a byte too many. A missing key is reported as such even when a value name is given,
  // and a root can't be deleted although it exists.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;  // a piece of the error line
  } cases[] = {
      {{}, 2, "no command"},
      {{"frobnicate", kKey}, 2, "unknown command"},
      {{"query"}, 2, "query takes"},
      {{"set", kKey, "v", "number"}, 2, "set takes"},
      {{"list", kKey, "extra"}, 2, "list takes"},
      {{"query", "HKXX\\Software"}, 2, "bad key"},
      {{"query", "HKCUSoftware"}, 2, "bad key"},
      {{"set", kKey, "v", "dword", "1"}, 2, "bad type"},
      {{"set", kKey, "v", "number", "-1"}, 2, "bad number"},
      {{"set", kKey, "v", "number", "4294967296"}, 2, "bad number"},
      {{"set", kKey, "v", "number", "12abc"}, 2, "bad number"},
      {{"set", kKey, "v", "number", ""}, 2, "bad number"},
      {{"set", kKey, "v", "number", "0x"}, 2, "bad number"},
      {{"set", kKey, "v", "binary", "abc"}, 2, "bad hex"},
      {{"set", kKey, "v", "binary", "zz"}, 2, "bad hex"},
      {{"query", kKey, "absent"}, 1, "value not found"},
      {{"query", "HKCU\\No\\Such\\Key"}, 1, "key not found"},
      {{"query", "HKCU\\No\\Such\\Key", "present"}, 1, "key not found"},
      {{"delete", kKey, "absent"}, 1, "value not found"},
      {{"delete", "HKCU\\No\\Such\\Key"}, 1, "key not found"},
      {{"delete", "HKCU"}, 2, "root"},
      {{"list", "HKLM\\Software"}, 1, "key not found"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The brackets keep an empty argument visible in the failure text, as [].
    for (const auto& a : c.args) shown += " [" + a + "]";
    const auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.code) << shown;
    EXPECT_EQ(r.out, "") << shown;
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // of the error line.
    EXPECT_EQ(r.err.rfind("zvreg: ", 0), 0u) << shown << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
  }
  // Failed commands changed nothing.
  EXPECT_EQ(Ok({"query", kKey}), "present\tnumber\t1\n");
}

TEST_F(ZvregTest, UnusableDatabaseIsReportedAsSuch) {
  // A file where the database folder should be.
  ASSERT_EQ(platform::MakeDirs(home_.config()), 1);
  FILE* f = std::fopen((home_.config() + "/zelvo").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Reading and writing must both give 3 and not 1, so that a caller can tell a broken database
  // from an absent key.
  const auto r = Run({"query", kKey});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("cannot open the registry database"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"set", kKey, "v", "number", "1"}).exitCode, 3);
}

TEST_F(ZvregTest, HelpDocumentsTheFormats) {
  const std::string out = Ok({"--help"});
  // Only key pieces are looked for, so the rest of the help text can be reworded freely.
  for (const char* piece : {"query KEY [NAME]", "set KEY NAME number|text|binary VALUE", "delete KEY [NAME]",
                            "list KEY", "NAME<TAB>TYPE<TAB>DATA", "Exit status"}) {
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  }
}
