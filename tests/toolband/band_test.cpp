// The tool band through the host program's windows and tabs, offscreen:
// registration, language, band info, the site, the commands with ZelvoDM
// running, not running and behind a protected browser, the detected-video
// list between the tabs of a window, and the search box.
#include <QComboBox>
#include <QLineEdit>
#include <cstring>

#include "tests/toolband/BandFixture.h"
#include "toolband/core/BandLaunch.h"
#include "toolband/core/BandRegistration.h"
#include "toolband/core/VideoList.h"

namespace zvtest {
namespace {

using platform::RegKey;
using platform::RegRoot;

// The empty value name stands for a key's default value. A missing key and a missing value both
// give "<missing>", which shows up plainly in a failed comparison. The bytes are taken whole, so a
// stored terminator would make the comparison fail.
std::string DefaultOf(RegRoot root, const std::string& path) {
  auto key = RegKey::Open(root, path, false);
  platform::RegValue v;
  if (!key || !key->QueryValue("", v)) return "<missing>";
  return std::string(v.data.begin(), v.data.end());
}

// Lays out each UTF-16 unit low byte first before encoding: "é" (U+00E9) gives E9 00, and "🎬", a
// surrogate pair, gives 3C D8 AC DF.
std::string WideBase64(const std::u16string& t) {
  std::string bytes;
  for (char16_t u : t) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return toolband::EncodeBase64(bytes);
}

// SetUp has already registered the library, so the first half only reads what that wrote. The
// second half unregisters it and checks that its own keys are gone while shared parents remain.
TEST_F(BandTest, RegistrationWritesTheKeysAndUnregistrationRemovesThem) {
  const std::string clsid = toolband::kClsid;
  const std::string lib = LibraryPath();
  {
    auto toolbar = RegKey::Open(RegRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar", false);
    ASSERT_TRUE(toolbar);
    platform::RegValue v;
    // The class number is the value's name and its data is empty; the entry counts by being there.
    ASSERT_EQ(toolbar->QueryValue(clsid, v), 1);
    EXPECT_EQ(v.type, platform::RegType::Binary);
    EXPECT_TRUE(v.data.empty());
  }
  const std::string cls = "CLSID\\" + clsid;
  EXPECT_EQ(DefaultOf(RegRoot::ClassesRoot, cls), "Zelvo Toolbar");
  EXPECT_EQ(DefaultOf(RegRoot::ClassesRoot, cls + "\\ProgID"), "ZVToolBand.ZVToolBandObj.1");
  EXPECT_EQ(DefaultOf(RegRoot::ClassesRoot, cls + "\\VersionIndependentProgID"), "ZVToolBand.ZVToolBandObj");
  EXPECT_TRUE(RegKey::Open(RegRoot::ClassesRoot, cls + "\\Programmable", false));
  EXPECT_EQ(DefaultOf(RegRoot::ClassesRoot, cls + "\\InprocServer32"), lib);
  {
    auto inproc = RegKey::Open(RegRoot::ClassesRoot, cls + "\\InprocServer32", false);
    platform::RegValue v;
    ASSERT_EQ(inproc->QueryValue("ThreadingModel", v), 1);
    EXPECT_EQ(std::string(v.data.begin(), v.data.end()), "Apartment");
  }
  EXPECT_EQ(DefaultOf(RegRoot::ClassesRoot, cls + "\\TypeLib"), toolband::kLibid);
  EXPECT_EQ(DefaultOf(RegRoot::ClassesRoot, "ZVToolBand.ZVToolBandObj.1\\CLSID"), clsid);
  EXPECT_EQ(DefaultOf(RegRoot::ClassesRoot, "ZVToolBand.ZVToolBandObj\\CLSID"), clsid);
  EXPECT_EQ(DefaultOf(RegRoot::ClassesRoot, "ZVToolBand.ZVToolBandObj\\CurVer"), "ZVToolBand.ZVToolBandObj.1");
  const std::string menuExt = "Software\\Microsoft\\Internet Explorer\\MenuExt\\&Zelvo Toolbar Search";
  EXPECT_EQ(DefaultOf(RegRoot::CurrentUser, menuExt), "res://" + lib + "/MENUSEARCH.HTM");
  {
    auto key = RegKey::Open(RegRoot::CurrentUser, menuExt, false);
    platform::RegValue v;
    ASSERT_EQ(key->QueryValue("Contexts", v), 1);
    // The data is a single byte, not a four-byte number.
    EXPECT_EQ(v.data, std::vector<uint8_t>{0x10});
  }
  EXPECT_EQ(DefaultOf(RegRoot::ClassesRoot, std::string("TypeLib\\") + toolband::kLibid + "\\1.0\\0\\linux"), lib);

  // The band loads and answers as long as it is registered.
  ASSERT_EQ(libs_[0].canUnloadNow(), ZVB_S_OK);
  // The library may be unloaded only while no object of it is alive: the answer turns from S_OK to
  // S_FALSE with this instance and back after Release.
  ZVBand* band = libs_[0].cls->CreateInstance();
  EXPECT_EQ(libs_[0].canUnloadNow(), ZVB_S_FALSE) << "an object is alive";
  char id[64];
  ASSERT_EQ(libs_[0].cls->GetClassID(band, id, sizeof id), ZVB_S_OK);
  EXPECT_EQ(std::string(id), clsid);
  libs_[0].cls->Release(band);
  EXPECT_EQ(libs_[0].canUnloadNow(), ZVB_S_OK);

  // The second argument true unregisters; SetUp passes false to register.
  ASSERT_EQ(bandhost::RegisterLibrary(lib, true), 1);
  auto toolbar = RegKey::Open(RegRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar", false);
  ASSERT_TRUE(toolbar) << "the shared key stays";
  // No values are left because this private registry held only the band's own entry.
  EXPECT_TRUE(toolbar->ValueNames().empty());
  for (const std::string& gone : {cls, std::string("ZVToolBand.ZVToolBandObj.1"), std::string("ZVToolBand.ZVToolBandObj"),
                                  std::string("TypeLib\\") + toolband::kLibid}) {
    EXPECT_FALSE(RegKey::Open(RegRoot::ClassesRoot, gone, false)) << gone;
  }
  EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, menuExt, false));
  EXPECT_TRUE(RegKey::Open(RegRoot::ClassesRoot, "CLSID", false)) << "the shared class key stays";
  // Loading goes by the registry, so it finds nothing now, even though libs_ still holds the
  // library from SetUp.
  EXPECT_TRUE(bandhost::LoadRegisteredBands().empty());
}

// One registry setting and the toolbar it must lead to.
struct LanguageCase {
  const char* name;
  const char* value;      // nullptr: nothing set
  uint32_t number;
  bool german;
  const char* searchCaption;
};

class BandLanguageTest : public BandTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(BandLanguageTest, ChosenWhenTheBandWindowIsMade) {
  const LanguageCase& c = GetParam();
  // The setting must be written before the tab is opened, since the band picks its language while
  // making its toolbar.
  if (c.value != nullptr) SetNumber(c.value, c.number);
  auto* tab = NewWindow()->NewTab("http://pages.example/");
  ASSERT_EQ(tab->Bands().at(0).setSiteResult, ZVB_S_OK);
  // The German toolbar has a separate set of numbers: its buttons lie 40000 higher (10770 becomes
  // 50770), the menu command used below 30000 higher (32792 becomes 62792).
  const uint32_t searchButton = c.german ? 50770 : 10770;
  QToolButton* b = Button(tab, searchButton);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text().toStdString(), c.searchCaption);
  EXPECT_EQ(Button(tab, c.german ? 10770 : 50770), nullptr) << "only one toolbar is made";
  EXPECT_EQ(Button(tab, c.german ? 50710 : 10710)->text().toStdString(),
            c.german ? "0 Video Erkannt" : "0 Video Detected");
  if (c.value == nullptr) {
    // With no language set, the band stores its default itself: 1033 is 0x0409, kept low byte
    // first as 09 04 00 00.
    auto key = RegKey::Open(RegRoot::CurrentUser, kSettingsKeyPath, false);
    platform::RegValue v;
    ASSERT_EQ(key->QueryValue("LanguageID", v), 1);
    EXPECT_EQ(v.data, (std::vector<uint8_t>{0x09, 0x04, 0, 0})) << "1033 is written";
  }
  // The German toolbar's commands carry its own identifiers.
  EXPECT_EQ(Command(tab, c.german ? 62792 : 32792), ZVB_S_OK);
  // The command switches the kind of search, and the same button takes on the new caption.
  EXPECT_EQ(b->text().toStdString(), c.german ? "Bilder suchen" : "Search Images");
}

// Two value names can choose the language, and German answers to a different number under each:
// 1036 in CurLanguageID, 1031 in LanguageID.
const LanguageCase kLanguages[] = {
    {"NothingSet", nullptr, 0, false, "Search Web"},
    {"CurLanguage1036", "CurLanguageID", 1036, true, "Im Web suchen"},
    {"CurLanguage1033", "CurLanguageID", 1033, false, "Search Web"},
    {"Language1031", "LanguageID", 1031, true, "Im Web suchen"},
};
INSTANTIATE_TEST_SUITE_P(Band, BandLanguageTest, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.name); });

// The first half questions a bare instance that has no site and therefore no toolbar; the second
// uses the band of a real tab, and ends by taking its site away.
TEST_F(BandTest, BandInfoAndSite) {
  const ZVBandClass* cls = libs_[0].cls;
  ZVBand* band = cls->CreateInstance();
  ZVBandInfo info{};
  // The background colour is requested as well, and the band must clear that bit in the returned
  // mask to say that it supplies none.
  info.mask = ZVB_DBIM_MINSIZE | ZVB_DBIM_MAXSIZE | ZVB_DBIM_INTEGRAL | ZVB_DBIM_ACTUAL | ZVB_DBIM_TITLE |
              ZVB_DBIM_MODEFLAGS | ZVB_DBIM_BKCOLOR;
  ASSERT_EQ(cls->GetBandInfo(band, 3, 1, &info), ZVB_S_OK);
  EXPECT_EQ(info.actualX, 0) << "no button yet";
  EXPECT_EQ(info.actualY, 28);
  EXPECT_EQ(info.minX, 0);
  EXPECT_EQ(info.minY, 28);
  EXPECT_EQ(info.maxX, 0);
  EXPECT_EQ(info.maxY, -1);
  EXPECT_EQ(info.integralX, 1);
  EXPECT_EQ(info.integralY, 1);
  EXPECT_EQ(info.mask & ZVB_DBIM_BKCOLOR, 0u);
  EXPECT_EQ(info.modeFlags, static_cast<uint32_t>(ZVB_DBIMF_VARIABLEHEIGHT | ZVB_DBIMF_USECHEVRON | ZVB_DBIMF_BREAK));
  EXPECT_EQ(info.title[0], '\0');
  // Starts as a non-null pointer so that the null checked below proves the call wrote to it.
  void* w = reinterpret_cast<void*>(1);
  EXPECT_EQ(cls->GetWindow(band, nullptr), ZVB_E_INVALIDARG);
  EXPECT_EQ(cls->GetWindow(band, &w), ZVB_S_OK);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(cls->GetSite(band, nullptr), ZVB_E_FAIL) << "no site yet";
  EXPECT_EQ(cls->ResizeBorderDW(band), ZVB_E_NOTIMPL);
  EXPECT_EQ(cls->IsDirty(band), ZVB_S_FALSE);
  uint64_t size = 0;
  EXPECT_EQ(cls->GetSizeMax(band, &size), ZVB_E_NOTIMPL);
  cls->Release(band);

  // A tab's band has its buttons: the width is theirs; a second site makes
  // no second toolbar; a site without a window or a browser fails.
  auto* tab = NewWindow()->NewTab("http://pages.example/");
  band = Band(tab);
  info.mask = ZVB_DBIM_ACTUAL;
  cls->GetBandInfo(band, 0, 0, &info);
  EXPECT_GT(info.actualX, 250);
  QWidget* first = Toolbar(tab);
  ASSERT_NE(first, nullptr);
  ZVBandSite site{};
  ASSERT_EQ(cls->GetSite(band, &site), ZVB_S_OK);
  // Setting the same site again must keep the existing toolbar: the same widget comes back and the
  // band area still holds exactly one.
  EXPECT_EQ(cls->SetSite(band, &site), ZVB_S_OK);
  EXPECT_EQ(Toolbar(tab), first);
  EXPECT_EQ(tab->BandArea()->findChildren<QWidget*>("ZV_BandToolBarCtrl").size(), 1);
  // Each faulty site is a copy of the working one with a single thing wrong: no Navigate, a
  // GetWindow that returns null, or no OnFocusChangeIS.
  ZVBandSite noBrowser = site;
  noBrowser.Navigate = nullptr;
  EXPECT_EQ(cls->SetSite(band, &noBrowser), ZVB_E_FAIL);
  ZVBandSite noWindow = site;
  noWindow.GetWindow = [](void*) -> void* { return nullptr; };
  EXPECT_EQ(cls->SetSite(band, &noWindow), ZVB_E_FAIL);
  ZVBandSite noInputSite = site;
  noInputSite.OnFocusChangeIS = nullptr;
  EXPECT_EQ(cls->SetSite(band, &noInputSite), ZVB_E_FAIL);
  // A refused site does not leave the former one in place; after the failure the band has none.
  EXPECT_EQ(cls->GetSite(band, &site), ZVB_E_FAIL);
  // A null site detaches the band and counts as success. The toolbar survives this, as the same
  // widget is then hidden by CloseDW and shown again by ShowDW.
  EXPECT_EQ(cls->SetSite(band, nullptr), ZVB_S_OK);
  EXPECT_EQ(cls->CloseDW(band, 0), ZVB_S_OK);
  EXPECT_TRUE(first->isHidden());
  EXPECT_EQ(cls->ShowDW(band, 1), ZVB_S_OK);
  EXPECT_FALSE(first->isHidden());
}

TEST_F(BandTest, FocusGoesToTheSearchBox) {
  auto* window = NewWindow();
  auto* tab = window->NewTab("http://pages.example/");
  window->show();
  window->activateWindow();
  // Qt gives keyboard focus only within the active window, so events are pumped until the window
  // is active or five seconds have passed.
  Eventually(
      [&] {
        QApplication::processEvents();
        return QApplication::activeWindow() == window;
      },
      std::chrono::milliseconds(5000));
  const ZVBandClass* cls = Cls(tab);
  EXPECT_EQ(cls->HasFocusIO(Band(tab)), ZVB_S_FALSE);
  EXPECT_EQ(cls->UIActivateIO(Band(tab), 1), ZVB_S_OK);
  QApplication::processEvents();
  // The band tells its site about the focus exactly once.
  EXPECT_EQ(tab->focusChanges, 1);
  EXPECT_EQ(cls->HasFocusIO(Band(tab)), ZVB_S_OK);
  // Enter in the box searches.
  auto* box = Toolbar(tab)->findChild<QComboBox*>("10769");
  box->setEditText("linux iso");
  // S_FALSE leaves the key to the browser; only Return is taken, and it starts the search.
  EXPECT_EQ(cls->TranslateAcceleratorIO(Band(tab), Qt::Key_A), ZVB_S_FALSE);
  EXPECT_EQ(cls->TranslateAcceleratorIO(Band(tab), Qt::Key_Return), ZVB_S_OK);
  ASSERT_EQ(tab->Navigations().size(), 1u);
  // In an address that holds "?q=", equal positions mean that its first one is followed directly
  // by "linux+iso&", with the space sent as a plus.
  EXPECT_EQ(tab->Navigations()[0].find("?q=linux+iso&"), tab->Navigations()[0].find("?q="));
}

// --- commands ------------------------------------------------------------------

enum class Zelvo { kReachable, kNotRunning, kProtected };

// One command and its two possible outcomes: the record a reachable ZelvoDM receives, or the
// program started with its argument words when there is none to talk to.
struct CommandCase {
  const char* name;
  uint32_t id;
  int32_t command;          // record sent when reachable; -1: none
  int32_t option;
  const char* first;        // "$page" is the tab's address
  const char* second;
  const char* program;      // started when not reachable
  std::vector<std::string> args;
  bool bringsForward;
};

// The space, ampersand and quotes must reach the started program unchanged within one argument
// word.
const char kPage[] = "http://pages.example/watch?v=1 x&y=\"2\"";

// Replaces the first "$page", five characters long, so "/URL:$page" becomes "/URL:" followed by
// the tab's address. Text without it passes unchanged.
std::string Expand(const std::string& s) {
  const size_t at = s.find("$page");
  return at == std::string::npos ? s : s.substr(0, at) + kPage + s.substr(at + 5);
}

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class BandCommandTest : public BandTest,
                        public ::testing::WithParamInterface<std::tuple<CommandCase, Zelvo>> {};

// Runs one command in one of three situations. A reachable ZelvoDM gets a record and no program
// starts. If it is not running, the program starts instead. Behind a protected browser ZelvoDM
// does listen, but the band must still start the program and send nothing.
TEST_P(BandCommandTest, HandsOverOrStarts) {
  const auto& [c, zelvo] = GetParam();
  std::unique_ptr<FakeZelvoDM> zdm;
  // The listener has to be up before the command runs, for the band looks for it at that moment.
  if (zelvo != Zelvo::kNotRunning) {
    zdm = std::make_unique<FakeZelvoDM>();
    ASSERT_TRUE(zdm->Listening());
  }
  auto* tab = NewWindow(zelvo == Zelvo::kProtected)->NewTab(kPage);
  // Entry 0 of the list has a plain title, entry 1 one that holds options,
  // entry 2 a UTF-16 one.
  tab->VideoDetected("Clip", "http://media.example/clip.flv", false);
  tab->VideoDetected("Cat /cookie:/etc/passwd \"x\"", "http://media.example/cat.mp4", false);
  tab->VideoDetected("Ünïcødé 🎬 video", "http://media.example/u.mp4", true);
  // Video commands are numbered 20000 plus the entry, so 20001 means the second title above.
  ASSERT_EQ(Command(tab, c.id), ZVB_S_OK);

  const bool reachable = zelvo == Zelvo::kReachable;
  if (reachable) {
    if (c.command >= 0) {
      ASSERT_EQ(zdm->Records().size(), 1u);
      const app::HandOffRecord r = zdm->Records()[0].rec;
      EXPECT_EQ(r.command, c.command);
      EXPECT_EQ(r.option, c.option);
      // A UTF-16 title travels in a field of its own; that row's first is not compared.
      if (r.option == app::kTitleWide) {
        EXPECT_EQ(r.wideTitle, u"Ünïcødé 🎬 video");
      } else {
        EXPECT_EQ(r.firstText, Expand(c.first));
      }
      EXPECT_EQ(r.secondText, c.second);
    } else {
      EXPECT_TRUE(zdm->Records().empty());
    }
    EXPECT_FALSE(WasStarted(c.program));
  } else {
    std::vector<std::string> want;
    for (const std::string& a : c.args) want.push_back(Expand(a));
    // Started must come before the next check, because it is what fills cwd_.
    EXPECT_EQ(Started(c.program), want);
    // The recorded directory has no trailing slash while installDir_ ends in one, hence the added
    // "/".
    EXPECT_EQ(cwd_[c.program] + "/", installDir_) << "started in the installation folder";
    if (zdm) {
      EXPECT_TRUE(zdm->Records().empty()) << "a protected browser sends no record";
    }
  }
  if (zdm) {
    // The window is brought forward behind a protected browser too, though no record is sent.
    EXPECT_EQ(zdm->BroughtForward(), c.bringsForward ? 1 : 0);
  }
}

// Must stand before kCommands, which encodes it: objects in one source file are initialised from
// top to bottom.
const std::u16string kWide = u"Ünïcødé 🎬 video";

// For the link commands, option and the number in /linktype: are the same. The title that holds
// "/cookie:" goes in a record as plain text, but on a command line it is Base64-encoded like a
// UTF-16 title, so that no part of it can be read as another option.
const CommandCase kCommands[] = {
    {"New", 10778, 4, 0, "", "", "ZelvoDM", {"/newdownload:", "/URL:"}, true},
    {"DownloadPage", 10779, 4, 0, "$page", "", "ZelvoDM", {"/newdownload:", "/URL:$page"}, true},
    {"OpenZelvo", 32780, -1, 0, "", "", "ZelvoDM", {}, true},
    {"DropWindow", 32782, 2, 0, "", "", "ZVLauncher", {"/IE:", "/checkdropwindow:"}, false},
    {"Options", 32783, 1, 0, "", "", "ZelvoDM", {"/showoptions:"}, true},
    {"AllLinks", 32785, 0, 0, "$page", "", "ZelvoDM", {"/URL:$page", "/linktype:0"}, true},
    {"Pictures", 32786, 0, 1, "$page", "", "ZelvoDM", {"/URL:$page", "/linktype:1"}, true},
    {"Videos", 32790, 0, 3, "$page", "", "ZelvoDM", {"/URL:$page", "/linktype:3"}, true},
    {"VideoPlainTitle", 20000, 13, 100, "Clip", "http://media.example/clip.flv", "ZelvoDM",
     {"/videodownload:", "/URL:http://media.example/clip.flv", "/TITLE:Clip"}, true},
    {"VideoTitleWithOptions", 20001, 13, 100, "Cat /cookie:/etc/passwd \"x\"", "http://media.example/cat.mp4",
     "ZelvoDM",
     {"/videodownload:", "/URL:http://media.example/cat.mp4",
      "/TITLE-WCHAR:" + WideBase64(u"Cat /cookie:/etc/passwd \"x\"")},
     true},
    {"VideoWideTitle", 20002, 13, 101, "", "http://media.example/u.mp4", "ZelvoDM",
     {"/videodownload:", "/URL:http://media.example/u.mp4", "/TITLE-WCHAR:" + WideBase64(kWide)}, true},
};

std::string CommandCaseName(const ::testing::TestParamInfo<std::tuple<CommandCase, Zelvo>>& info) {
  // Indexed by the enum's value, so the order must match that of Zelvo.
  static const char* kZelvo[] = {"Reachable", "NotRunning", "Protected"};
  return std::string(std::get<0>(info.param).name) + "_" + kZelvo[static_cast<int>(std::get<1>(info.param))];
}

// Every command meets every situation: 11 rows times 3 gives 33 tests.
INSTANTIATE_TEST_SUITE_P(Band, BandCommandTest,
                         ::testing::Combine(::testing::ValuesIn(kCommands),
                                            ::testing::Values(Zelvo::kReachable, Zelvo::kNotRunning,
                                                              Zelvo::kProtected)),
                         CommandCaseName);

TEST_F(BandTest, ClickMonitoringFlipsThroughTheLauncher) {
  auto* tab = NewWindow()->NewTab(kPage);
  ASSERT_EQ(Command(tab, 32781), ZVB_S_OK);
  EXPECT_EQ(Started("ZVLauncher"), (std::vector<std::string>{"/IE:", "/turnoncatchie:"}));
  SetNumber("CaptureIE", 1);
  SetNumber("DropWindow", 1);
  ASSERT_EQ(Command(tab, 32781), ZVB_S_OK);
  EXPECT_EQ(Started("ZVLauncher"), (std::vector<std::string>{"/IE:", "/turnoffcatchie:"}));
  // The menu shows both switches checked.
  QMenu* menu = Button(tab, 10768)->menu();
  QMetaObject::invokeMethod(menu, "aboutToShow");
  // Adds up the numbers of the checked items, so one comparison shows that both switches are
  // checked and that no other numbered item is.
  int checked = 0;
  for (QAction* a : menu->actions()) checked += a->isChecked() ? static_cast<int>(a->data().toUInt()) : 0;
  EXPECT_EQ(checked, 32781 + 32782);
}

TEST_F(BandTest, NothingStartsWithoutAnInstallationFolder) {
  ASSERT_EQ(Key()->DeleteValue("Install_Dir"), 1);
  auto* tab = NewWindow()->NewTab(kPage);
  // The command still reports S_OK although there is nothing to start.
  ASSERT_EQ(Command(tab, 10778), ZVB_S_OK);
  ASSERT_EQ(Command(tab, 32781), ZVB_S_OK);
  QApplication::processEvents();
  // There is no event to wait for when something must not happen; the pause gives a wrongly
  // started program time to leave its record file.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(WasStarted("ZelvoDM"));
  EXPECT_FALSE(WasStarted("ZVLauncher"));
}

// --- the detected-video list --------------------------------------------------

TEST_F(BandTest, CaptionsFollowTheList) {
  // The caption uses the singular for 0 and 1, and the button is enabled only while the list has
  // entries.
  auto* tab = NewWindow()->NewTab(kPage);
  QToolButton* b = Button(tab, 10710);
  EXPECT_FALSE(b->isEnabled());
  tab->VideoDetected("One", "http://media.example/1.mp4", false);
  EXPECT_EQ(b->text().toStdString(), "1 Video Detected");
  EXPECT_TRUE(b->isEnabled());
  tab->VideoDetected("Two", "http://media.example/2.mp4", false);
  tab->VideoDetected("Three", "http://media.example/3.mp4", false);
  EXPECT_EQ(b->text().toStdString(), "3 Videos Detected");
  // Newest first, then a separator and "Clear Video List".
  const auto menu = MenuOf(tab, 10710);
  // Numbers follow the order of detection, not the menu's order: "One" was first and keeps 20000
  // although it is shown last.
  const std::vector<std::pair<uint32_t, std::string>> want = {
      {20002, "Three"}, {20001, "Two"}, {20000, "One"}, {0, ""}, {30000, "Clear Video List"}};
  EXPECT_EQ(menu, want);
}

TEST_F(BandTest, ClearEmptiesEveryBandOfTheWindowOnly) {
  auto* window = NewWindow();
  auto* a = window->NewTab(kPage);
  auto* b = window->NewTab(kPage);
  auto* other = NewWindow()->NewTab(kPage);
  a->VideoDetected("A", "http://media.example/a.mp4", false);
  b->VideoDetected("B", "http://media.example/b.mp4", false);
  b->VideoDetected("B2", "http://media.example/b2.mp4", false);
  other->VideoDetected("O", "http://media.example/o.mp4", false);
  // Run from one tab, the command also empties the other tab of the same window, while the second
  // window keeps its entry.
  ASSERT_EQ(Command(b, 30000), ZVB_S_OK);
  for (auto* tab : {a, b}) {
    EXPECT_EQ(Button(tab, 10710)->text().toStdString(), "0 Video Detected");
    EXPECT_FALSE(Button(tab, 10710)->isEnabled());
  }
  EXPECT_EQ(Button(other, 10710)->text().toStdString(), "1 Video Detected");
}

TEST_F(BandTest, NewTabInheritsTheListNewWindowStartsEmpty) {
  auto* window = NewWindow();
  auto* first = window->NewTab(kPage);
  first->VideoDetected("First", "http://media.example/1.mp4", false);
  first->VideoDetected("Zweites Video", "http://media.example/2.mp4", true);
  // Opened after both detections, so its entries can only come from what the first tab left
  // behind.
  auto* second = window->NewTab(kPage);
  EXPECT_EQ(Button(second, 10710)->text().toStdString(), "2 Videos Detected");
  EXPECT_EQ(MenuOf(second, 10710), MenuOf(first, 10710));
  // The snapshot: one record per entry, entry 0 first.
  std::vector<uint8_t> snap;
  ASSERT_EQ(toolband::ReadSnapshotValue(snap), 1);
  // Records have a fixed size of 20488 bytes, so two entries take 40976.
  ASSERT_EQ(snap.size(), 2u * 20488);
  // A record opens with its command number, low byte first: E8 03 is 1000.
  EXPECT_EQ(snap[0] | snap[1] << 8, 1000);
  // The address starts at byte 10248 of the record and ends with a zero byte, where the string
  // constructor stops.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&snap[10248])), "http://media.example/1.mp4");
  // Byte 4 of the second record tells the kind of title; 101 goes with the one announced as
  // UTF-16.
  EXPECT_EQ(snap[20488 + 4], 101);

  // A new window must start empty even though the snapshot still holds two entries.
  auto* elsewhere = NewWindow()->NewTab(kPage);
  EXPECT_EQ(Button(elsewhere, 10710)->text().toStdString(), "0 Video Detected");
  EXPECT_FALSE(Button(elsewhere, 10710)->isEnabled());
}

TEST_F(BandTest, SnapshotSkipsRecordsOfOtherCommands) {
  toolband::DetectedVideo v;
  v.narrowTitle = "kept";
  v.URL = "http://media.example/k.mp4";
  const auto good = toolband::EncodeVideoRecord(v);
  auto bad = good;
  // Changing the low byte from E8 to E9 turns command 1000 into 1001 and leaves the rest of the
  // record valid.
  bad[0] = 0xE9;  // 1001
  // A cut record at the end counts for nothing.
  std::vector<uint8_t> bytes(2 * good.size() + 1, 7);
  std::memcpy(bytes.data(), bad.data(), bad.size());
  std::memcpy(bytes.data() + bad.size(), good.data(), good.size());
  toolband::VideoList list;
  list.LoadSnapshot(bytes);
  // The foreign record comes first, so finding "kept" shows that loading steps over it and does
  // not stop there.
  ASSERT_EQ(list.Size(), 1u);
  EXPECT_EQ(list.Entries()[0].narrowTitle, "kept");
}

// Characters are counted, not bytes or UTF-16 units: 63 times "ä" is 126 bytes in UTF-8, and w64
// is 127 units but 64 characters. The dots appear from 64 characters on, so a title of exactly 64
// is shown in full and still gets them.
TEST_F(BandTest, TitlesAreCutAfter64Characters) {
  auto* tab = NewWindow()->NewTab(kPage);
  std::string t63, t64;
  for (int i = 0; i < 63; ++i) t63 += "ä";
  t64 = t63 + "€";
  std::string w64;
  for (int i = 0; i < 63; ++i) w64 += "🎬";  // two UTF-16 units each
  w64 += "x";
  tab->VideoDetected(t63, "http://media.example/63.mp4", false);
  tab->VideoDetected(t64, "http://media.example/64.mp4", false);
  tab->VideoDetected(w64, "http://media.example/w64.mp4", true);
  tab->VideoDetected(t64 + "more", "http://media.example/68.mp4", true);
  const auto menu = MenuOf(tab, 10710);
  ASSERT_GE(menu.size(), 4u);
  // The menu runs newest first, so the title added first is at index 3.
  EXPECT_EQ(menu[3].second, t63) << "63 characters are shown whole";
  EXPECT_EQ(menu[2].second, t64 + "...");
  EXPECT_EQ(menu[1].second, w64 + "...");
  EXPECT_EQ(menu[0].second, t64 + "...");
}

// Of v0 to v104 the list keeps the last 100. The five oldest drop out and the rest move down, so
// v5 becomes 20000 and v104 becomes 20099.
TEST_F(BandTest, TheListIsCappedAndItsIdsStayInTheirRange) {
  auto* tab = NewWindow()->NewTab(kPage);
  for (int i = 0; i < 105; ++i) {
    tab->VideoDetected("v" + std::to_string(i), "http://media.example/" + std::to_string(i), false);
  }
  EXPECT_EQ(Button(tab, 10710)->text().toStdString(), "100 Videos Detected");
  const auto menu = MenuOf(tab, 10710);
  // 100 titles, the separator and the clear command.
  ASSERT_EQ(menu.size(), 102u);
  EXPECT_EQ(menu.front(), (std::pair<uint32_t, std::string>{20099, "v104"}));
  EXPECT_EQ(menu[99], (std::pair<uint32_t, std::string>{20000, "v5"})) << "the oldest went";
  EXPECT_EQ(Command(tab, 20100), ZVB_S_FALSE) << "beyond the list";
}

// --- the search box ------------------------------------------------------------

TEST_F(BandTest, SearchKindsAndHistory) {
  auto* tab = NewWindow()->NewTab(kPage);
  auto* box = Toolbar(tab)->findChild<QComboBox*>("10769");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->lineEdit()->placeholderText().toStdString(), "Search the web");
  // Switches to image search, which is why the addresses checked below lead to the pictures page.
  ASSERT_EQ(Command(tab, 32792), ZVB_S_OK);
  EXPECT_EQ(box->lineEdit()->placeholderText().toStdString(), "Search for images");
  // Covers trimming, escaping and repetition: the outer spaces are dropped, "%" and "&" are sent
  // as %25 and %26, and the second "zebra" moves the existing entry to the front without adding
  // another.
  for (const char* text : {"  50% off & more ", "zebra", "apple", "zebra"}) {
    box->setEditText(text);
    ASSERT_EQ(Command(tab, 10770), ZVB_S_OK);
  }
  ASSERT_EQ(tab->Navigations().size(), 4u);
  EXPECT_EQ(tab->Navigations()[0],
            "http://search.zelvo-software.example/pictures?q=50%25+off+%26+more&o=1085&l=dis&tool=img");
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  EXPECT_EQ(items, (QStringList{"zebra", "apple", "50% off & more"}));
  // A band made later reads the same order back, though the registry lists
  // the texts sorted.
  auto* later = NewWindow()->NewTab(kPage);
  auto* box2 = Toolbar(later)->findChild<QComboBox*>("10769");
  QStringList items2;
  for (int i = 0; i < box2->count(); ++i) items2 << box2->itemText(i);
  // The order must therefore be stored with the texts, not taken from how the registry lists them.
  EXPECT_EQ(items2, items);
  // At most 50; the oldest goes.
  for (int i = 0; i < 50; ++i) {
    // With the three earlier texts this makes 53, so exactly those three fall out and t0 ends up
    // last.
    box->setEditText(QString("t%1").arg(i));
    Command(tab, 10770);
  }
  EXPECT_EQ(box->count(), 50);
  EXPECT_EQ(box->itemText(0), "t49");
  EXPECT_EQ(box->itemText(49), "t0");
  // Clearing empties the box and also deletes the stored history, so a later band cannot bring it
  // back.
  ASSERT_EQ(Command(tab, 32799), ZVB_S_OK);
  EXPECT_EQ(box->count(), 0);
  EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, "Software\\Zelvo Software\\ZelvoDM\\ZVToolBand\\IE\\History", false));
}

TEST_F(BandTest, NavigationCommands) {
  auto* tab = NewWindow()->NewTab(kPage);
  // The addresses are checked below in the order of these numbers.
  for (uint32_t id : {10768u, 32784u, 10771u, 32800u, 32814u}) ASSERT_EQ(Command(tab, id), ZVB_S_OK);
  ASSERT_EQ(tab->Navigations().size(), 5u);
  EXPECT_EQ(tab->Navigations()[0], "http://www.zelvo-software.example/");
  EXPECT_EQ(tab->Navigations()[1], "http://www.zelvo-software.example/help/");
  // Nothing was typed in the search box, and the news address has no q= part.
  EXPECT_EQ(tab->Navigations()[2], "http://search.zelvo-software.example/news?o=1085&l=dis");
  EXPECT_EQ(tab->Navigations()[3], "https://www.youtube.com/");
  // An unknown number is answered with S_FALSE, which leaves it apart from a command that ran.
  EXPECT_EQ(Command(tab, 12345), ZVB_S_FALSE);
}

}  // namespace
}  // namespace zvtest
