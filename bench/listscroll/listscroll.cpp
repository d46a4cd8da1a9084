// How fast the download list paints while the user scrolls through a long
// list: the list view of the window (its model, delegate and tree control)
// over a list of many downloads, painted page after page on the offscreen
// platform. Run by hand after scripts/build:
//   build/bench/listscroll/bench_listscroll FOLDER
// where FOLDER holds a list filled by `bench_listsort N --fill FOLDER`.
// Prints the time to paint one page (a screenful of rows read from the store
// and drawn) for paging down from the top, for jumps to random places (a
// dragged scroll bar: every row new), and for repainting a page in place.
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "downloadlist/ListService.h"
#include "foundation/ThreadLib.h"
#include "platform/MessagePost.h"
#include "ui/list/ListDelegate.h"
#include "ui/list/ListIcons.h"
#include "ui/list/ListModel.h"
#include "ui/list/ZVListCtrl.h"

namespace {

struct Figures {
  double median, p95, max;
};

Figures Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return {0, 0, 0};
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back()};
}

void Print(const char* what, size_t pages, const Figures& f) {
  std::printf("%-34s %5zu pages: median %6.2f ms, p95 %6.2f ms, max %6.2f ms\n", what, pages, f.median, f.p95, f.max);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_listscroll FOLDER\n");
    return 2;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ThreadLib::Initialize();
  int rc = 0;
  {
    CDownloadListStore store;
    DownloadListOptions o;
    o.folder = argv[1];
    o.durable = false;
    o.daysToKeep = 1000000;
    if (store.Open(false, o) != 1) {
      std::fprintf(stderr, "cannot open the list in %s\n", argv[1]);
      return 1;
    }
    CListService service(store);
    CListIcons icons;
    CListModel model(service, store, icons);
    platform::SetUiPostSink([&model](uint32_t msg, uintptr_t w, intptr_t) {
      if (msg == kMsgListNotification) {
        TakePostedNotification(w);
        return;
      }
      if (msg == kMsgListCount)
        QMetaObject::invokeMethod(&model, [&model, w] { model.SetCount(static_cast<uint32_t>(w)); });
    });
    service.Init();
    service.Start();
    const uint32_t n = store.Count();
    service.SetView(kViewStatus, kSelAll, true);
    while (static_cast<uint32_t>(model.rowCount()) != n) QApplication::processEvents(QEventLoop::WaitForMoreEvents);

    CZVListCtrl view;
    view.setModel(&model);
    view.setItemDelegate(new CListDelegate(&view));
    view.resize(1280, 720);
    view.show();
    QApplication::processEvents();
    int first = 0, last = -1;
    view.VisibleRows(first, last);
    const int pageRows = std::max(1, last - first + 1);
    QScrollBar* bar = view.verticalScrollBar();
    std::printf("%u downloads, %d rows a page\n", n, pageRows);

    auto paintAt = [&](int value) {
      bar->setValue(value);
      QElapsedTimer t;
      t.start();
      view.viewport()->repaint();
      return t.nsecsElapsed() / 1e6;
    };
    // Paging down from the top: each page's rows are read for the first time.
    std::vector<double> down;
    for (int v = 0; v <= bar->maximum() && down.size() < 2000; v += pageRows) down.push_back(paintAt(v));
    Print("page down from the top", down.size(), Summarise(down));
    // Jumps to random places, as when the scroll bar is dragged.
    std::vector<double> jumps;
    uint32_t seed = 777;
    for (int k = 0; k < 500; ++k) {
      seed = seed * 1103515245u + 12345u;
      jumps.push_back(paintAt(static_cast<int>(seed % static_cast<uint32_t>(bar->maximum() + 1))));
    }
    Print("jump to a random place", jumps.size(), Summarise(jumps));
    // The same page again (its rows cached): the cost of the drawing alone.
    std::vector<double> again;
    for (int k = 0; k < 200; ++k) again.push_back(paintAt(bar->value()));
    Print("repaint of the same page", again.size(), Summarise(again));

    service.Stop();
    platform::SetUiPostSink({});
    store.Close();
    if (n == 0) rc = 1;
  }
  ThreadLib::Shutdown();
  return rc;
}
