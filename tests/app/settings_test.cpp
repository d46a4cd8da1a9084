/*
 * Runs the settings store against a settings key in a temporary config home and checks both sides:
 * what the store reports through its getters, and what really lies in the key, read back by the
 * fixture's helpers. A typical test calls ApplyDefaults, then Load, changes a copy of one group,
 * hands it back with the group's Set method and calls Save. A second store is then loaded where a
 * value has to prove that it survived outside the first one's memory. Further tests cover the
 * cipher, the sound paths, the autostart entry and use from several threads.
 */
#include "app/settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <iterator>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/settings/Cipher.h"
#include "app/settings/SettingsKey.h"
#include "app/settings/StartEntry.h"
#include "foundation/RegistryValues.h"
#include "tests/support/ScopedConfigHome.h"

using platform::RegKey;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // Uses EXPECT and not ASSERT, because gtest's ASSERT macros can only return from void functions.
  // The result can therefore be null after a failure, and callers have to check it before use.
  std::unique_ptr<RegKey> Key() {
    auto k = OpenSettingsKey(false);
    EXPECT_NE(k, nullptr);
    return k;
  }
  // Gives 0xFFFFFFFF when the key or value is missing, or when type or size is wrong, so a value
  // of the wrong kind fails a comparison with the expected number instead of passing as 0.
  uint32_t StoredNumber(const std::string& name) {
    uint32_t n = 0xFFFFFFFF;
    RegValue v;
    auto k = Key();
    if (k && k->QueryValue(name, v) && v.type == RegType::Number && v.data.size() == 4) {
      // The bytes are stored lowest first: 0x90, 0x1F, 0, 0 gives 144 + 31 * 256 = 8080. The top
      // byte is cast before the shift because a promoted int would overflow into its sign bit from
      // 0x80 on.
      n = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
    }
    return n;
  }
  // The marker text keeps a missing value apart from one that is stored but empty, a difference
  // the sound defaults rely on.
  std::string StoredText(const std::string& name) {
    RegValue v;
    auto k = Key();
    if (!k || !k->QueryValue(name, v) || v.type != RegType::Text) return "<missing>";
    return std::string(v.data.begin(), v.data.end());
  }
  // The ASSERTs leave only this helper, not the test that called it; the failure is still
  // recorded.
  void SetInstallDir(RegRoot root, const std::string& dir) {
    auto k = RegKey::Open(root, kSettingsKeyPath, true);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(WriteText(*k, "Install_Dir", dir), 1);
  }
  // A file that cannot be opened gives an empty string, not an error.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // gtest builds a new fixture for each test, so every test starts with its own home and sees
  // nothing that another one stored.
  zvtest::ScopedConfigHome home_;
};

// Every value the store keeps in the key, with its type (number 4, text 1,
// binary 3). The proxy passwords are absent while empty.
const struct {
  const char* name;
  RegType type;
} kStoredValues[] = {
    {"LaunchOnStartup", RegType::Number}, {"StartMinimized", RegType::Number},
    {"XButtonBehaviour", RegType::Number}, {"MinimizeHides", RegType::Number},
    {"DeleteRemovesFile", RegType::Number}, {"DeleteShredFile", RegType::Number},
    {"ExitPrompt", RegType::Number}, {"StartSetting", RegType::Number},
    {"OnStartDL", RegType::Number}, {"ReDownload", RegType::Number},
    {"ReDownloadDeleteOrg", RegType::Number}, {"CustomizeEntry", RegType::Number},
    {"AutoCheckUpdate", RegType::Number}, {"ShowDownloadStatus", RegType::Number},
    {"ShowDownloadStatusMinimized", RegType::Number},
    {"CloseDownloadStatusOnCompletion", RegType::Number}, {"AutoResume", RegType::Number},
    {"AutoCategorize", RegType::Number}, {"BatchNotify", RegType::Number},
    {"LargeIcons", RegType::Number},
    {"ConcurrentConnections", RegType::Number}, {"RetryCount", RegType::Number},
    {"RetryForever", RegType::Number}, {"UserAgent", RegType::Number},
    {"UserAgentString", RegType::Text}, {"MaxActiveInQueue", RegType::Number},
    {"CaptureIE", RegType::Number}, {"CaptureFirefox", RegType::Number},
    {"Bring_to_front", RegType::Number}, {"Extensions", RegType::Text},
    {"ExtensionsEnabled", RegType::Text}, {"IgnoreSites", RegType::Text},
    {"PromptIE", RegType::Number}, {"PromptFireFox", RegType::Number},
    {"HttpEnabled", RegType::Number}, {"HttpProxy", RegType::Text}, {"HttpPort", RegType::Number},
    {"HttpLogin", RegType::Number}, {"HttpUsername", RegType::Text},
    {"FtpEnabled", RegType::Number}, {"FtpProxy", RegType::Text}, {"FtpPort", RegType::Number},
    {"FtpType", RegType::Number}, {"FtpLogin", RegType::Number}, {"FtpUsername", RegType::Text},
    {"PasvMode", RegType::Number},
    {"B1 Colour", RegType::Number}, {"B2 Colour", RegType::Number},
    {"B3 Colour", RegType::Number}, {"B4 Colour", RegType::Number},
    {"DownloadCompletedSndEn", RegType::Number}, {"DownloadFailedSndEn", RegType::Number},
    {"DownloadStartedSndEn", RegType::Number}, {"DownloadAddedSndEn", RegType::Number},
    {"DownloadComplete", RegType::Text}, {"DownloadFailed", RegType::Text},
    {"DownloadAuth", RegType::Text}, {"DownloadAdded", RegType::Text},
    {"DownloadStarted", RegType::Text}, {"AllDownloadsComplete", RegType::Text},
    {"DownloadDir", RegType::Text}, {"UpdateCategoryDownloadDirectories", RegType::Number},
    {"ShowNotification", RegType::Number}, {"NotificationShowDelay", RegType::Number},
    {"NotificationOpenOnClick", RegType::Number}, {"DaysToKeep", RegType::Number},
    {"VirusCheck", RegType::Number}, {"VirusExe", RegType::Text}, {"VirusParam", RegType::Text},
    {"ShutdownZelvo", RegType::Number}, {"ShutdownComputer", RegType::Number},
    {"SchedulerStart", RegType::Number}, {"SchedulerStartOnce", RegType::Number},
    {"SchedulerStartTime", RegType::Binary}, {"SchedulerStop", RegType::Number},
    {"SchedulerStopFromNow", RegType::Number}, {"SchedulerStopDuration", RegType::Binary},
    {"PasswordsOptions", RegType::Number}, {"PasswordsKey", RegType::Binary},
};

}  // namespace

// Load on an empty key has to write the defaults out as well as keep them in memory, so the checks
// here read the key and not the store.
TEST_F(SettingsTest, FirstLoadWritesEveryDefault) {
  CSettingsStore store;
  store.ApplyDefaults();
  ASSERT_EQ(store.Load(), 1);
  auto key = Key();
  ASSERT_NE(key, nullptr);
  for (const auto& v : kStoredValues) {
    RegValue got;
    ASSERT_EQ(key->QueryValue(v.name, got), 1) << v.name;
    EXPECT_EQ(got.type, v.type) << v.name;
  }
  // The loop has shown that each listed name exists; equal counts now show that nothing else does,
  // such as an empty proxy password. A value added to the store must be added to the table too, or
  // this fails.
  EXPECT_EQ(key->ValueNames().size(), std::size(kStoredValues));

  const struct {
    const char* name;
    uint32_t value;
  } numbers[] = {
      {"LaunchOnStartup", 1}, {"XButtonBehaviour", 1}, {"StartSetting", 1}, {"ShowDownloadStatus", 0},
      {"ConcurrentConnections", 5}, {"RetryCount", 5}, {"MaxActiveInQueue", 10}, {"HttpPort", 8080},
      {"FtpPort", 21}, {"PasvMode", 1}, {"B1 Colour", 0}, {"B2 Colour", 4358656},
      {"B3 Colour", 65280}, {"B4 Colour", 65535}, {"NotificationShowDelay", 3}, {"DaysToKeep", 60},
      {"SchedulerStartOnce", 1}, {"SchedulerStopFromNow", 1}, {"PasswordsOptions", 5},
  };
  for (const auto& n : numbers) EXPECT_EQ(StoredNumber(n.name), n.value) << n.name;
  EXPECT_EQ(StoredText("UserAgentString"), "Zelvo Download Manager 4.0 (www.zelvosoftware.example)");
  // Two missing values would also compare equal here, so the next check pins down the text itself.
  EXPECT_EQ(StoredText("Extensions"), StoredText("ExtensionsEnabled"));
  EXPECT_EQ(StoredText("Extensions"),
            "EXE MSI WMV ASF MOV MPG MP4 MPEG QT PLJ RM RMVB AVI FLV ON2 FLH SWF MP3 MID WAV AIF WMA "
            "ZIP RAR TGZ TAZ CAB MIM ARJ ACE BIN GZ GZIP Z LZH TAR ISO");
  EXPECT_EQ(StoredText("DownloadDir"), home_.root() + "/Downloads");
  // No installation folder: no default sound files.
  EXPECT_EQ(StoredText("DownloadComplete"), "");
  RegValue t;
  ASSERT_EQ(key->QueryValue("SchedulerStartTime", t), 1);
  // An unset time is stored in full, as sixteen zero bytes for the eight fields of SchedulerTime,
  // and not left out.
  EXPECT_EQ(t.data, std::vector<uint8_t>(16, 0));
}

// Prepares a key with good and bad values before any store exists. Load has to keep the good ones
// and replace the bad ones by their defaults, in memory and in the key.
TEST_F(SettingsTest, LoadTakesStoredValuesAndRepairsUnreadableOnes) {
  {
    // Passing true lets the key be opened for writing before any store has set it up; the block
    // closes it again before Load runs.
    auto key = OpenSettingsKey(true);
    ASSERT_NE(key, nullptr);
    // Written in lower case on purpose: the store must still find the 9, so value names match
    // without regard to case.
    WriteNumber(*key, "concurrentconnections", 9);
    WriteText(*key, "IgnoreSites", "a.example;b.example");
    WriteText(*key, "RetryCount", "many");                        // wrong type
    WriteBinary(*key, "SchedulerStartTime", {1, 2, 3});            // wrong size
    // Eight fields in order, beginning with the year; the checks below look at the first and the
    // sixth, 2026 and 30, so a shifted layout would show.
    SchedulerTime when{2026, 12, 0, 13, 21, 30, 0, 0};
    WriteBinary(*key, "SchedulerStopDuration", when.ToBytes());
  }
  CSettingsStore store;
  store.ApplyDefaults();
  ASSERT_EQ(store.Load(), 1);
  EXPECT_EQ(store.GetConnection().ConcurrentConnections, 9u);
  EXPECT_EQ(store.GetConnection().RetryCount, 5u);
  // Load has also replaced the text in the key. Had "many" stayed there, the type check in
  // StoredNumber would give 0xFFFFFFFF.
  EXPECT_EQ(StoredNumber("RetryCount"), 5u);
  EXPECT_EQ(store.GetCatcher().IgnoreSites, "a.example;b.example");
  EXPECT_EQ(store.GetScheduler().SchedulerStartTime, SchedulerTime{});
  auto key = Key();
  RegValue v;
  ASSERT_EQ(key->QueryValue("SchedulerStartTime", v), 1);
  EXPECT_EQ(v.data.size(), 16u);
  EXPECT_EQ(store.GetScheduler().SchedulerStopDuration.wYear, 2026);
  EXPECT_EQ(store.GetScheduler().SchedulerStopDuration.wMinute, 30);
  // Nothing was set, so nothing counts as changed.
  for (uint32_t g = 0; g < kGroupCount; ++g) EXPECT_EQ(store.IsChanged(static_cast<SettingsGroup>(g)), 0);
}

// Uses values altered from outside as probes: a 0 put in the key stays 0 until the store writes
// that group, and then its own loaded value returns.
TEST_F(SettingsTest, SaveWritesOnlyChangedGroups) {
  CSettingsStore store;
  store.ApplyDefaults();
  ASSERT_EQ(store.Load(), 1);
  // Another program changes values of two groups behind the store's back.
  {
    auto key = Key();
    ASSERT_NE(key, nullptr);
    WriteNumber(*key, "ExitPrompt", 0);  // general
    WriteNumber(*key, "PromptIE", 0);    // catcher
  }
  EXPECT_EQ(store.Save(), 1);  // nothing changed: writes nothing
  EXPECT_EQ(StoredNumber("ExitPrompt"), 0u);
  EXPECT_EQ(StoredNumber("PromptIE"), 0u);

  // This is a copy, so the edit below reaches the store only through SetCatcher, which takes the
  // whole group and marks it as changed.
  CatcherSettings c = store.GetCatcher();
  c.CaptureFirefox = 0;
  store.SetCatcher(c);
  EXPECT_EQ(store.IsChanged(kGroupCatcher), 1);
  EXPECT_EQ(store.Save(), 1);
  // A successful Save clears the mark, so another Save without a new Set has nothing to write for
  // this group.
  EXPECT_EQ(store.IsChanged(kGroupCatcher), 0);
  EXPECT_EQ(StoredNumber("CaptureFirefox"), 0u);
  EXPECT_EQ(StoredNumber("PromptIE"), 1u);    // the whole catcher group was written
  EXPECT_EQ(StoredNumber("ExitPrompt"), 0u);  // the general group was not

  // A reload picks up what others wrote.
  ASSERT_EQ(store.Load(), 1);
  EXPECT_EQ(store.GetGeneral().ExitPrompt, 0u);
}

// The first store goes out of scope before the second one loads, so the password can only come
// back from the key.
TEST_F(SettingsTest, PasswordsRoundTripEnciphered) {
  const std::string secret = "pr0xy-s3cret-passw0rd";
  {
    CSettingsStore store;
    store.ApplyDefaults();
    ASSERT_EQ(store.Load(), 1);
    ProxySettings p = store.GetProxy();
    p.HttpLogin = 1;
    p.HttpUsername = "alice";
    p.HttpPassword = secret;
    p.FtpPassword = "x";
    store.SetProxy(p);
    ASSERT_EQ(store.Save(), 1);
  }
  auto key = Key();
  ASSERT_NE(key, nullptr);
  RegValue raw;
  ASSERT_EQ(key->QueryValue("HttpPassword", raw), 1);
  EXPECT_EQ(raw.type, RegType::Binary);
  const std::string rawText(raw.data.begin(), raw.data.end());
  EXPECT_EQ(rawText.find(secret), std::string::npos);
  // A fragment from the middle is searched for as well, to catch a form that leaves part of the
  // password readable.
  EXPECT_EQ(rawText.find("s3cret"), std::string::npos);
  // The database file itself does not hold the password either.
  EXPECT_EQ(Slurp(RegKey::DatabasePath()).find(secret), std::string::npos);
  // With write-ahead logging, recent commits can still sit in this side file and not yet in the
  // database, so looking at the database alone would prove little.
  EXPECT_EQ(Slurp(RegKey::DatabasePath() + "-wal").find(secret), std::string::npos);

  CSettingsStore again;
  again.ApplyDefaults();
  ASSERT_EQ(again.Load(), 1);
  EXPECT_EQ(again.GetProxy().HttpPassword, secret);
  EXPECT_EQ(again.GetProxy().FtpPassword, "x");

  // Clearing a password removes its value.
  ProxySettings p = again.GetProxy();
  p.FtpPassword.clear();
  again.SetProxy(p);
  ASSERT_EQ(again.Save(), 1);
  // An empty password is stored as no value at all. The other password must survive, although both
  // belong to the proxy group being saved.
  EXPECT_EQ(key->QueryValue("FtpPassword", raw), 0);
  EXPECT_EQ(key->QueryValue("HttpPassword", raw), 1);
}

// The second Save follows a change to the password group alone. It still has to write the proxy
// passwords anew, since a value left under the old key could not be read after the next Load.
TEST_F(SettingsTest, NewCipherKeyReEnciphersProxyPasswords) {
  CSettingsStore store;
  store.ApplyDefaults();
  ASSERT_EQ(store.Load(), 1);
  ProxySettings p = store.GetProxy();
  p.HttpPassword = "pw";
  store.SetProxy(p);
  ASSERT_EQ(store.Save(), 1);
  PasswordSettings k = store.GetPasswords();
  // Twenty-four bytes lie within the 8 to 56 that the cipher accepts, so this key is kept and not
  // replaced by the default.
  k.PasswordsKey = std::vector<uint8_t>(24, 0x42);
  store.SetPasswords(k);
  ASSERT_EQ(store.Save(), 1);

  CSettingsStore again;
  again.ApplyDefaults();
  ASSERT_EQ(again.Load(), 1);
  // Checked along with the password: a store that had fallen back to the old key would still read
  // "pw" and hide the mistake.
  EXPECT_EQ(again.GetPasswords().PasswordsKey, std::vector<uint8_t>(24, 0x42));
  EXPECT_EQ(again.GetProxy().HttpPassword, "pw");
}

TEST(Cipher, RoundTripsAndRejectsForeignBytes) {
  const std::vector<uint8_t> key = DefaultCipherKey();
  // Blowfish works on blocks of eight bytes, so 7, 8 and 9 lie just below, on and just above a
  // block boundary. The output must be whole blocks and longer than the input: at least 8 bytes
  // for length 0 and at least 16 for length 8.
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 100u}) {
    std::vector<uint8_t> plain(len);
    // Gives 1, 8, 15 and so on, wrapping past 255: i = 37 makes 260, stored as 4. Neighbouring
    // bytes differ, so swapped or lost ones are noticed.
    for (size_t i = 0; i < len; ++i) plain[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> c1, c2, back;
    ASSERT_EQ(EncipherBytes(key, plain, c1), 1);
    ASSERT_EQ(EncipherBytes(key, plain, c2), 1);
    EXPECT_EQ(c1.size() % 8, 0u);
    EXPECT_GT(c1.size(), len);
    EXPECT_NE(c1, c2) << "a fresh initial vector each time";
    ASSERT_EQ(DecipherBytes(key, c1, back), 1);
    EXPECT_EQ(back, plain);
  }
  std::vector<uint8_t> c, back;
  ASSERT_EQ(EncipherBytes(key, {'s', 'e', 'c', 'r', 'e', 't'}, c), 1);
  std::vector<uint8_t> other(16, 0x11);
  back.clear();
  // Another key may still return 1, because wrong bytes can look well formed by chance. The test
  // therefore accepts either result and, on 1, asks only that the text differs.
  const int foreign = DecipherBytes(other, c, back);
  if (foreign == 1) {
    EXPECT_NE(back, (std::vector<uint8_t>{'s', 'e', 'c', 'r', 'e', 't'}));
  }
  EXPECT_EQ(DecipherBytes(key, {1, 2, 3}, back), 0);
  // One byte short of whole blocks, so it is refused even though the key is right.
  EXPECT_EQ(DecipherBytes(key, std::vector<uint8_t>(c.begin(), c.end() - 1), back), 0);
  EXPECT_EQ(EncipherBytes({1, 2, 3}, {1}, c), 0);  // Blowfish wants 8 to 56 key bytes
  EXPECT_EQ(EncipherBytes(std::vector<uint8_t>(57, 1), {1}, c), 0);

  std::string text;
  // Empty text becomes no bytes at all, while EncipherBytes gives at least one block for empty
  // input. DecipherText has to accept the empty form in return.
  EXPECT_EQ(EncipherText(key, "", c), 1);
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(DecipherText(key, {}, text), 1);
  EXPECT_EQ(text, "");
}

// ReadCipherKey not only returns the default when no key is stored but also writes it, so that
// later reads, and other programs using the settings key, get the same one.
TEST_F(SettingsTest, CipherKeyComesFromTheSettingsKey) {
  auto key = OpenSettingsKey(true);
  ASSERT_NE(key, nullptr);
  std::vector<uint8_t> k;
  ASSERT_EQ(ReadCipherKey(*key, k), 1);
  EXPECT_EQ(k, DefaultCipherKey());
  RegValue v;
  ASSERT_EQ(key->QueryValue(kCipherKeyValue, v), 1);
  EXPECT_EQ(v.data, DefaultCipherKey());
  // An unusable key (too short) is replaced by the default.
  WriteBinary(*key, kCipherKeyValue, {1, 2});
  ASSERT_EQ(ReadCipherKey(*key, k), 1);
  EXPECT_EQ(k, DefaultCipherKey());
  // A stored key of usable length is returned as it is; replacing it would make everything
  // enciphered with it unreadable.
  WriteBinary(*key, kCipherKeyValue, std::vector<uint8_t>(32, 9));
  ASSERT_EQ(ReadCipherKey(*key, k), 1);
  EXPECT_EQ(k, std::vector<uint8_t>(32, 9));
}

// No Load is called here: ApplyDefaults alone works out the sound paths from the installation
// folder.
TEST_F(SettingsTest, SoundDefaultsFollowTheInstallationFolder) {
  SetInstallDir(RegRoot::CurrentUser, "/home/u/zelvo/");
  // The machine-wide folder wins over the user's. Its trailing slashes are dropped before the
  // sound folder is added, so "/opt/zelvo/bin//" still gives
  // "/opt/zelvo/bin/sounds/completed.wav".
  SetInstallDir(RegRoot::LocalMachine, "/opt/zelvo/bin//");
  CSettingsStore store;
  store.ApplyDefaults();
  SoundSettings s = store.GetSounds();
  EXPECT_EQ(s.DownloadComplete, "/opt/zelvo/bin/sounds/completed.wav");
  EXPECT_EQ(s.DownloadFailed, "/opt/zelvo/bin/sounds/failed.wav");
  EXPECT_EQ(s.DownloadStarted, "/opt/zelvo/bin/sounds/started.wav");
  EXPECT_EQ(s.DownloadAdded, "/opt/zelvo/bin/sounds/added.wav");
  // These two events have no default sound, even with an installation folder.
  EXPECT_EQ(s.DownloadAuth, "");
  EXPECT_EQ(s.AllDownloadsComplete, "");

  // A language module's texts replace the English ones.
  store.ApplyDefaults([](uint32_t id) -> std::string {
    switch (id) {
      case kIdsDefaultDownloadDir: return "/srv/dl";
      case kIdsSoundFolder: return "/Klaenge/";
      case kIdsSoundCompleted: return "fertig.wav";
      default: return "x.wav";
    }
  });
  EXPECT_EQ(store.GetSounds().DownloadComplete, "/opt/zelvo/bin/Klaenge/fertig.wav");
  EXPECT_EQ(store.GetCompletion().DownloadDir, "/srv/dl");
}

// The argument 1 writes the entry and 0 removes it. The test goes through refusal, writing,
// removal and a repeated removal on the same path.
TEST_F(SettingsTest, StartEntryWrittenAndRemoved) {
  const std::string path = home_.config() + "/autostart/ZelvoDM.desktop";
  EXPECT_EQ(StartEntryPath(), path);
  // Without an installation folder nothing is written.
  EXPECT_EQ(WriteStartEntry(1), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0);

  // The space in the folder makes the quotes around the program path in the Exec line necessary.
  SetInstallDir(RegRoot::LocalMachine, "/opt/zelvo dm/bin/");
  ASSERT_EQ(WriteStartEntry(1), 1);
  const std::string text = Slurp(path);
  // rfind from position 0 can match only at the start, so this asks for the header as the very
  // first line. The searches below include both line ends and so match whole lines.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/zelvo dm/bin/ZelvoDM\" /minimized:\n"), std::string::npos);

  ASSERT_EQ(WriteStartEntry(0), 1);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  // Removing an entry that is already gone counts as success, so callers need not check first.
  EXPECT_EQ(WriteStartEntry(0), 1);
}

// Two layers of escaping add up. Quoting puts a backslash before a double quote, dollar sign,
// backtick or backslash, and the file format then doubles every backslash: a quote ends up behind
// two, and a single backslash becomes four. A percent sign is doubled because alone it starts a
// field code. A path with a line break gives an empty result, since it would begin a new line in
// the entry.
TEST(StartEntry, ExecEscaping) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/ZelvoDM", "\"/usr/bin/ZelvoDM\" /minimized:"},
      {"/a b/ZelvoDM", "\"/a b/ZelvoDM\" /minimized:"},
      {"/a\"$`/ZelvoDM", "\"/a\\\\\"\\\\$\\\\`/ZelvoDM\" /minimized:"},
      {"/a\\b/ZelvoDM", "\"/a\\\\\\\\b/ZelvoDM\" /minimized:"},
      {"/100%/ZelvoDM", "\"/100%%/ZelvoDM\" /minimized:"},
      {"/a\nExec=evil/ZelvoDM", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StartEntryExec(c.path), c.exec) << c.path;
}

// The accepted range is 32780 to 32791 with both ends included. The cases test each end and its
// outer neighbour; whatever lies outside becomes 32783.
TEST(SettingsKey, ThemeIdOutsideTheRangeIsTheDefault) {
  const struct {
    uint32_t stored, used;
  } cases[] = {{5, 32783}, {32779, 32783}, {32780, 32780}, {32791, 32791}, {32792, 32783}};
  for (const auto& c : cases) EXPECT_EQ(EffectiveThemeID(c.stored), c.used) << c.stored;
}

// One thread sets the connection group, one saves, and the test thread reads. All checked fields
// of a group come from one number, so a mixed copy gives itself away.
TEST_F(SettingsTest, GroupsStayWholeUnderConcurrentUse) {
  CSettingsStore store;
  store.ApplyDefaults();
  ASSERT_EQ(store.Load(), 1);
  // With i = 7 the three numbers are 7 and the text is "7". The remaining fields keep their
  // initial values, which is why the reader can expect forever to be 0.
  auto fill = [](uint32_t i) {
    ConnectionSettings c;
    c.ConcurrentConnections = c.RetryCount = c.MaxActiveInQueue = i;
    c.UserAgentString = std::to_string(i);
    return c;
  };
  // Must happen before the threads start: the loaded defaults 5, 5 and 10 do not match each other
  // and would be taken for a torn group.
  store.SetConnection(fill(0));
  std::atomic<bool> torn{false};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (uint32_t i = 1; i < 2000; ++i) {
      store.SetConnection(fill(i));
    }
    // Set after the last write, this ends both the saver's loop and the reading loop below.
    stop = true;
  });
  std::thread saver([&] {
    while (!stop) store.Save();
  });
  while (!stop) {
    const ConnectionSettings c = store.GetConnection();
    uint32_t count = 0, forever = 0;
    // This is a second, separate read, so the writer may have moved on since GetConnection. The
    // count is therefore checked only against the highest number written, 1999, and not against c.
    store.GetRetrySettings(count, forever);
    if (c.ConcurrentConnections != c.RetryCount || c.RetryCount != c.MaxActiveInQueue ||
        c.UserAgentString != std::to_string(c.RetryCount) || count > 1999 ||
        forever != 0) {
      torn = true;
    }
  }
  writer.join();
  saver.join();
  EXPECT_FALSE(torn);
  // The saver may have stopped before it saw the last group, so one more Save is needed before the
  // key is sure to hold 1999.
  ASSERT_EQ(store.Save(), 1);
  EXPECT_EQ(StoredNumber("MaxActiveInQueue"), 1999u);
  EXPECT_EQ(StoredText("UserAgentString"), "1999");
}
