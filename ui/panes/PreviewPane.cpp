/*
 * Shows the file of the selected download as a picture, or its path over a type icon when there is
 * no picture. CMyPreviewView turns selection changes and store notifications into calls on its
 * CFilePreviewCtrl, which holds the record and the image and does the painting. Each change of
 * content raises a generation number, and a background read hands its picture back through a
 * queued call that counts only while that number still matches. The Loader, shared by control and
 * reads, tells a late read whether the control still exists.
 */
#include "ui/panes/PreviewPane.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QVBoxLayout>

#include "downloadlist/DownloadListStore.h"
#include "foundation/FileHelpers.h"
#include "foundation/StringTable.h"
#include "foundation/ThreadLib.h"
#include "translations/StringIds.h"
#include "ui/panes/StoreWatch.h"
#include "ui/panes/rules/PaneRules.h"

namespace {

QString T(uint32_t id) { return QString::fromStdString(ZvString(id)); }

// Pictures larger than this are read scaled down: the pane never shows more.
constexpr int kMaxSide = 4096;

// Returns a null image when the file is missing or not a picture Qt can decode. The size comes
// from the header where the format gives it, so a large picture is scaled while it is read: 8192 x
// 2048 becomes 4096 x 1024. When the size is unknown the picture is read unscaled.
QImage ReadPicture(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide)) {
    reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
  }
  return reader.read();
}

// The 120 x 120 picture drawn behind everything: a plain page.
void DrawPlaceholder(QPainter& p, const QRect& r) {
  // Centred in the 120 x 120 square: 28 + 64 + 28 across and 14 + 92 + 14 down. The loop below
  // draws six lines, from 34 to 94 pixels under the top of the square.
  const QRect page(r.left() + 28, r.top() + 14, 64, 92);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(225, 225, 225), 2));
  p.setBrush(QColor(248, 248, 248));
  p.drawRoundedRect(page, 4, 4);
  for (int y = page.top() + 20; y < page.bottom() - 10; y += 12) p.drawLine(page.left() + 10, y, page.right() - 10, y);
  p.restore();
}

}  // namespace

// Shared by the control and its background reads. The control clears
// `receiver` under the lock when it goes, so a read that ends later finds
// nobody to tell.
struct CFilePreviewCtrl::Loader {
  std::mutex mutex;
  CFilePreviewCtrl* receiver = nullptr;
};

namespace {

// What one read needs, copied so that the thread never touches the control's own fields. The
// shared pointer keeps the mutex alive even when the control goes first.
struct LoadJob {
  std::shared_ptr<CFilePreviewCtrl::Loader> loader;
  QString path;
  uint64_t generation = 0;
};

}  // namespace

CFilePreviewCtrl::CFilePreviewCtrl(QWidget* parent) : QWidget(parent), loader_(std::make_shared<Loader>()) {
  setObjectName(QStringLiteral("FilePreview"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  loader_->receiver = this;
}

// Waits for a read that is just posting its result. Calls already posted to this object are
// discarded by Qt when the QObject is destroyed.
CFilePreviewCtrl::~CFilePreviewCtrl() {
  std::lock_guard<std::mutex> g(loader_->mutex);
  loader_->receiver = nullptr;
}

// The number is raised before StartLoad, so the new read carries the new value. Without an
// existing file no read starts and imageLoaded is not emitted; the path and icon are painted
// instead.
void CFilePreviewCtrl::SetContent(const std::optional<DownloadRecord>& record, bool reload) {
  if (!reload && record && record_ && record->URLID == record_->URLID && !several_) return;
  several_ = false;
  ++generation_;  // a read under way for the old content is dropped
  image_ = QImage();
  record_ = record;
  if (record_ && !record_->FileName.empty() && FileExists(record_->FileName)) StartLoad(record_->FileName);
  update();
}

// Dropping the record makes ShownId() 0, so the view ignores notifications until one download is
// selected again.
void CFilePreviewCtrl::SetSeveralSelected(bool several) {
  ++generation_;
  record_.reset();
  image_ = QImage();
  several_ = several;
  update();
}

void CFilePreviewCtrl::SetActualSize(bool actual) {
  actualSize_ = actual;
  update();
}

// The job belongs to the thread once it has started, and its unique_ptr frees it there. If
// creating or starting the thread fails, the job is deleted here and the picture is read on the
// calling thread.
void CFilePreviewCtrl::StartLoad(const std::string& path) {
  auto* job = new LoadJob{loader_, QString::fromStdString(path), generation_};
  auto run = [](void* data) -> uint32_t {
    std::unique_ptr<LoadJob> j(static_cast<LoadJob*>(data));
    // Decoded before the lock is taken, so a slow file does not hold up the control's destructor.
    QImage image = ReadPicture(j->path);
    std::lock_guard<std::mutex> g(j->loader->mutex);
    CFilePreviewCtrl* to = j->loader->receiver;
    if (to == nullptr) return 0;
    const uint64_t generation = j->generation;
    // Posted with the lock still held, so the control cannot be destroyed between the null check
    // and the posting.
    QMetaObject::invokeMethod(
        to,
        [to, generation, image = std::move(image)]() mutable {
          // Runs on the control's thread, where generation_ is changed too, so no lock is needed.
          // A read started as number 4 is dropped if the selection has since raised the number to
          // 5.
          if (generation != to->generation_) return;
          to->image_ = std::move(image);
          to->update();
          emit to->imageLoaded(!to->image_.isNull());
        },
        Qt::QueuedConnection);
    return 0;
  };
  const uint32_t id = ThreadLib::Create(run, job);
  if (id != 0) {
    ThreadLib::SetName(id, "PreviewLoader");
    if (ThreadLib::Start(id)) return;
  }
  // No thread to be had: read it here rather than show nothing.
  delete job;
  image_ = ReadPicture(QString::fromStdString(path));
  emit imageLoaded(!image_.isNull());
}

// The widget is marked opaque, so the whole area has to be filled here first. Then one of three
// contents is drawn: the picture, the path with an icon, or a text about the selection.
void CFilePreviewCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int W = width(), H = height();
  p.fillRect(rect(), Qt::white);
  lastImageRect_ = QRect();
  if (W <= 0 || H <= 0) return;
  DrawPlaceholder(p, QRect(W > 120 ? (W - 120) / 2 : 0, H > 120 ? (H - 120) / 2 : 0, 120, 120));
  QFont f = font();
  f.setBold(true);
  f.setPointSizeF(8.5);
  p.setFont(f);
  p.setPen(Qt::black);
  if (!image_.isNull()) {
    QRect target;
    if (actualSize_) {
      // The origin turns negative for a picture larger than the pane, which shows its middle: 1000
      // pixels wide in a pane of 400 starts at -300.
      target = QRect((W - image_.width()) / 2, (H - image_.height()) / 2, image_.width(), image_.height());
    } else {
      const panes::Rect r = panes::PreviewRect(image_.width(), image_.height(), W, H);
      target = QRect(r.x, r.y, r.w, r.h);
    }
    if (!target.isEmpty()) {
      p.setRenderHint(QPainter::SmoothPixmapTransform, true);
      p.drawImage(target, image_);
      lastImageRect_ = target;
    }
    return;
  }
  if (record_) {
    p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWrapAnywhere,
               QString::fromStdString(record_->FileName));
    static QMimeDatabase db;
    // Matching by extension alone decides the type from the name, so it works before the file
    // exists and reads nothing from disk while painting.
    const QMimeType t = db.mimeTypeForFile(QString::fromStdString(NamePart(record_->FileName)),
                                           QMimeDatabase::MatchExtension);
    const QIcon icon = QIcon::fromTheme(t.iconName(), QIcon::fromTheme(t.genericIconName()));
    // The icon is centred in the area below the top 50 pixels. In a pane of 200 x 250 it lands at
    // x = 84 and y = 134.
    const QRect below(0, 50, W, qMax(0, H - 50));
    const int x = below.width() < 34 ? 0 : below.left() + (below.width() - 32) / 2;
    const int y = below.height() < 34 ? 0 : below.top() + (below.height() - 32) / 2;
    if (!icon.isNull()) icon.paint(&p, QRect(x, y, 32, 32));
    return;
  }
  p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
             T(several_ ? IDS_PREVIEW_MULTI_SELECTED : IDS_NOTHING_SELECTED));
}

CMyPreviewView::CMyPreviewView(CDownloadListStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  setObjectName(QStringLiteral("PreviewView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  ctrl_ = new CFilePreviewCtrl(this);
  layout->addWidget(ctrl_);
  watch_ = std::make_unique<CStoreWatch>(store_, this, [this](const ListNotification& n) { OnNotification(n); });
}

// The watch goes first, while the child control that its callback uses still exists.
CMyPreviewView::~CMyPreviewView() { watch_.reset(); }

// The texts are looked up at each paint, so a repaint is enough to change the language.
void CMyPreviewView::Retranslate() { ctrl_->update(); }

void CMyPreviewView::SetSelection(const QVector<uint32_t>& ids) {
  if (ids.isEmpty()) {
    ctrl_->SetContent(std::nullopt);
  } else if (ids.size() == 1) {
    Show(ids.front(), false);
  } else {
    ctrl_->SetSeveralSelected(true);
  }
}

// A download that is no longer in the store clears the pane.
void CMyPreviewView::Show(uint32_t id, bool reload) {
  DownloadRecord r;
  if (store_.GetDownload(id, r)) {
    ctrl_->SetContent(r, reload);
  } else {
    ctrl_->SetContent(std::nullopt);
  }
}

// Progress notifications are passed over, so a running download does not cause the file to be read
// again and again. The reload flag is needed below because SetContent would otherwise ignore the
// same download.
void CMyPreviewView::OnNotification(const ListNotification& n) {
  const uint32_t shown = ctrl_->ShownId();
  if (shown == 0 || n.downloadId != shown) return;
  if (n.kind == kNotifyDeleted) {
    ctrl_->SetContent(std::nullopt);
  } else if ((n.kind == kNotifyStatus && n.status == kStatusCompleted) || n.kind == kNotifyChanged) {
    // Its file is there now (or has another name): read it again.
    Show(shown, true);
  }
}

void CMyPreviewView::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  auto* group = new QActionGroup(&menu);
  QAction* fit = menu.addAction(T(IDS_PREVIEW_FIT));
  QAction* actual = menu.addAction(T(IDS_PREVIEW_ACTUAL_SIZE));
  for (QAction* a : {fit, actual}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  fit->setObjectName(QStringLiteral("PreviewFit"));
  actual->setObjectName(QStringLiteral("PreviewActualSize"));
  (ctrl_->ActualSize() ? actual : fit)->setChecked(true);
  // Null when the menu is dismissed; then neither comparison holds and the mode stays as it was.
  QAction* chosen = menu.exec(e->globalPos());
  if (chosen == fit) ctrl_->SetActualSize(false);
  if (chosen == actual) ctrl_->SetActualSize(true);
}
