// ZVLauncher as a browser integration starts it: a real process over a private
// registry, with a fake running ZelvoDM or with the ZelvoDM stand-in in a
// temporary installation folder.
#include <sys/stat.h>

#include <fstream>

#include "launcher/CaptureFilter.h"
#include "launcher/Launcher.h"
#include "tests/launcher/LauncherFixture.h"

namespace zvtest {
namespace {

struct SwitchCase {
  std::vector<std::string> args;
  int32_t command;            // record received with ZelvoDM running (0: none)
  const char* value;          // registry value written without it ("": none)
  std::optional<uint32_t> before;  // the value before the run
  std::optional<uint32_t> after;   // the value after a run with nothing running
};

// The DropWindow rows show a toggle: 0 becomes 1, 7 becomes 0 like any value that is on, and a
// missing value counts as on and becomes 0. In the row with two switches the launcher's own order
// decides, not that of the arguments: turnoffcatchie comes first, yet capture goes from 0 to 1.
// Keys work with a slash or a dash, and with or without the colon.
const SwitchCase kSwitches[] = {
    {{"/IE:", "/turnoffpromptie:"}, app::kCmdPromptIEOff, "PromptIE", 1, 0},
    {{"/IE:", "/turnoncatchie:"}, app::kCmdCaptureIEOn, "CaptureIE", std::nullopt, 1},
    {{"/IE:", "/turnoffcatchie:"}, app::kCmdCaptureIEOff, "CaptureIE", 1, 0},
    {{"/MOZ:", "/turnoffpromptff:"}, app::kCmdPromptFireFoxOff, "PromptFireFox", 1, 0},
    {{"/MOZ:", "/turnoncatchff:"}, app::kCmdCaptureFirefoxOn, "CaptureFirefox", 0, 1},
    {{"/MOZ:", "/turnoffcatchff:"}, app::kCmdCaptureFirefoxOff, "CaptureFirefox", 1, 0},
    {{"/IE:", "/checkdropwindow:"}, app::kCmdDropWindow, "DropWindow", std::nullopt, 0},
    {{"-MOZ", "-checkdropwindow"}, app::kCmdDropWindow, "DropWindow", 0, 1},
    {{"/MOZ:", "/checkdropwindow:"}, app::kCmdDropWindow, "DropWindow", 7, 0},
    // Only the first switch of the table is done.
    {{"/IE:", "/turnoffcatchie:", "/turnoncatchie:"}, app::kCmdCaptureIEOn, "CaptureIE", 0, 1},
    // IE wins over MOZ, and a browser's switches are its own.
    {{"/MOZ:", "/IE:", "/turnoffcatchff:"}, 0, "CaptureFirefox", 1, 1},
    // Key names are case-sensitive.
    {{"/IE:", "/TurnOnCatchIE:"}, 0, "CaptureIE", 0, 0},
    // MOZ alone does nothing and still answers 0.
    {{"/MOZ:"}, 0, "CaptureFirefox", 1, 1},
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << a << ' ';
}

// The bool says whether a ZelvoDM runs. Combine pairs it with every row, so 13 rows make 26 tests.
class SwitchTest : public LauncherTest, public ::testing::WithParamInterface<std::tuple<SwitchCase, bool>> {};

TEST_P(SwitchTest, RecordWhenRunningRegistryWhenNot) {
  const auto& [c, running] = GetParam();
  // An empty before leaves the registry as the fixture made it, which is how the rows for a
  // missing value work.
  if (c.before) SetNumber(c.value, *c.before);
  // Held by pointer because the receiver may exist in only one half of the runs; its mere presence
  // would make the launcher hand over instead of writing the registry.
  std::unique_ptr<FakeZelvoDM> zdm;
  if (running) {
    zdm = std::make_unique<FakeZelvoDM>();
    ASSERT_TRUE(zdm->Listening());
  }
  EXPECT_EQ(RunLauncher(c.args), 0);
  if (running) {
    const auto recs = zdm->Records();
    if (c.command == 0) {
      EXPECT_TRUE(recs.empty());
    } else {
      ASSERT_EQ(recs.size(), 1u);
      EXPECT_EQ(recs[0].rec.command, c.command);
      EXPECT_EQ(recs[0].rec.option, 0);
      EXPECT_EQ(recs[0].rec.firstText, launcher::kSwitchRecordText);
      EXPECT_EQ(recs[0].rec.secondText, "");
      EXPECT_EQ(zdm->BroughtForward(), 0) << "a switch does not bring the window forward";
    }
    // An empty before has to stay empty, so the launcher may not even create the value here.
    EXPECT_EQ(Number(c.value), c.before) << "with ZelvoDM running the launcher writes nothing";
  } else {
    // For rows without a command the expected value is before, and after is not consulted.
    EXPECT_EQ(Number(c.value), c.command == 0 ? c.before : c.after);
  }
  EXPECT_FALSE(WasStarted()) << "a switch never starts ZelvoDM";
}

INSTANTIATE_TEST_SUITE_P(Launcher, SwitchTest, ::testing::Combine(::testing::ValuesIn(kSwitches), ::testing::Bool()));

// --- the capture filter, with ZelvoDM running --------------------------------

struct UrlCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::string url;
  std::map<std::string, std::string> texts;     // settings written first
  std::map<std::string, uint32_t> numbers;
  int exitCode;
  std::string handedOver;  // the record's address when taken
  // The default lets rows leave out the last field; only the Chromium rows name /IE:.
  const char* browser = "/MOZ:";
};

const std::string kLong = "http://h/" + std::string(10239 - 13, 'a') + ".zip";  // 10239 bytes

// The extension is judged without the query and without regard to case, so file.ZIP?x=1 counts as
// zip, and runs of spaces in the list do no harm. IgnoreSites entries are separated by semicolons
// and match inside the address; the empty entries of ";;" or a lone ";" match nothing. On a watch
// page # or #! is turned into ?, so watch#!v=abc is handed over as watch?v=abc. The last row puts
// 10 bytes before the 10230 left of kLong, 10240 in all, one more than fits.
const UrlCase kUrls[] = {
    {"ZipWithQuery", "http://h/file.ZIP?x=1", {}, {}, 0, "http://h/file.ZIP?x=1"},
    {"PhpNotListed", "http://h/download.php?id=7", {}, {}, 1, ""},
    {"PhpListed", "http://h/download.php?id=7", {{"ExtensionsEnabled", " exe  PHP"}}, {}, 0,
     "http://h/download.php?id=7"},
    {"TarGzIsGz", "http://h/archive.tar.gz", {}, {}, 0, "http://h/archive.tar.gz"},
    {"NoDotAtAll", "ftp://host/file", {}, {}, 1, ""},
    {"EndsInSlashZip", "http://h/x.zip/", {}, {}, 1, ""},
    {"TrailingQuotesGo", "http://h/a.zip\"\"", {}, {}, 0, "http://h/a.zip"},
    {"Empty", "", {}, {}, 1, ""},
    {"OnlyQuotes", "\"\"", {}, {}, 1, ""},
    {"IgnoredAnyCase", "http://dl.MIRRORseven.example/a.zip", {{"IgnoreSites", "MirrorSeven;;files-cdn"}}, {}, 1, ""},
    {"IgnoredSecond", "http://files-cdn.example/a.zip", {{"IgnoreSites", "MirrorSeven;;files-cdn"}}, {}, 1, ""},
    {"NotIgnored", "http://other.example/a.zip", {{"IgnoreSites", "MirrorSeven;;files-cdn"}}, {}, 0,
     "http://other.example/a.zip"},
    {"LeadingSeparator", "http://other.example/a.zip", {{"IgnoreSites", ";"}}, {}, 0, "http://other.example/a.zip"},
    {"WatchPage", "http://www.youtube.com/watch#!v=abc", {}, {}, 0, "http://www.youtube.com/watch?v=abc"},
    {"WatchPageHash", "http://www.youtube.com/watch#v=abc&x", {}, {}, 0, "http://www.youtube.com/watch?v=abc&x"},
    {"SecureWatchPage", "https://www.youtube.com/watch#!v=abc", {}, {}, 0, "https://www.youtube.com/watch?v=abc"},
    {"SecureWatchPageIgnored", "https://www.youtube.com/watch#v=abc", {{"IgnoreSites", "youtube"}}, {}, 1, ""},
    {"SecureWatchPageCaptureOff", "https://www.youtube.com/watch?v=abc", {}, {{"CaptureFirefox", 0}}, 1, ""},
    {"WatchPageIgnored", "http://www.youtube.com/watch#!v=abc", {{"IgnoreSites", "youtube"}}, {}, 1, ""},
    {"WatchPageCaptureOff", "http://www.youtube.com/watch#!v=abc", {}, {{"CaptureFirefox", 0}}, 1, ""},
    {"CaptureOff", "http://h/a.zip", {}, {{"CaptureFirefox", 0}}, 1, ""},
    {"ChromiumCaptureOff", "http://h/a.zip", {}, {{"CaptureIE", 0}}, 1, "", "/IE:"},
    {"ChromiumTakes", "https://h/a.zip", {}, {{"CaptureFirefox", 0}}, 0, "https://h/a.zip", "/IE:"},
    {"PromptWithoutDisplay", "http://h/a.zip", {}, {{"PromptFireFox", 1}}, 1, ""},
    {"LongestThatFits", kLong, {}, {}, 0, kLong},
    {"OneByteTooLong", "http://h/a" + kLong.substr(9), {}, {}, 1, ""},
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class UrlTest : public LauncherTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(UrlTest, ExitCodeAndRecord) {
  const UrlCase& c = GetParam();
  for (const auto& [k, v] : c.texts) SetText(k, v);
  for (const auto& [k, v] : c.numbers) SetNumber(k, v);
  FakeZelvoDM zdm;
  ASSERT_TRUE(zdm.Listening());
  // The address travels in one argument together with its key, so blanks or quotes in it are never
  // split by a shell.
  EXPECT_EQ(RunLauncher({c.browser, "/URL:" + c.url}), c.exitCode);
  const auto recs = zdm.Records();
  if (c.handedOver.empty()) {
    EXPECT_TRUE(recs.empty());
  } else {
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].rec.command, app::kCmdNewDownload);
    EXPECT_EQ(recs[0].rec.option, 0);
    EXPECT_EQ(recs[0].rec.firstText, c.handedOver);
    // The second text carries cookies when the browser host hands over; the launcher started this
    // way has none to give.
    EXPECT_EQ(recs[0].rec.secondText, "");
    EXPECT_EQ(zdm.BroughtForward(), 1) << "Bring_to_front defaults to 1";
  }
  EXPECT_FALSE(WasStarted());
}

INSTANTIATE_TEST_SUITE_P(Launcher, UrlTest, ::testing::ValuesIn(kUrls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherTest, BringToFrontZeroHandsOverWithoutRaising) {
  SetNumber("Bring_to_front", 0);
  FakeZelvoDM zdm;
  ASSERT_TRUE(zdm.Listening());
  EXPECT_EQ(RunLauncher({"/MOZ:", "/URL:http://h/a.zip"}), 0);
  EXPECT_EQ(zdm.Records().size(), 1u);
  EXPECT_EQ(zdm.BroughtForward(), 0);
}

// The record does arrive, so the exit code has to follow the receiver's reply and not the mere
// delivery. Falling back to starting a program would be wrong here, which the last check covers.
TEST_F(LauncherTest, RunningInstanceThatRefusesLeavesTheDownloadToTheBrowser) {
  FakeZelvoDM zdm(/*reply=*/0);
  ASSERT_TRUE(zdm.Listening());
  EXPECT_EQ(RunLauncher({"/MOZ:", "/URL:http://h/a.zip"}), 1);
  EXPECT_EQ(zdm.Records().size(), 1u);
  EXPECT_FALSE(WasStarted()) << "a running instance is never started twice";
}

// --- nothing running: starting ZelvoDM ----------------------------------------

TEST_F(LauncherTest, StartsZelvoDMWithOneWordPerOption) {
  EXPECT_EQ(RunLauncher({"/MOZ:", "/URL:http://h/a.zip"}), 0);
  EXPECT_EQ(Started(), "cwd " + installDir_ +
                           "\n"
                           "arg /newdownload:\n"
                           "arg /URL:http://h/a.zip\n"
                           "parsed 1\n"
                           "URL http://h/a.zip\n"
                           "cookie \n"
                           "command 4\n"
                           "cookiemode none\n");
}

// An address that carries options of its own stays one value, all the way into
// ZelvoDM's request, and the file it names is neither read nor deleted.
TEST_F(LauncherTest, AddressCarryingCookieOptionStaysOneValue) {
  // The file exists and is named in each address, so an address taken apart at /cookie: would show
  // up as its content in the report or as a missing file. Each address ends in .zip so that the
  // capture filter lets it through.
  const std::string secret = xdg_.Root() + "/secret";
  // The address as the browser gives it, and as ZelvoDM ends up with it (a
  // double quote cannot stand inside a quoted value: it is written %22).
  const std::pair<std::string, std::string> urls[] = {
      {"http://h/x /cookie:" + secret + " /y.zip", "http://h/x /cookie:" + secret + " /y.zip"},
      {"http://h/x\" /cookie:" + secret + " \"/y.zip", "http://h/x%22 /cookie:" + secret + " %22/y.zip"},
      {"\"http://h/x\"/cookie:" + secret + " /y.zip", "%22http://h/x%22/cookie:" + secret + " /y.zip"},
  };
  for (const auto& [given, kept] : urls) {
    // The old report is removed so that Started cannot show the previous round. The secret is
    // written afresh as well, and its stream is closed before the launcher runs.
    std::filesystem::remove(installDir_ + "started.txt");
    { std::ofstream(secret) << "private"; }
    ASSERT_EQ(RunLauncher({"/MOZ:", "/URL:" + given}), 0) << given;
    const std::string started = Started();
    // The kept address must appear twice, as the argument passed and as the value parsed from it,
    // followed by an empty cookie. For h/x" the quote arrives as %22 in both places.
    EXPECT_NE(started.find("\narg /newdownload:\narg /URL:" + kept + "\nparsed 1\nURL " + kept + "\ncookie \n"),
              std::string::npos)
        << started;
    EXPECT_EQ(ReadAll(secret), "private") << given;
  }
}

TEST_F(LauncherTest, MachineInstallDirServesTheSentinelAndMissingValue) {
  // The list holds a sentinel and a missing value. The casts give both entries one type, since a
  // string literal and nullptr alone would not let the loop deduce it.
  for (const char* user : {static_cast<const char*>("123"), static_cast<const char*>(nullptr)}) {
    std::filesystem::remove(installDir_ + "started.txt");
    if (user != nullptr) SetText("Install_Dir", user);
    else Key()->DeleteValue("Install_Dir");
    SetText("Install_Dir", installDir_, platform::RegRoot::LocalMachine);
    EXPECT_EQ(RunLauncher({"/MOZ:", "/URL:http://h/a.zip"}), 0);
    EXPECT_NE(Started().find("arg /URL:http://h/a.zip\n"), std::string::npos);
    // The machine's folder is used for the start but not copied into the user's value.
    EXPECT_EQ(Text("Install_Dir"), "123") << "a missing value is written as the sentinel";
  }
}

TEST_F(LauncherTest, FailuresBeforeAnythingIsHandedOver) {
  // Install_Dir missing for the user and the machine: 1, and the sentinel is written.
  Key()->DeleteValue("Install_Dir");
  EXPECT_EQ(RunLauncher({"/MOZ:", "/URL:http://h/a.zip"}), 1);
  EXPECT_EQ(Text("Install_Dir"), "123");
  // The previous run left the sentinel behind, so this one starts from "123" instead of a missing
  // value and still finds no folder. The switch then fails before its value is written.
  EXPECT_EQ(RunLauncher({"/IE:", "/turnoncatchie:"}), 1);
  EXPECT_EQ(Number("CaptureIE"), std::nullopt);

  // A folder without its trailing slash names no program.
  SetText("Install_Dir", installDir_.substr(0, installDir_.size() - 1));
  EXPECT_EQ(RunLauncher({"/MOZ:", "/URL:http://h/a.zip"}), 1);

  // Neither browser named.
  SetText("Install_Dir", installDir_);
  // The folder is valid again at this point, so the missing browser key is the only cause left.
  // The lower-case /moz: in the next run counts as missing too, as key names are case-sensitive.
  EXPECT_EQ(RunLauncher({"/URL:http://h/a.zip"}), 1);
  EXPECT_EQ(RunLauncher({"/moz:", "/URL:http://h/a.zip"}), 1);

  // A program that cannot be started: the browser keeps the download.
  ASSERT_EQ(chmod((installDir_ + "ZelvoDM").c_str(), 0644), 0);
  // Mode 0644 takes away every execute bit, so the start fails even when the tests run as root,
  // while the file itself is still there.
  EXPECT_EQ(RunLauncher({"/MOZ:", "/URL:http://h/a.zip"}), 1);
  EXPECT_FALSE(WasStarted());
}

TEST_F(LauncherTest, NoSettingsKeyExitsWithoutWriting) {
  // The key has to exist and be deleted here, or the final check would prove nothing about the
  // launcher creating it.
  ASSERT_EQ(platform::RegKey::DeleteKey(platform::RegRoot::CurrentUser, kSettingsKeyPath), 1);
  EXPECT_EQ(RunLauncher({"/MOZ:", "/URL:http://h/a.zip"}), 1);
  EXPECT_EQ(platform::RegKey::Open(platform::RegRoot::CurrentUser, kSettingsKeyPath, false), nullptr);
}

TEST_F(LauncherTest, FirstRunFillsTheValuesItReads) {
  SetText("IgnoreSites", "x");  // creates nothing else
  FakeZelvoDM zdm;
  ASSERT_TRUE(zdm.Listening());
  EXPECT_EQ(RunLauncher({"/MOZ:", "/URL:http://h/a.zip"}), 0);
  EXPECT_EQ(Number("Bring_to_front"), 1u);
  EXPECT_EQ(Number("CaptureFirefox"), 1u);
  // Compared with the launcher's own constant, so a change of the default list needs no change
  // here.
  EXPECT_EQ(Text("ExtensionsEnabled"), std::string(launcher::kDefaultExtensionsEnabled));
  // 1033 is the language identifier of US English; both language values get it when nothing was
  // stored.
  EXPECT_EQ(Number("InstallerLanguage"), 1033u);
  EXPECT_EQ(Number("CurLanguageID"), 1033u);
}

}  // namespace
}  // namespace zvtest
