// The download list view as a user meets it: rows drawn from the list
// service, sorting by a header click, colours by file type, a hidden column
// across restarts, the commands a selection enables, and deleting a download
// while it runs.
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "app/settings/SettingsKey.h"
#include "tests/support/FakeServer.h"
#include "tests/ui/ViewFixture.h"
#include "translations/StringIds.h"
#include "ui/list/ListModel.h"
#include "ui/list/ZVListCtrl.h"
#include "ui/list/rules/ColumnLayout.h"
#include "ui/list/rules/ListWorker.h"

class ListViewTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewFixture> f;
  std::unique_ptr<CZelvoView> view;

  void MakeView() {
    view = std::make_unique<CZelvoView>(*f->list, *f->store, *f->service, *f->settings);
    view->SetDesktopFunctions([](const std::string&) { return 1; }, [](const std::string&) { return 1; });
    view->SetFramePost([this](uint32_t msg, uintptr_t, intptr_t) { shredPosts.push_back(msg); });
    f->view = view.get();
    view->resize(900, 400);
    view->show();
  }
  // Chooses the "all" view and waits for its rows.
  void ShowAll(int rows) {
    f->list->SetView(kViewStatus, kSelAll, true);
    QVERIFY(ViewFixture::Until([&] { return view->Model()->rowCount() == rows; }));
  }
  QString Cell(int row, int column) { return view->Model()->index(row, column).data().toString(); }

  std::vector<uint32_t> shredPosts;

 private slots:
  void init() {
    f = std::make_unique<ViewFixture>();
    shredPosts.clear();
  }
  void cleanup() {
    view.reset();
    f.reset();
  }

  void modelStaysConsistentThroughChanges() {
    MakeView();
    QAbstractItemModelTester tester(view->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const uint32_t a = f->Add("a.bin");
    const uint32_t b = f->Add("b.bin");
    ShowAll(2);
    const uint32_t c = f->Add("c.bin");
    QVERIFY(ViewFixture::Until([&] { return view->Model()->rowCount() == 3; }));
    QCOMPARE(view->Model()->index(2, kColFileName).data(CListModel::IdRole).toUInt(), c);
    QVERIFY(f->store->Delete(a));
    QVERIFY(ViewFixture::Until([&] { return view->Model()->rowCount() == 2; }));
    QCOMPARE(Cell(0, kColFileName), QStringLiteral("b.bin"));
    uint32_t old = 0;
    QVERIFY(f->store->SetPriority(c, 1, old));
    QVERIFY(ViewFixture::Until([&] { return Cell(1, kColPriority) == QStringLiteral("2"); }));
    // The new count selected the last row then; the selection follows that
    // download through the rows coming and going.
    QCOMPARE(view->SelectedIds(), std::vector<uint32_t>{b});
  }

  void headerClickSortsThroughTheService() {
    f->Add("beta.zip");
    f->Add("Alpha.zip");
    f->Add("gamma.zip");
    MakeView();
    ShowAll(3);
    QHeaderView* h = view->ListCtrl()->header();
    const int x = h->sectionViewportPosition(kColFileName) + 10;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
    QVERIFY(ViewFixture::Until([&] { return Cell(0, kColFileName) == QStringLiteral("Alpha.zip"); }));
    QCOMPARE(Cell(1, kColFileName), QStringLiteral("beta.zip"));
    QCOMPARE(Cell(2, kColFileName), QStringLiteral("gamma.zip"));
    QCOMPARE(h->sortIndicatorSection(), int(kColFileName));
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
    QVERIFY(ViewFixture::Until([&] { return Cell(0, kColFileName) == QStringLiteral("gamma.zip"); }));
    QCOMPARE(Cell(2, kColFileName), QStringLiteral("Alpha.zip"));
    QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
  }

  void rowsArePaintedInTheColoursOfTheirFileType() {
    f->Add("clip.FLV");
    f->Add("notes.txt");
    MakeView();
    ShowAll(2);
    view->ListCtrl()->clearSelection();
    view->ListCtrl()->selectionModel()->clearCurrentIndex();
    QTest::qWait(50);
    QTreeView* tv = view->ListCtrl();
    tv->scrollTo(view->Model()->index(0, kColRetries));
    QTest::qWait(20);
    const QImage shot = tv->viewport()->grab().toImage();
    // The retries cell holds no text: its middle shows the row colour.
    auto colourAt = [&](int row) {
      const QRect r = tv->visualRect(view->Model()->index(row, kColRetries));
      const qreal dpr = shot.devicePixelRatio();
      return QColor(shot.pixel(int(r.center().x() * dpr), int(r.center().y() * dpr)));
    };
    QCOMPARE(colourAt(0), QColor(183, 232, 247));
    QCOMPARE(colourAt(1), QColor(255, 255, 255));
    // A selected row shows the selection colours of the settings.
    ColourSettings c = f->settings->GetColours();
    c.HighlightColour = Rgb(10, 20, 30);
    f->settings->SetColours(c);
    view->ReloadColours();
    view->SelectRange(0, 0, false);
    tv->scrollTo(view->Model()->index(0, kColRetries));
    QTest::qWait(50);
    const QImage selected = tv->viewport()->grab().toImage();
    const QRect r = tv->visualRect(view->Model()->index(0, kColRetries));
    const qreal dpr = selected.devicePixelRatio();
    QCOMPARE(QColor(selected.pixel(int(r.center().x() * dpr), int(r.center().y() * dpr))), QColor(10, 20, 30));
  }

  void hiddenColumnSurvivesARestart() {
    MakeView();
    view->ToggleColumn(kColSpeed);
    QVERIFY(view->ListCtrl()->header()->isSectionHidden(kColSpeed));
    view->ListCtrl()->header()->resizeSection(kColUrl, 222);
    const std::string hiddenSpeed = "0 " + std::to_string(view->Columns().RecordedWidth(kColSpeed)) + " 0%";
    view.reset();  // saves the layout, as closing the window does
    // The value is in the settings key, where the next start reads it.
    auto key = OpenSettingsKey(false);
    QVERIFY(key != nullptr);
    platform::RegValue v;
    QVERIFY(key->QueryValue(kColumnLayoutValue, v));
    const std::string text(v.data.begin(), v.data.end());
    QVERIFY2(text.find(hiddenSpeed) != std::string::npos, text.c_str());
    f->CloseServices();
    f->OpenServices();
    MakeView();
    QVERIFY(!view->Columns().Visible(kColSpeed));
    QVERIFY(view->ListCtrl()->header()->isSectionHidden(kColSpeed));
    QCOMPARE(view->ListCtrl()->header()->sectionSize(kColUrl), 222);
    view->ToggleColumn(kColSpeed);
    QVERIFY(!view->ListCtrl()->header()->isSectionHidden(kColSpeed));
    QCOMPARE(view->ListCtrl()->header()->visualIndex(kColSpeed), int(kColSpeed));
  }

  void selectionDecidesTheCommands() {
    const uint32_t done = f->Add("done.iso", kStatusManual);
    f->Add("stopped.iso", kStatusManual);
    MakeView();
    ShowAll(2);
    DownloadProgress p;
    QVERIFY(f->store->Queue(done));
    QVERIFY(f->store->Complete(done, p, f->Downloads() + "/done.iso"));
    QVERIFY(ViewFixture::Until([&] { return f->Record(done).Status == kStatusCompleted; }));
    QSignalSpy spy(view.get(), &CZelvoView::commandFlagsChanged);
    const int doneRow = f->list->IndexOf(done);
    const int otherRow = 1 - doneRow;
    view->SelectRange(doneRow, doneRow, false);
    QVERIFY(view->IsCommandEnabled(ID_OPEN));
    QVERIFY(view->IsCommandEnabled(ID_REDOWNLOAD));
    QVERIFY(!view->IsCommandEnabled(ID_START));
    view->SelectRange(0, 1, false);
    QVERIFY(!view->IsCommandEnabled(ID_OPEN));
    QVERIFY(view->IsCommandEnabled(ID_START));
    QVERIFY(!view->IsCommandEnabled(ID_STOP));
    QVERIFY(view->IsCommandEnabled(ID_REMOVE));
    QVERIFY(view->IsCommandEnabled(ID_STATUS_WINDOW));
    QVERIFY(spy.count() >= 2);
    // Priority commands reach the list, and start reaches the service.
    view->SelectRange(otherRow, otherRow, false);
    QVERIFY(view->ExecuteCommand(ID_PRIORITY_1));
    const uint32_t other = view->SelectedIds().front();
    QCOMPARE(f->Record(other).Priority, 0u);
    QVERIFY(view->ExecuteCommand(ID_START));
    QVERIFY(ViewFixture::Until([&] { return f->Record(other).Status != kStatusManual; }));
  }

  void deletingARunningDownloadStopsItFirst() {
    // A server that sends the head and a little of a large body, then stalls.
    zvtest::FakeTcpServer server([](zvtest::FakeConn& c) {
      c.ReadUntil("\r\n\r\n");
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\nAccept-Ranges: bytes\r\n\r\n");
      c.Send(std::string(65536, 'x'));
      c.WaitPeerClose(60000);
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/big.bin";
    const uint32_t id = f->Add("big.bin", kStatusManual, 0, url);
    MakeView();
    ShowAll(1);
    view->SelectRange(0, 0, false);
    QVERIFY(view->ExecuteCommand(ID_START));
    QVERIFY(ViewFixture::Until([&] { return f->Record(id).Status == kStatusDownloading; }));
    QVERIFY(ViewFixture::Until([&] { return f->Record(id).TotalBytesReceived > 0; }));
    const std::string temp = f->Record(id).TempFileName;
    QVERIFY(!temp.empty());
    QVERIFY(FileExists(temp));
    QVERIFY(view->IsCommandEnabled(ID_DELETE));
    QVERIFY(view->ExecuteCommand(ID_DELETE));
    QVERIFY(ViewFixture::Until([&] { return view->Model()->rowCount() == 0; }));
    DownloadRecord gone;
    QVERIFY(!f->store->GetDownload(id, gone));
    QCOMPARE(f->service->StateOf(id), CDownloadService::kUnknown);
    QVERIFY(ViewFixture::Until([&] { return !FileExists(temp); }));
    // Shredding (on by default) told the frame it began and ended.
    QVERIFY(ViewFixture::Until([&] { return shredPosts.size() == 2; }));
    QCOMPARE(shredPosts[0], 1044u);
    QCOMPARE(shredPosts[1], 1045u);
    QVERIFY(ViewFixture::Until([&] { return !view->Worker()->Busy(); }));
  }
};

QTEST_MAIN(ListViewTest)
#include "listview_qtest.moc"
