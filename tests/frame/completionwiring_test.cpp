// The real frame over a real document (offscreen). The category tree's add
// and properties commands open the category dialog and the tree follows, also
// for a category made in another window's category menu. The completion
// actions: the options and update commands are enabled once their dialogs are
// wired and open them; two downloads finishing together with power-off chosen
// give one countdown, and the machine is powered off (by the replaced hook)
// only when the countdown ends with OK, never after Cancel.
#include "ui/frame/CompletionWiring.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "app/LanguageManager.h"
#include "app/ZelvoDoc.h"
#include "engine/DownloadService.h"
#include "engine/JobParams.h"
#include "foundation/ThreadLib.h"
#include "platform/DesktopHooks.h"
#include "translations/StringIds.h"
#include "ui/categories/DownloadView.h"
#include "ui/completion/ShutdownComputer.h"
#include "ui/frame/FrameWiring.h"
#include "ui/frame/MainFrame.h"
#include "ui/options/OptionsDialog.h"
#include "tests/support/FakeServer.h"

using zvui::CMainFrame;

class CompletionWiringTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir home_;
  std::unique_ptr<CLanguageManger> languages_;
  std::unique_ptr<CZelvoDoc> doc_;
  std::atomic<int> powerOffs_{0};

  std::unique_ptr<CMainFrame> MakeFrame() {
    CMainFrame::Options o;
    o.languages = languages_.get();
    o.doc = doc_.get();
    o.quitOnExit = false;
    o.handOffServer = false;
    return std::make_unique<CMainFrame>(o);
  }

  uint32_t AddQueued(const std::string& url) {
    DownloadRecord r;
    r.URLorg = r.URL = url;
    r.Status = kStatusStopped;
    uint32_t id = 0;
    doc_->Store().Add(r, id);
    return id;
  }

  // Answers the next modal dialog of type D with fn, once it shows.
  template <typename D>
  static void AnswerNextModal(std::function<void(D*)> fn, bool* seen) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, seen] {
      if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
        timer->stop();
        timer->deleteLater();
        *seen = true;
        fn(d);
      }
    });
    timer->start();
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    QDir(home_.path()).mkpath(QStringLiteral("config"));
    QDir(home_.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home_.path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("HOME", home_.path().toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (home_.path() + QStringLiteral("/data")).toUtf8().constData(), 1);
    setenv("XDG_RUNTIME_DIR", (home_.path() + QStringLiteral("/run")).toUtf8().constData(), 1);
    platform::DesktopHooks hooks;
    hooks.powerOff = [this] {
      ++powerOffs_;
      return 1;
    };
    hooks.open = [](const std::string&) { return 1; };
    hooks.explore = [](const std::string&) { return 1; };
    hooks.playSound = [](const std::string&) { return 1; };
    hooks.trayAvailable = [] { return false; };
    platform::SetDesktopHooks(hooks);
    languages_ = std::make_unique<CLanguageManger>(std::string(ZV_TRANSLATIONS_DIR));
    QVERIFY(languages_->LoadSavedLanguage() == 1);
    QVERIFY(ThreadLib::Initialize() != 0);
    ZelvoDocOptions o;
    o.durable = false;
    o.startScheduler = false;
    doc_ = std::make_unique<CZelvoDoc>(o);
    QCOMPARE(doc_->Open(), 1);
    doc_->Start();
  }

  void cleanupTestCase() {
    doc_->Close();
    doc_.reset();
  }

  void categoryCommandsGoThroughTheDialog() {
    auto frame = MakeFrame();
    zvui::FrameWiring wiring(*frame, *doc_, *languages_);
    CDownloadView* tree = wiring.CategoryView();
    zvui::CAddCategoryDialog::Inputs seen;
    wiring.categoryEditor = [&seen](const zvui::CAddCategoryDialog::Inputs& in, zvui::CAddCategoryDialog::Result& r) {
      seen = in;
      r.name = in.id == 0 ? "Disk images" : "ISO images";
      r.folder = "/srv/images";
      r.extensions = "iso img";
      return true;
    };
    // Add under a default category: the dialog starts with its folder.
    const uint32_t music = 3;
    CategoryRecord parent;
    QCOMPARE(doc_->Store().GetCategory(music, parent), 1);
    QVERIFY(tree->SelectNode(CDownloadView::kKindCategory, music));
    QVERIFY(frame->Action(ID_CATEGORY_ADD)->isEnabled());
    frame->RunCommand(ID_CATEGORY_ADD);
    QCOMPARE(seen.id, uint32_t(0));
    QCOMPARE(seen.folder, parent.Dir);
    const uint32_t added = tree->SelectedCategory();
    QVERIFY(added > 5);
    CategoryRecord made;
    QCOMPARE(doc_->Store().GetCategory(added, made), 1);
    QCOMPARE(made.Name, std::string("Disk images"));
    QCOMPARE(made.ParentID, music);
    QCOMPARE(tree->FindCategoryNode(added)->parent(), tree->FindCategoryNode(music));
    // Properties of the new one: the dialog shows its values, the node its new
    // name.
    QVERIFY(frame->Action(ID_CATEGORY_PROPERTIES)->isEnabled());
    frame->RunCommand(ID_CATEGORY_PROPERTIES);
    QCOMPARE(seen.id, added);
    QCOMPARE(seen.name, std::string("Disk images"));
    QCOMPARE(seen.extensions, std::string("iso img"));
    QCOMPARE(tree->FindCategoryNode(added)->text(0), QStringLiteral("ISO images"));
    // Cancel changes nothing.
    wiring.categoryEditor = [](const zvui::CAddCategoryDialog::Inputs&, zvui::CAddCategoryDialog::Result&) {
      return false;
    };
    const size_t before = doc_->Store().GetCategories().size();
    frame->RunCommand(ID_CATEGORY_ADD);
    QCOMPARE(doc_->Store().GetCategories().size(), before);
    // A category made in another window (the new download dialog's menu) shows
    // up.
    zvui::CategoryEditOutcome other =
        zvui::EditCategory(nullptr, doc_->Store(), 0, false, "/tmp",
                           [](const zvui::CAddCategoryDialog::Inputs&, zvui::CAddCategoryDialog::Result& r) {
                             r.name = "Elsewhere";
                             r.folder = "/srv/else";
                             return true;
                           });
    QCOMPARE(int(other.status), int(zvui::CategoryEditOutcome::kDone));
    QVERIFY(tree->FindCategoryNode(other.id) != nullptr);
    QCOMPARE(tree->FindCategoryNode(other.id)->parent(), tree->FindCategoryNode(kCategoryRoot));
    QVERIFY(doc_->Store().DeleteCategory(other.id) == 1);
    QVERIFY(doc_->Store().DeleteCategory(added) == 1);
  }

  void optionsAndUpdateCommandsWaitForTheirDialogs() {
    auto frame = MakeFrame();
    QVERIFY(!frame->Action(ID_OPTIONS)->isEnabled());
    QVERIFY(!frame->Action(ID_CHECK_UPDATE)->isEnabled());
    {
      zvui::CompletionWiring wiring(*frame, *doc_);
      QVERIFY(frame->Action(ID_OPTIONS)->isEnabled());
      QVERIFY(frame->Action(ID_CHECK_UPDATE)->isEnabled());
      bool seen = false;
      AnswerNextModal<zvui::COptionsDialog>([](zvui::COptionsDialog* d) { d->reject(); }, &seen);
      frame->RunCommand(ID_OPTIONS);
      QVERIFY(seen);
    }
    QVERIFY(!frame->Action(ID_OPTIONS)->isEnabled());
  }

  void twoCompletionsGiveOneCountdownAndOnlyOkPowersOff() {
    CompletionSettings c = doc_->Settings().GetCompletion();
    c.ShutdownComputer = 1;
    c.ShowNotification = 0;
    doc_->Settings().SetCompletion(c);
    auto frame = MakeFrame();
    zvui::CompletionWiring wiring(*frame, *doc_);
    int countdowns = 0;
    bool seen = false;
    // First round: the user cancels the countdown.
    AnswerNextModal<zvui::CShutdownComputer>(
        [&](zvui::CShutdownComputer* d) {
          ++countdowns;
          QCOMPARE(d->Counter(), 30);
          d->reject();
        },
        &seen);
    const uint32_t a = AddQueued("http://127.0.0.1:9/a"), b = AddQueued("http://127.0.0.1:9/b");
    std::thread ta([&] { doc_->Store().Complete(a, DownloadProgress{}, home_.path().toStdString() + "/a"); });
    std::thread tb([&] { doc_->Store().Complete(b, DownloadProgress{}, home_.path().toStdString() + "/b"); });
    ta.join();
    tb.join();
    QTRY_VERIFY(seen);
    QTest::qWait(300);
    QCOMPARE(countdowns, 1);
    QCOMPARE(powerOffs_.load(), 0);
    QVERIFY(!frame->Exiting());

    // Second round: the countdown ends with OK.
    seen = false;
    AnswerNextModal<zvui::CShutdownComputer>([](zvui::CShutdownComputer* d) { d->OkButton()->click(); }, &seen);
    std::thread([&] { doc_->Store().Complete(a, DownloadProgress{}, home_.path().toStdString() + "/a"); }).join();
    QTRY_VERIFY(seen);
    QTRY_COMPARE(powerOffs_.load(), 1);
    QTRY_VERIFY(frame->Exiting());
    c.ShutdownComputer = 0;
    doc_->Settings().SetCompletion(c);
  }

  // Last: the program exits at its end.
  void aCompletionThatFindsTheServiceBusyExitsWhenTheServiceGoesIdle() {
    CompletionSettings c = doc_->Settings().GetCompletion();
    c.ShutdownComputer = 0;
    c.ShutdownZelvo = 1;
    c.ShowNotification = 0;
    doc_->Settings().SetCompletion(c);
    auto frame = MakeFrame();
    zvui::CompletionWiring wiring(*frame, *doc_);
    // B's server takes the request and answers nothing until released; then
    // it drops the connection and B (without retries) fails.
    std::atomic<bool> release{false};
    std::atomic<int> requests{0};
    zvtest::FakeTcpServer server([&](zvtest::FakeConn& conn) {
      conn.ReadUntil("\r\n\r\n");
      ++requests;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      conn.Close();
    });
    const uint32_t b = AddQueued("http://127.0.0.1:" + std::to_string(server.Port()) + "/b.bin");
    DownloadRecord rec;
    QVERIFY(doc_->Store().GetDownload(b, rec) == 1);
    rec.FileName = home_.path().toStdString() + "/b.bin";
    QVERIFY(doc_->DownloadService().AddDownload(b, 5, std::make_unique<JobParams>(JobParamsFromRecord(rec, 0, 0))) == 1);
    QTRY_VERIFY(requests.load() >= 1);

    // A completes while B is still in the service: nothing happens yet.
    const uint32_t a = AddQueued("http://127.0.0.1:9/a");
    std::thread([&] { doc_->Store().Complete(a, DownloadProgress{}, home_.path().toStdString() + "/a"); }).join();
    QTest::qWait(1500);
    QVERIFY(!frame->Exiting());

    // B leaves the service: its idle notice reaches the window, which exits.
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(frame->Exiting(), 20000);
  }
};

QTEST_MAIN(CompletionWiringTest)
#include "completionwiring_test.moc"
