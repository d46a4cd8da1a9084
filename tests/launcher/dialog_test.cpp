// The confirm dialog as a user meets it: ZVLauncher in a real X server, the
// keys typed through the X test extension (xdotool).
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/RunProgram.h"
#include "tests/launcher/LauncherFixture.h"
#include "tests/launcher/XServer.h"

namespace zvtest {
namespace {

bool Have(const char* program) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    if (access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

struct DialogCase {
  const char* name;
  uint32_t language;
  const char* caption;                // the window to find
  std::vector<std::string> keys;      // typed into it
  bool running;                       // a fake ZelvoDM runs
  int exitCode;
  std::optional<uint32_t> promptAfter;  // PromptFireFox afterwards
  int32_t switchRecord;               // the record a running ZelvoDM gets besides the download (0: none)
  bool handedOver;
};

const char kGerman[] = "Zelvo Download Manager - Download bestätigen";
const char kEnglish[] = "Zelvo Download Manager - Confirm Download";

const DialogCase kCases[] = {
    // The box, OK and the browser's radio button: the prompt goes off, the browser keeps the download.
    {"GermanBoxBrowserOk", 1031, kGerman, {"Down", "Tab", "space", "Return"}, false, 1, 0, 0, false},
    {"GermanBoxBrowserOkRunning", 1031, kGerman, {"Down", "Tab", "space", "Return"}, true, 1, 1,
     app::kCmdPromptFireFoxOff, false},
    // The box and Cancel change nothing.
    {"GermanBoxCancel", 1036, kGerman, {"Tab", "space", "Escape"}, false, 1, 1, 0, false},
    // OK on the first choice: ZelvoDM gets it.
    {"EnglishOk", 1033, kEnglish, {"Return"}, true, 0, 1, 0, true},
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class DialogTest : public LauncherTest, public ::testing::WithParamInterface<DialogCase> {};

// Runs ZVLauncher with args in a fresh X server, waits for the window named
// caption, types keys into it and returns the launcher's exit code (-2 when the
// window never came).
int AnswerByKeyboard(const std::vector<std::string>& args, const std::string& caption,
                     const std::vector<std::string>& keys) {
  XServer x;
  if (x.Display().empty()) return -2;
  setenv("DISPLAY", x.Display().c_str(), 1);
  std::vector<std::string> argv = {std::string(ZV_PROGRAM_DIR) + "/ZVLauncher"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t launcher = StartProgram(argv);
  if (launcher <= 0) return -2;
  // Only the dialog of the expected language appears.
  const ProgramResult found = RunProgram({"/usr/bin/timeout", "20", "/usr/bin/xdotool", "search", "--sync",
                                          "--onlyvisible", "--name", "^" + caption + "$"});
  const std::string window = found.out.substr(0, found.out.find('\n'));
  if (found.exitCode != 0 || RunProgram({"/usr/bin/xdotool", "windowfocus", "--sync", window}).exitCode != 0) {
    kill(launcher, SIGKILL);
    WaitProgram(launcher);
    unsetenv("DISPLAY");
    return -2;
  }
  std::vector<std::string> type = {"/usr/bin/xdotool", "key", "--delay", "100"};
  type.insert(type.end(), keys.begin(), keys.end());
  RunProgram(type);
  const int code = WaitProgram(launcher);
  unsetenv("DISPLAY");
  return code;
}

void RequireXTools() {
  if (!Have("Xvfb") || !Have("xdotool")) {
    if (std::getenv("CI") != nullptr) FAIL() << "Xvfb and xdotool are needed (scripts/packages.d/launcher.txt)";
    GTEST_SKIP() << "Xvfb or xdotool missing";
  }
  if (!std::filesystem::exists(std::string(ZV_PROGRAM_DIR) + "/ZVLauncherDialogs.so")) {
    FAIL() << "the dialog module was not built (Qt 6 Widgets missing?)";
  }
}

TEST_P(DialogTest, AnsweredByKeyboard) {
  const DialogCase& c = GetParam();
  RequireXTools();
  if (IsSkipped() || HasFatalFailure()) return;
  SetNumber("PromptFireFox", 1);
  SetNumber("CurLanguageID", c.language);
  std::unique_ptr<FakeZelvoDM> zdm;
  if (c.running) {
    zdm = std::make_unique<FakeZelvoDM>();
    ASSERT_TRUE(zdm->Listening());
  }
  EXPECT_EQ(AnswerByKeyboard({"/MOZ:", "/URL:http://files.example/dir/setup.zip?mirror=2"}, c.caption, c.keys),
            c.exitCode);

  EXPECT_EQ(Number("PromptFireFox"), c.promptAfter);
  if (c.running) {
    std::vector<int32_t> commands;
    for (const auto& r : zdm->Records()) commands.push_back(r.rec.command);
    std::vector<int32_t> expected;
    if (c.switchRecord != 0) expected.push_back(c.switchRecord);
    if (c.handedOver) expected.push_back(app::kCmdNewDownload);
    EXPECT_EQ(commands, expected);
  }
  EXPECT_FALSE(WasStarted());
}

INSTANTIATE_TEST_SUITE_P(Launcher, DialogTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A video page while capture is off: the information dialog, then the browser goes on.
TEST_F(LauncherTest, InformationDialogForVideoPageWithCaptureOff) {
  RequireXTools();
  if (IsSkipped() || HasFatalFailure()) return;
  SetNumber("CaptureFirefox", 0);
  FakeZelvoDM zdm;
  ASSERT_TRUE(zdm.Listening());
  EXPECT_EQ(AnswerByKeyboard({"/MOZ:", "/URL:http://www.youtube.com/watch#!v=abc"}, "Zelvo Download Manager",
                             {"Return"}),
            1);
  EXPECT_TRUE(zdm.Records().empty());
}

}  // namespace
}  // namespace zvtest
