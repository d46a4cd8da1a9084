// The panes and small windows that follow downloads, as a user meets them
// (offscreen): the properties pane steering a running download, the status
// window's title and its closing, the bandwidth graph, the preview, the drop
// window's click and place.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include "foundation/FileHelpers.h"
#include "foundation/StringTable.h"
#include "tests/engine/RangeServer.h"
#include "tests/ui/ViewFixture.h"
#include "translations/StringIds.h"
#include "ui/list/ZVProgressBar.h"
#include "ui/list/rules/ListOperations.h"
#include "ui/panes/BandwidthView.h"
#include "ui/panes/DropWindow.h"
#include "ui/panes/OScopeCtrl.h"
#include "ui/panes/PreviewPane.h"
#include "ui/panes/PropertiesPane.h"
#include "ui/panes/StatusWindow.h"
#include "ui/panes/rules/DropRules.h"
#include "ui/panes/rules/SpeedMeter.h"

namespace {

QString T(uint32_t id) { return QString::fromStdString(ZvString(id)); }

std::string RandomBody(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

}  // namespace

class PanesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewFixture> f;

  ListServices Services() { return ListServices{*f->store, *f->service, *f->settings}; }

  // Puts a download into the running states with the given figures, as the
  // engine would, without a network.
  void Running(uint32_t id, uint32_t size, uint32_t received, uint32_t speed = 0) {
    QVERIFY(f->store->SetSizeInfo(id, size, 0));
    QVERIFY(f->store->Queue(id));
    QVERIFY(f->store->MarkConnecting(id));
    QVERIFY(f->store->MarkReceiving(id));
    DownloadProgress p;
    p.bytesReceived = received;
    p.speed = speed;
    QVERIFY(f->store->UpdateProgress(id, p));
  }

  void Complete(uint32_t id) {
    DownloadProgress p;
    DownloadRecord r = f->Record(id);
    p.bytesReceived = r.Size;
    QVERIFY(f->store->Complete(id, p, r.FileName));
  }

 private slots:
  void init() { f = std::make_unique<ViewFixture>(); }
  void cleanup() { f.reset(); }

  // The pane's connection count reaches the running job and the record; the
  // path is taken only when its edit ends and only when it names a file.
  void propertiesSteerARunningDownload() {
    zvtest::RangeServerOptions o;
    o.bytesPerSecond = 32 << 10;
    zvtest::RangeServer server(RandomBody(4 << 20), o);
    const uint32_t id = f->Add("big.bin", kStatusManual, 0, server.Url("/big.bin"));
    ListServices s = Services();
    QVERIFY(StartDownloads(s, {id}, {kStatusManual}) == 1);
    QVERIFY(ViewFixture::Until([&] { return f->Record(id).Status == kStatusDownloading; }));
    const uint32_t before = f->Record(id).SplitDownloadNum;

    CPropertiesDialog pane(*f->store, *f->service, *f->settings);
    pane.resize(700, 300);
    pane.show();
    auto* stack = pane.findChild<QStackedWidget*>();
    auto* spin = pane.findChild<QSpinBox*>(QStringLiteral("1031"));
    auto* path = pane.findChild<QLineEdit*>(QStringLiteral("1019"));
    auto* bar = pane.findChild<CZVProgressBar*>(QStringLiteral("1134"));
    QVERIFY(stack && spin && path && bar);
    QCOMPARE(stack->currentIndex(), 0);
    QSignalSpy refreshed(&pane, &CPropertiesDialog::refreshed);
    pane.SetSelection({id});
    QVERIFY(refreshed.wait(5000));
    QCOMPARE(spin->value(), int(before));
    QCOMPARE(stack->currentIndex(), 1);
    QVERIFY(!path->isEnabled());  // not while it runs
    QVERIFY(ViewFixture::Until([&] { return bar->BarMode() == 3; }));

    const int more = int(before) + 2;
    spin->setValue(more);
    QCOMPARE(f->Record(id).SplitDownloadNum, uint32_t(more));
    QVERIFY2(ViewFixture::Until([&] { return f->service->GetConnectionCount(id) == uint32_t(more); }),
             "the running job did not open the new connections");

    // Out of range: the value before comes back and nothing is stored.
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("0"));
    QTest::keyClick(spin, Qt::Key_Return);
    spin->clearFocus();
    QCOMPARE(spin->value(), more);
    QCOMPARE(f->Record(id).SplitDownloadNum, uint32_t(more));

    QVERIFY(f->service->StopDownloadingJob(id));
    QVERIFY(ViewFixture::Until([&] { return f->Record(id).Status == kStatusStopped; }));
    QVERIFY(ViewFixture::Until([&] { return path->isEnabled() && bar->BarMode() == 2; }));
    const std::string original = f->Record(id).FileName;
    auto* refused = pane.findChild<QLabel*>(QStringLiteral("PathRefused"));
    QVERIFY(refused);
    for (const char* bad : {"", "relative.bin", "/home/user/Downloads/"}) {
      path->setFocus();
      path->setText(QString::fromLatin1(bad));  // every keystroke: nothing stored yet
      QCOMPARE(f->Record(id).FileName, original);
      emit path->editingFinished();
      QCOMPARE(f->Record(id).FileName, original);
      QVERIFY(!refused->isHidden());
      QCOMPARE(path->text().toStdString(), original);
    }
    const std::string moved = f->Downloads() + "/renamed.bin";
    path->setText(QString::fromStdString(moved));
    emit path->editingFinished();
    QCOMPARE(f->Record(id).FileName, moved);
    QVERIFY(refused->isHidden());
  }

  void propertiesShowTheQueueAndFollowTheSelection() {
    uint32_t none = 0;
    QVERIFY(f->service->ModifyMaxDownloadJob(&none));  // everything waits
    const uint32_t a = f->Add("a.bin"), b = f->Add("b.bin"), c = f->Add("c.bin");
    ListServices s = Services();
    QCOMPARE(StartDownloads(s, {a, b}, {kStatusManual}), 2);
    CPropertiesDialog pane(*f->store, *f->service, *f->settings);
    auto* queue = pane.findChild<QLabel*>(QStringLiteral("1135"));
    auto* message = pane.findChild<QLabel*>(QStringLiteral("1107"));
    auto* stack = pane.findChild<QStackedWidget*>();
    auto* priority = pane.findChild<QComboBox*>(QStringLiteral("1032"));
    QVERIFY(queue && message && stack && priority);
    pane.SetSelection({b});
    QVERIFY(ViewFixture::Until([&] { return queue->text() == QStringLiteral("2"); }));
    pane.SetSelection({c});
    QVERIFY(ViewFixture::Until([&] { return queue->text() == QStringLiteral("-"); }));
    // The priority chosen is the record's.
    priority->setCurrentIndex(1);
    QCOMPARE(f->Record(c).Priority, 1u);

    pane.SetSelection({a, c});
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(message->text(), T(IDS_PROPERTIES_MULTI_SELECTED));
    pane.SetSelection({c});
    QCOMPARE(stack->currentIndex(), 1);
    QVERIFY(f->store->Delete(c));
    QVERIFY(ViewFixture::Until([&] { return stack->currentIndex() == 0; }));
    QCOMPARE(message->text(), T(IDS_NOTHING_SELECTED));
  }

  // The title carries the whole percentage; with the box set the window
  // closes when its own download completes, not when another one does.
  void statusWindowTitleAndClosing() {
    GeneralSettings g = f->settings->GetGeneral();
    g.CloseDownloadStatusOnCompletion = 1;
    f->settings->SetGeneral(g);
    const uint32_t other = f->Add("other.bin");
    const uint32_t shown = f->Add("movie.mkv");
    Running(shown, 1000, 379, 2048);
    Running(other, 10, 5);

    std::vector<uint32_t> closed;
    CDownloadPropertiesDialog::Services s;
    s.store = f->store.get();
    s.service = f->service.get();
    s.settings = f->settings.get();
    s.closed = [&](uint32_t id) { closed.push_back(id); };
    QPointer<CDownloadPropertiesDialog> w = new CDownloadPropertiesDialog(shown, s);
    w->show();
    QCOMPARE(w->windowTitle(), QStringLiteral("37% of movie.mkv"));
    auto* bar = w->findChild<CZVProgressBar*>(QStringLiteral("1196"));
    QVERIFY(bar);
    QCOMPARE(bar->BarMode(), 3);
    QCOMPARE(bar->Percent(), 37);
    QVERIFY(!w->findChild<QPushButton*>(QStringLiteral("1123"))->isEnabled());
    QVERIFY(w->findChild<QPushButton*>(QStringLiteral("1124"))->isEnabled());
    QVERIFY(w->findChild<QCheckBox*>(QStringLiteral("1027"))->isChecked());

    Complete(other);
    QTest::qWait(100);
    QVERIFY2(w, "another download's completion closed the window");
    Complete(shown);
    QVERIFY(ViewFixture::Until([&] { return w.isNull(); }));
    QCOMPARE(closed, std::vector<uint32_t>{shown});

    // A window opened on a completed download stays, offers only "open", and
    // the box's state goes back to the settings when it closes.
    QPointer<CDownloadPropertiesDialog> done = new CDownloadPropertiesDialog(shown, s);
    done->show();
    QTest::qWait(100);
    QVERIFY(done);
    QCOMPARE(done->windowTitle(), T(IDS_STATUS_WINDOW_TITLE_DONE) + QStringLiteral("movie.mkv"));
    QVERIFY(done->findChild<QPushButton*>(QStringLiteral("1121"))->isEnabled());
    QVERIFY(!done->findChild<QPushButton*>(QStringLiteral("1123"))->isEnabled());
    QVERIFY(!done->findChild<QPushButton*>(QStringLiteral("1124"))->isEnabled());
    done->findChild<QCheckBox*>(QStringLiteral("1027"))->setChecked(false);
    done->close();
    QVERIFY(ViewFixture::Until([&] { return done.isNull(); }));
    QCOMPARE(f->settings->GetGeneral().CloseDownloadStatusOnCompletion, 0u);
  }

  // A real download: the window opened while it runs closes on its completion.
  void statusWindowOfALiveDownloadClosesOnCompletion() {
    GeneralSettings g = f->settings->GetGeneral();
    g.CloseDownloadStatusOnCompletion = 1;
    f->settings->SetGeneral(g);
    zvtest::RangeServer server(RandomBody(200 << 10), {});
    server.Close();  // the download waits for its answer
    const uint32_t id = f->Add("live.bin", kStatusManual, 0, server.Url("/live.bin"));
    ListServices s = Services();
    QVERIFY(StartDownloads(s, {id}, {kStatusManual}) == 1);
    CDownloadPropertiesDialog::Services ws;
    ws.store = f->store.get();
    ws.service = f->service.get();
    ws.settings = f->settings.get();
    QPointer<CDownloadPropertiesDialog> w = new CDownloadPropertiesDialog(id, ws);
    w->show();
    QVERIFY(w->StatusAtOpening() != kStatusCompleted);
    server.Open();
    QVERIFY(ViewFixture::Until([&] { return f->Record(id).Status == kStatusCompleted; }));
    QVERIFY(ViewFixture::Until([&] { return w.isNull(); }));
  }

  void graphLiesFlatAndPeaksSetTheScale() {
    CSpeedMeter meter(f->store.get());
    CBandwidthView view(&meter);
    ColourSettings c;
    view.ReadColours(c);
    view.resize(400, 160);
    for (int i = 0; i < 20; ++i) view.TakeSample();
    COScopeCtrl* scope = view.Scope();
    const QImage img = scope->grab().toImage();
    const QRect plot = scope->PlotRect();
    const QRgb curve = scope->PlotColour().rgb();
    int onBottom = 0, above = 0;
    for (int x = plot.left() + 1; x < plot.right(); ++x) {
      for (int y = plot.top() + 1; y <= plot.bottom(); ++y) {
        if (img.pixel(x, y) != curve) continue;
        (y == plot.bottom() ? onBottom : above)++;
      }
    }
    QVERIFY(onBottom > 30);
    QCOMPARE(above, 0);

    // 1023 bytes per second is 0 KB/s.
    const uint32_t id = f->Add("slow.bin");
    Running(id, 100000, 10, 1023);
    view.TakeSample();
    QCOMPARE(scope->Samples().front(), 0.0);

    // A peak is drawn clipped first and sets the scale with the next value.
    scope->AppendPoint(1500);
    QCOMPARE(scope->UpperLimit(), 1.0);
    scope->AppendPoint(10);
    QCOMPARE(scope->UpperLimit(), 1501.0);
    scope->AppendPoint(3);
    QCOMPARE(scope->UpperLimit(), 1501.0);  // never shrinks
    // However long it runs, only what can be drawn is kept.
    for (int i = 0; i < 5000; ++i) scope->AppendPoint(1);
    QVERIFY(scope->Samples().size() < 400);
  }

  void previewFitsAndFollowsCompletion() {
    QImage pic(1000, 500, QImage::Format_RGB32);
    pic.fill(QColor(200, 30, 30));
    const std::string jpeg = f->Downloads() + "/wide.jpg";
    QVERIFY(pic.save(QString::fromStdString(jpeg), "JPEG"));
    const uint32_t done = f->Add("wide.jpg");
    Running(done, 1000, 1000);
    Complete(done);

    CMyPreviewView view(*f->store);
    view.resize(300, 300);
    view.show();
    CFilePreviewCtrl* ctrl = view.Control();
    QSignalSpy loaded(ctrl, &CFilePreviewCtrl::imageLoaded);
    view.SetSelection({done});
    QVERIFY(loaded.wait(10000));
    QVERIFY(ctrl->HasImage());
    QCOMPARE(ctrl->size(), QSize(300, 300));
    ctrl->grab();
    QCOMPARE(ctrl->LastImageRect(), QRect(0, 75, 300, 150));

    // A download without its file yet shows its path; the picture appears
    // when it completes, and another download's completion changes nothing.
    const std::string later = f->Downloads() + "/later.jpg";
    const uint32_t pending = f->Add("later.jpg");
    const uint32_t elsewhere = f->Add("elsewhere.bin");
    Running(pending, 1000, 10);
    Running(elsewhere, 10, 5);
    view.SetSelection({pending});
    QCOMPARE(ctrl->ShownId(), pending);
    QVERIFY(!ctrl->HasImage());
    Complete(elsewhere);
    QTest::qWait(100);
    QCOMPARE(ctrl->ShownId(), pending);
    QVERIFY(pic.save(QString::fromStdString(later), "JPEG"));
    loaded.clear();
    Complete(pending);
    QVERIFY(loaded.wait(10000));
    QVERIFY(ctrl->HasImage());
    QCOMPARE(ctrl->ShownId(), pending);

    view.SetSelection({pending, done});
    QVERIFY(!ctrl->HasImage());
    QCOMPARE(ctrl->ShownId(), 0u);
  }

  // Dragging the drop window moves it and opens nothing; a still press is a click.
  void dropWindowDragIsNoClick() {
    CDropWindow w;
    w.Place({});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Shaped by its skin: the rounded plate, not the white around it.
    QVERIFY(w.mask().contains(QPoint(CDropWindow::kWidth / 2, CDropWindow::kHeight / 2)));
    QVERIFY(!w.mask().contains(QPoint(0, 0)));
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.windowOpacity() < 1.0);
    QSignalSpy clicks(&w, &CDropWindow::clicked);
    const QPoint start = w.pos();
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton b, Qt::MouseButtons held) {
      QMouseEvent e(type, QPointF(local), QPointF(w.mapToGlobal(local)), b, held, Qt::NoModifier);
      QApplication::sendEvent(&w, &e);
    };
    send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {60, 45}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(w.pos(), start + QPoint(40, 25));
    send(QEvent::MouseButtonPress, {30, 20}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {31, 21}, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(clicks.count(), 1);

    // A place on a screen that is gone comes back onto one.
    w.Place(droprules::EncodeLocation({-5000, -5000, -4900, -4950}));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(w.geometry()), "the window stayed off every screen");
    droprules::Rect saved;
    QVERIFY(droprules::DecodeLocation(w.Location(), saved));
    QCOMPARE(saved.Width(), CDropWindow::kWidth);

    // The speed shows as its caption; idle, it says nothing.
    w.UpdateSpeed(2048, QStringLiteral("tip"));
    QVERIFY(w.Scope()->Title().contains(QStringLiteral("/sec")));
    w.UpdateSpeed(0, QStringLiteral("tip"));
    QVERIFY(w.Scope()->Title().isEmpty());
  }
};

QTEST_MAIN(PanesTest)
#include "panes_qtest.moc"
