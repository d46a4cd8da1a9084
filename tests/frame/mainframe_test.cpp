// The main frame offscreen: menus and captions from the language module,
// themes, language switching, the hand-off queue, the close/exit rules, drops,
// unwinding a dialog on exit, the saved layout and the tray's click rule.
// Runs over a temporary home, so the real settings are never touched.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/HandOffRecord.h"
#include "app/LanguageManager.h"
#include "app/settings/SettingsKey.h"
#include "foundation/RegistryValues.h"
#include "platform/DesktopHooks.h"
#include "platform/HandOffChannel.h"
#include "platform/MessagePost.h"
#include "translations/StringIds.h"
#include "ui/frame/MainFrame.h"
#include "ui/panes/DropWindow.h"
#include "ui/panes/SearchBox.h"

using zvui::CMainFrame;

namespace {

// Opens the key afresh on each call, so it sees what a frame has stored up to that moment. If the
// key can't be opened the result is def, so callers pass a def that differs from the number they
// expect: ReadSetting("DropWindow", 1) is compared with 0, and the other way round.
uint32_t ReadSetting(const char* name, uint32_t def) {
  auto key = OpenSettingsKey(true);
  uint32_t v = def;
  if (key) ReadNumber(*key, name, v, def);
  return v;
}

// Does nothing when the key can't be opened; the failure then shows up only in the caller's later
// checks. To affect how a frame starts, call it before MakeFrame.
void WriteSetting(const char* name, uint32_t value) {
  auto key = OpenSettingsKey(true);
  if (key) WriteNumber(*key, name, value);
}

// An index past the last menu gives an empty string, so a missing menu fails the comparison
// instead of reading out of range. The index must not be negative.
QString MenuTitle(QMainWindow& w, int index) {
  const auto actions = w.menuBar()->actions();
  return index < actions.size() ? actions[index]->text() : QString();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, on one object. The home folder,
// the stored settings and the language manager are therefore shared: what one test stores is what
// the next frame reads, unless init() or the test itself puts it back.
class MainFrameTest : public QObject {
  Q_OBJECT

 private:
  // Declared first and so destroyed last: the folder is removed only after the language manager is
  // gone.
  QTemporaryDir home_;
  std::unique_ptr<CLanguageManger> languages_;
  // Never reset between tests. The power-off test expects 0 and then 1, so no earlier test may
  // reach the hook.
  int powerOffs_ = 0;
  int opened_ = 0;
  // Holds only the latest target, so a test must look at it before running the next command that
  // opens something.
  std::string lastOpened_;
  // The tray hook reads this each time it is called, so a test that needs a tray sets it before
  // MakeFrame.
  bool trayAvailable_ = false;

  // The frame borrows the language manager by raw pointer, so languages_ must outlive it. The
  // frames all use the same socket path inside the temporary home; tests that need several frames
  // let one go out of scope before building the next.
  std::unique_ptr<CMainFrame> MakeFrame() {
    CMainFrame::Options o;
    o.languages = languages_.get();
    o.quitOnExit = false;
    o.handOffSocket = (home_.path() + QStringLiteral("/run/Zelvo Download Manager.sock")).toStdString();
    return std::make_unique<CMainFrame>(o);
  }

  // Looks the text up in the language current at the time of the call, so after a switch it gives
  // the new expected caption. An unknown id gives an empty string.
  std::string Text(uint32_t id) { return languages_->LoadString(id).value_or(""); }

 private slots:
  // Runs once, before the first test. The order matters: folders, then environment, then hooks,
  // and only then the language manager, which reads a saved setting.
  void initTestCase() {
    QVERIFY(home_.isValid());
    QDir(home_.path()).mkpath(QStringLiteral("config"));
    QDir(home_.path()).mkpath(QStringLiteral("run"));
    // The XDG rules want the run-time folder open to its owner only, and mkpath alone would leave
    // the mode to the umask.
    QFile::setPermissions(home_.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // These must be set before anything looks up settings, or the lookup would go to the user's
    // real home. setenv copies its value, so the temporary byte arrays may die at the end of each
    // statement.
    setenv("HOME", home_.path().toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toUtf8().constData(), 1);
    setenv("XDG_RUNTIME_DIR", (home_.path() + QStringLiteral("/run")).toUtf8().constData(), 1);
    // The replacements hold for the whole process and only count or record, so no test can switch
    // off the machine or open a browser. Several capture this, so they may be called only while
    // the test object lives.
    platform::DesktopHooks hooks;
    hooks.powerOff = [this] { ++powerOffs_; return 1; };
    hooks.open = [this](const std::string& target) {
      ++opened_;
      lastOpened_ = target;
      return 1;
    };
    hooks.explore = [this](const std::string&) { ++opened_; return 1; };
    hooks.playSound = [](const std::string&) { return 1; };
    hooks.trayAvailable = [this] { return trayAvailable_; };
    platform::SetDesktopHooks(hooks);
    languages_ = std::make_unique<CLanguageManger>(std::string(ZV_TRANSLATIONS_DIR));
    QVERIFY(languages_->LoadSavedLanguage() == 1);
    // The new home holds no saved language, so this is the default. Later tests compare against
    // it, and the language test has to return to it.
    QCOMPARE(languages_->CurrentLanguage(), uint16_t(1033));
  }

  // Runs before each test and resets just these two. The theme, language, layout and drop window
  // settings carry over.
  void init() {
    trayAvailable_ = false;
    WriteSetting("XButtonBehaviour", 1);
  }

  // Menus, toolbar buttons and status panes carry the module's texts; commands
  // whose dialogs do not exist yet are visible and disabled.
  void commandBarsComeFromTheLanguageModule() {
    auto frame = MakeFrame();
    QCOMPARE(frame->windowTitle(), QStringLiteral("Zelvo Download Manager"));
    QCOMPARE(MenuTitle(*frame, 0).toStdString(), Text(IDS_MENU_FILE));
    QAction* exit = frame->Action(ID_APP_EXIT);
    QVERIFY(exit != nullptr);
    std::string exitText = Text(ID_APP_EXIT);
    // The caption is the part after the first newline: "Leave the program\nExit" would give
    // "Exit". Without a newline, find returns npos, npos + 1 wraps to 0, and the whole text is
    // compared.
    QCOMPARE(exit->text().toStdString(), exitText.substr(exitText.find('\n') + 1));
    QVERIFY(exit->isEnabled());
    for (uint32_t later : {ID_BATCH_DOWNLOAD, ID_LEECH_DOWNLOAD, ID_OPTIONS, ID_CHECK_UPDATE}) {
      QVERIFY2(frame->Action(later) != nullptr, "command is shown");
      QVERIFY2(!frame->Action(later)->isEnabled(), "command without its dialog is disabled");
    }
    // Per-download commands wait for the list view's flags.
    QVERIFY(!frame->Action(ID_START)->isEnabled());
    // One call has to enable both the menu command and its separate toolbar twin, ID_TB_START,
    // which is checked next.
    frame->SetCommandEnabled(ID_START, true);
    QVERIFY(frame->Action(ID_START)->isEnabled());
    QVERIFY(frame->Action(ID_TB_START)->isEnabled());
    for (uint32_t id : {CMainFrame::kPaneProperties, CMainFrame::kPaneCategories, CMainFrame::kPanePreview,
                        CMainFrame::kPaneGraph}) {
      QVERIFY(frame->Pane(id) != nullptr);
    }
    QCOMPARE(frame->Pane(CMainFrame::kPaneCategories)->windowTitle().toStdString(), Text(IDS_PANE_DOWNLOADS));
    QVERIFY(frame->ToolBar(128) != nullptr && frame->ToolBar(8999) != nullptr);
    // The language toolbar lists one item per module found, the current one checked.
    QVERIFY(frame->LanguageMenu() != nullptr);
    QCOMPARE(frame->LanguageMenu()->actions().size(), int(languages_->MenuCommands().size()));
    for (QAction* a : frame->LanguageMenu()->actions()) {
      // The object name is the item's command number as text. Comparing both ways also proves that
      // no other language is checked.
      QCOMPARE(a->isChecked(), a->objectName() == QStringLiteral("35207"));
    }
  }

  void themesAreAppliedCheckedAndStored() {
    // Pairs a stored number with the theme the frame must then use. 32790 and 32780 are kept; 0, 5
    // and 32792 are not accepted and fall back to 32783.
    struct Case {
      uint32_t stored;
      uint32_t used;
    } cases[] = {{0, 32783}, {5, 32783}, {32790, 32790}, {32780, 32780}, {32792, 32783}};
    for (const auto& c : cases) {
      // The value must be stored before the frame is built, since nothing tells a running frame
      // that it changed.
      WriteSetting("ThemeID", c.stored);
      auto frame = MakeFrame();
      QCOMPARE(frame->CurrentTheme(), c.used);
      QVERIFY(frame->Action(c.used)->isChecked());
    }
    auto frame = MakeFrame();
    frame->RunCommand(32787);
    QCOMPARE(frame->CurrentTheme(), 32787u);
    QVERIFY(frame->Action(32787)->isChecked());
    QVERIFY(!frame->Action(32783)->isChecked());
    // Read while the frame is still open: the choice is stored when the command runs, not at exit.
    QCOMPARE(ReadSetting("ThemeID", 0), 32787u);
    frame->RunCommand(32789);
    // The high-contrast theme is dark: its window colour is darker than its text.
    QVERIFY(qApp->palette().color(QPalette::Window).lightness() < qApp->palette().color(QPalette::WindowText).lightness());
    // The stored theme outlives this test, so it is put back for the frames that follow.
    WriteSetting("ThemeID", 32783);
  }

  void languageSwitchRecaptionsTheWindow() {
    auto frame = MakeFrame();
    const QString englishFile = MenuTitle(*frame, 0);
    frame->RunCommand(35211);  // German
    QCOMPARE(languages_->CurrentLanguage(), uint16_t(1031));
    QCOMPARE(MenuTitle(*frame, 0).toStdString(), Text(IDS_MENU_FILE));
    // Without this check the comparison above would also pass if neither the menu nor the manager
    // had changed language.
    QVERIFY(MenuTitle(*frame, 0) != englishFile);
    QCOMPARE(frame->Pane(CMainFrame::kPaneCategories)->windowTitle().toStdString(), Text(IDS_PANE_DOWNLOADS));
    QCOMPARE(ReadSetting("CurLanguageID", 0), 1031u);
    QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);
    // The manager is shared by all tests, so English must be current again before this one ends.
    frame->RunCommand(35207);
    QCOMPARE(languages_->CurrentLanguage(), uint16_t(1033));
    QCOMPARE(MenuTitle(*frame, 0), englishFile);
  }

  // Records handed over on the socket are processed one per message, in order.
  void handedOverRequestsArriveInOrder() {
    auto frame = MakeFrame();
    QVERIFY(!frame->HandOffSocketPath().empty());
    std::vector<std::string> seen;
    // Takes the place of the real handling: the record is only noted, so no download is begun.
    frame->SetRequestHandler([&](const app::HandOffRecord& r) { seen.push_back(r.firstText); });
    QSignalSpy processed(frame.get(), &CMainFrame::requestProcessed);
    for (const char* url : {"http://127.0.0.1:1/a.bin", "http://127.0.0.1:1/b.bin"}) {
      app::HandOffRecord rec;
      rec.command = app::kCmdAddOrHarvest;
      rec.option = 6;
      rec.firstText = url;
      auto bytes = app::EncodeHandOffRecord(rec);
      platform::HandOffClient client;
      QVERIFY(client.Connect(frame->HandOffSocketPath(), 5000) == 1);
      uint32_t reply = 0;
      QVERIFY(client.SendCopyData(bytes.data(), bytes.size(), &reply) == 1);
      // The reply says only that the record was taken. Handling is reported separately by
      // requestProcessed, which the test waits for below.
      QCOMPARE(reply, 1u);
    }
    QTRY_COMPARE(processed.count(), 2);
    QCOMPARE(seen.size(), size_t(2));
    QCOMPARE(seen[0], std::string("http://127.0.0.1:1/a.bin"));
    QCOMPARE(seen[1], std::string("http://127.0.0.1:1/b.bin"));
    QCOMPARE(frame->PendingRequestCount(), size_t(0));
  }

  // XButtonBehaviour 1 hides while a tray icon leads back; without a tray the
  // close button exits like any window's; exit (57665) always ends.
  void closeHidesOnlyWithATray() {
    trayAvailable_ = true;
    {
      auto frame = MakeFrame();
      QVERIFY(frame->Tray() != nullptr);
      frame->show();
      // close() returns false when the window refuses the close event; here it has hidden itself
      // instead of ending.
      QVERIFY(!frame->close());
      QVERIFY(!frame->isVisible());
      QVERIFY(!frame->Exiting());
      frame->show();
      // The same frame with the same tray setting: the exit command must end it where the close
      // button only hid it.
      frame->RunCommand(ID_APP_EXIT);
      QTRY_VERIFY(frame->Exiting());
      QVERIFY(!frame->isVisible());
      QVERIFY2(!QFile::exists(QString::fromStdString(frame->HandOffSocketPath())), "socket removed at exit");
    }
    trayAvailable_ = false;
    {
      auto frame = MakeFrame();
      QVERIFY(frame->Tray() == nullptr);
      frame->show();
      QVERIFY(frame->close());
      QVERIFY(frame->Exiting());
    }
    QCoreApplication::processEvents();  // the quit the exits posted
  }

  // An exit asked for while a dialog runs closes the dialog first.
  void exitUnwindsAModalDialog() {
    trayAvailable_ = true;
    auto frame = MakeFrame();
    frame->show();
    bool boxReturned = false;
    // The timer fires inside the wait below, so box.exec() runs a nested event loop there. The
    // inner timer then asks for the exit while the box is open.
    QTimer::singleShot(0, frame.get(), [&] {
      QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                      QMessageBox::Yes | QMessageBox::No, frame.get());
      QTimer::singleShot(50, frame.get(), [&] { frame->ExitWithoutQuestions(); });
      box.exec();
      boxReturned = true;
    });
    // The box lives on the stack with the frame as its parent, and the lambda refers to locals. It
    // must have returned before the test leaves this scope.
    QTRY_VERIFY(boxReturned);
    QTRY_VERIFY(frame->Exiting());
    QVERIFY(!frame->isVisible());
    QCoreApplication::processEvents();
  }

  // Dropped text becomes a download with OnStartDL and StartSetting; dropped
  // local files are not used.
  void dropsAddTextButNotFiles() {
    auto frame = MakeFrame();
    std::vector<std::string> added;
    // A failed check in here leaves only the lambda, not the test. The address is added first, so
    // the count below is still reached and the failure is reported on its own.
    frame->SetAddUrl([&](const std::string& url, bool skip, uint32_t mode) {
      added.push_back(url);
      QVERIFY(skip);
      QCOMPARE(mode, 1u);
    });
    frame->show();
    // Mimics a real drag: the drop is sent only if the enter event was accepted. A false result
    // therefore means the data was refused before any drop.
    auto drop = [&](QMimeData* data) {
      QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(frame.get(), &enter);
      bool accepted = enter.isAccepted();
      if (accepted) {
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame.get(), &drop);
      }
      return accepted;
    };
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/some.bin"))});
    QVERIFY(!drop(&file));
    QMimeData text;
    // The spaces around the address are deliberate: the stored address must come out without them.
    text.setText(QStringLiteral("  http://127.0.0.1:8/x.zip "));
    QVERIFY(drop(&text));
    QTRY_COMPARE(added.size(), size_t(1));
    QCOMPARE(added[0], std::string("http://127.0.0.1:8/x.zip"));
  }

  // "DefaultLayout" is kept the first time; "CurrentLayout" at exit and used
  // by the next window.
  void layoutIsSavedAndRestored() {
    {
      auto frame = MakeFrame();
      frame->show();
      frame->Pane(CMainFrame::kPaneCategories)->hide();
      frame->ToolBar(8999)->hide();
      // The layout is written on exit, so the test waits for it to finish before the second frame
      // reads it.
      frame->RunCommand(ID_APP_EXIT);
      QTRY_VERIFY(frame->Exiting());
    }
    {
      auto frame = MakeFrame();
      frame->show();
      // isHidden() reports an explicit hide. isVisible() would also be false for a pane that is
      // merely covered or whose parent isn't shown.
      QVERIFY(frame->Pane(CMainFrame::kPaneCategories)->isHidden());
      QVERIFY(frame->ToolBar(8999)->isHidden());
      frame->RunCommand(ID_VIEW_RESET_LAYOUT);
      QVERIFY(!frame->Pane(CMainFrame::kPaneCategories)->isHidden());
      QVERIFY(!frame->ToolBar(8999)->isHidden());
      // This exit stores the layout after the reset, so later tests start with the pane and
      // toolbar shown again.
      frame->RunCommand(ID_APP_EXIT);
      QTRY_VERIFY(frame->Exiting());
    }
    QCoreApplication::processEvents();
  }

  // One click on the tray icon opens its menu at the next tick; a double
  // click brings the window forward and opens no menu.
  void trayTellsClickFromDoubleClick() {
    trayAvailable_ = true;
    auto frame = MakeFrame();
    QSystemTrayIcon* tray = frame->Tray();
    QVERIFY(tray != nullptr);
    QMenu* menu = tray->contextMenu();
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->defaultAction(), frame->Action(ID_TRAY_SHOW));

    // A double click reaches the program as a Trigger followed by a DoubleClick, so the first
    // signal alone must not open the menu at once.
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(frame->isVisible());
    // Needs a fixed wait: a retrying check for "not visible" would pass at once, before a late
    // menu could appear.
    QTest::qWait(1200);
    QVERIFY(!menu->isVisible());

    // Hidden again so that the last check can show that a single click opens only the menu and
    // leaves the window alone.
    frame->hide();
    emit tray->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2500);
    QVERIFY(!frame->isVisible());
    menu->hide();
  }

  // The pane commands show and hide their panes in turn, checked while shown.
  void paneCommandsToggleTheirPanes() {
    auto frame = MakeFrame();
    frame->show();
    for (uint32_t id : {CMainFrame::kPaneGraph, CMainFrame::kPaneProperties, CMainFrame::kPanePreview}) {
      QAction* a = frame->Action(id);
      QVERIFY(a->isEnabled());
      // Taken from the frame rather than assumed, as the saved layout decides it. If shown is
      // true, the first run must give isHidden() true and the action unchecked, and the second run
      // must undo both.
      const bool shown = !frame->Pane(id)->isHidden();
      QCOMPARE(a->isChecked(), shown);
      frame->RunCommand(id);
      QCOMPARE(frame->Pane(id)->isHidden(), shown);
      QCOMPARE(a->isChecked(), !shown);
      frame->RunCommand(id);
      QCOMPARE(frame->Pane(id)->isHidden(), !shown);
    }
    QVERIFY(frame->GraphView() != nullptr);
    frame->RunCommand(ID_APP_EXIT);
    QTRY_VERIFY(frame->Exiting());
  }

  // The search box searches with its kind; the pictures and video commands
  // search without changing it; the button's caption names the kind.
  void searchBoxBuildsTheAddress() {
    auto frame = MakeFrame();
    CComboBoxSearch* box = frame->SearchBox();
    QVERIFY(box != nullptr);
    frame->show();
    QVERIFY(frame->ToolBar(328)->isVisible());
    QCOMPARE(box->parentWidget(), frame->ToolBar(328));
    frame->RunCommand(ID_SEARCH_KIND_ENCYCLOPEDIA);
    QCOMPARE(box->Kind(), 5u);
    QVERIFY(frame->Action(ID_SEARCH_KIND_ENCYCLOPEDIA)->isChecked());
    QCOMPARE(frame->Action(ID_SEARCH)->text().toStdString(), Text(IDS_SEARCH_CAPTION_ENCYCLOPEDIA));
    QCOMPARE(box->lineEdit()->placeholderText().toStdString(), Text(IDS_SEARCH_CUE_ENCYCLOPEDIA));
    box->setEditText(QStringLiteral("50% off & more"));
    frame->RunCommand(ID_SEARCH_PICTURES);
    // In the address "%" becomes %25, a space becomes + and "&" becomes %26, so "50% off & more"
    // gives 50%25+off+%26+more. The bare & after it proves that the query ends there.
    QVERIFY2(lastOpened_.find("pictures?q=50%25+off+%26+more&") != std::string::npos, lastOpened_.c_str());
    QVERIFY(lastOpened_.find("&tool=img") != std::string::npos);
    QCOMPARE(box->Kind(), 5u);
    // Return searches with the box's own kind, so the address now carries enc although the
    // pictures command ran just before.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QVERIFY2(lastOpened_.find("&tool=enc") != std::string::npos, lastOpened_.c_str());
    QCOMPARE(box->count(), 1);  // searched twice, kept once
    frame->RunCommand(ID_SEARCH_CLEAR_HISTORY);
    QCOMPARE(box->count(), 0);
    frame->RunCommand(ID_SEARCH_HOME);
    QVERIFY(lastOpened_.find("web?o=") != std::string::npos);
  }

  // The drop window follows DropWindow and keeps its place in FWLocation.
  void dropWindowKeepsItsPlaceAndSwitch() {
    WriteSetting("DropWindow", 1);
    {
      auto frame = MakeFrame();
      CDropWindow* drop = frame->DropWindow();
      QVERIFY(drop != nullptr);
      QVERIFY(drop->isVisible());
      QVERIFY(frame->Action(ID_VIEW_DROP_WINDOW)->isChecked());
      // Moved while visible and hidden afterwards: the next frame must restore this place even
      // though its drop window starts hidden.
      drop->move(120, 90);
      frame->RunCommand(ID_VIEW_DROP_WINDOW);
      QVERIFY(!drop->isVisible());
      QCOMPARE(ReadSetting("DropWindow", 1), 0u);
      frame->RunCommand(ID_APP_EXIT);
      QTRY_VERIFY(frame->Exiting());
    }
    {
      auto frame = MakeFrame();
      QVERIFY(!frame->DropWindow()->isVisible());
      QCOMPARE(frame->DropWindow()->pos(), QPoint(120, 90));
      frame->RunCommand(ID_VIEW_DROP_WINDOW);
      QVERIFY(frame->DropWindow()->isVisible());
      QCOMPARE(ReadSetting("DropWindow", 0), 1u);
    }
    QCoreApplication::processEvents();
  }

  // Message 1041 powers off only through the replaceable hook, after asking.
  void powerOffGoesThroughTheHook() {
    auto frame = MakeFrame();
    bool asked = false;
    frame->SetPowerOffConfirm([&] {
      asked = true;
      return false;
    });
    // The message is only posted; it reaches the frame once the event loop runs, hence the waits.
    platform::PostToUi(1041, 0, 0);
    QTRY_VERIFY(asked);
    QCOMPARE(powerOffs_, 0);
    frame->SetPowerOffConfirm([] { return true; });
    platform::PostToUi(1041, 0, 0);
    // Exactly 1 also covers the refused round: a late power-off from the first message would make
    // it 2.
    QTRY_COMPARE(powerOffs_, 1);
    QTRY_VERIFY(frame->Exiting());
    QCoreApplication::processEvents();
  }
};

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in a source file, not a header.
QTEST_MAIN(MainFrameTest)
#include "mainframe_test.moc"
