/*
 * Runs a small floating window that can be dragged, clicked and dropped on. The skin from MakeSkin
 * is both the picture painted and, through SkinRegion, the window's shape. Press, move and release
 * share pressed_, moved_ and two start points, from which the release tells a click from a drag.
 * Hovering starts a one-shot timer that shows the text last given to UpdateSpeed. Drag enter and
 * drop both judge their data with DroppedLinkText, so they agree on what is accepted.
 */
#include "ui/panes/DropWindow.h"

#include <QRegion>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include "foundation/DisplayText.h"
#include "ui/panes/OScopeCtrl.h"
#include "ui/panes/rules/DropRules.h"

namespace {

// The skin: a rounded blue-grey plate; everything white is cut away by the mask.
QPixmap MakeSkin() {
  QPixmap pm(CDropWindow::kWidth, CDropWindow::kHeight);
  pm.fill(Qt::white);
  QPainter p(&pm);
  // Smoothed edges would blend into nearly white pixels, which SkinRegion would keep as part of
  // the window.
  p.setRenderHint(QPainter::Antialiasing, false);
  QPainterPath path;
  // One pixel smaller than the pixmap each way, so the outline at the right and bottom still falls
  // inside it.
  path.addRoundedRect(QRectF(0, 0, CDropWindow::kWidth - 1, CDropWindow::kHeight - 1), 9, 9);
  QLinearGradient g(0, 0, 0, CDropWindow::kHeight);
  g.setColorAt(0, QColor(70, 84, 120));
  g.setColorAt(1, QColor(30, 38, 60));
  p.fillPath(path, g);
  p.setPen(QColor(133, 146, 181));
  p.drawPath(path);
  return pm;
}

// Every pixel of the skin that is not white, row by row.
QRegion SkinRegion(const QImage& skin) {
  // Joins each row's coloured runs as rectangles one pixel high: with white at 0 to 2 and colour
  // from 3 to 96, the row adds a piece at 3 that is 94 wide. Alpha is forced to opaque before
  // comparing, so only the colour counts.
  QRegion region;
  const QRgb white = qRgb(255, 255, 255);
  for (int y = 0; y < skin.height(); ++y) {
    int x = 0;
    while (x < skin.width()) {
      while (x < skin.width() && (skin.pixel(x, y) | 0xff000000u) == white) ++x;
      const int start = x;
      while (x < skin.width() && (skin.pixel(x, y) | 0xff000000u) != white) ++x;
      // A row ending in white leaves x equal to start at the edge, and no empty piece is added.
      if (x > start) region += QRect(start, y, x - start, 1);
    }
  }
  return region;
}

}  // namespace

// The first URL that is not a local file wins. If the data has URLs but all are local files, the
// result is empty even when it carries text too; text counts only without URLs.
QString DroppedLinkText(const QMimeData* data) {
  if (data == nullptr) return {};
  if (data->hasUrls()) {
    for (const QUrl& u : data->urls()) {
      if (!u.isLocalFile()) return u.toString();
    }
    return {};
  }
  if (data->hasText()) return data->text().trimmed();
  return {};
}

CDropWindow::CDropWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), skin_(MakeSkin()) {
  setObjectName(QStringLiteral("166"));
  setAttribute(Qt::WA_TranslucentBackground, false);
  setFixedSize(kWidth, kHeight);
  setAcceptDrops(true);
  setCursor(Qt::ArrowCursor);
  setWindowOpacity(kOpacity);
  // White parts of the skin are not part of the window.
  setMask(SkinRegion(skin_.toImage()));
  scope_ = new COScopeCtrl(this, true);
  // Leaves 6 pixels at the sides and 4 above and below, so the graph is 88 by 42.
  scope_->setGeometry(6, 4, kWidth - 12, kHeight - 8);
  scope_->SetRange(0, 1, 1);
  scope_->SetColours(QColor(30, 38, 60), QColor(133, 146, 181), QColor(0, 255, 0), QColor(255, 255, 255));
  // The window, not the graph, takes the pointer: it is dragged by any part.
  scope_->setAttribute(Qt::WA_TransparentForMouseEvents);
  hover_ = new QTimer(this);
  hover_->setSingleShot(true);
  hover_->setInterval(1500);
  connect(hover_, &QTimer::timeout, this, [this] {
    if (!tooltip_.isEmpty()) QToolTip::showText(mapToGlobal(QPoint(0, height())), tooltip_, this);
  });
}

void CDropWindow::Place(const std::vector<uint8_t>& location) {
  // Gives saved a starting value, since the outcome of DecodeLocation is not checked.
  droprules::Rect saved = droprules::kDefaultPlace;
  droprules::DecodeLocation(location, saved);
  // The window is as large as its skin whatever was saved.
  saved.right = saved.left + kWidth;
  saved.bottom = saved.top + kHeight;
  std::vector<droprules::Rect> screens;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect a = s->availableGeometry();
    // Right and bottom lie one past the last pixel. QRect::right() would give 1919 for a screen
    // 1920 wide at 0, so the width is added instead; Location builds its rectangle the same way.
    screens.push_back({a.left(), a.top(), a.left() + a.width(), a.top() + a.height()});
  }
  const droprules::Rect r = droprules::PlaceOnScreens(saved, screens);
  move(r.left, r.top);
}

std::vector<uint8_t> CDropWindow::Location() const {
  const QPoint p = pos();
  return droprules::EncodeLocation({p.x(), p.y(), p.x() + width(), p.y() + height()});
}

void CDropWindow::UpdateSpeed(uint64_t bytesPerSecond, const QString& tooltip) {
  tooltip_ = tooltip;
  // Whole kilobytes: 1535 bytes per second plots as 1.
  scope_->AppendPoint(static_cast<double>(bytesPerSecond / 1024));
  // An idle window says nothing rather than the last speed it saw.
  scope_->SetTitle(bytesPerSecond != 0 ? QString::fromStdString(SpeedText(bytesPerSecond)) : QString());
  scope_->repaint();
}

void CDropWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, skin_);
}

void CDropWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    pressed_ = true;
    moved_ = false;
    pressGlobal_ = e->globalPosition().toPoint();
    pressWindow_ = pos();
  }
  e->accept();
}

void CDropWindow::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return;
  // Measured in global coordinates, because the window moves under the pointer and a local
  // position would shift with it.
  const QPoint delta = e->globalPosition().toPoint() - pressGlobal_;
  // Small jitters do not start a drag. Once moved_ is set the limit no longer applies, so the
  // window follows the pointer even back to its start.
  if (!moved_ && delta.manhattanLength() <= droprules::kClickSlop) return;
  moved_ = true;
  move(pressWindow_ + delta);
}

void CDropWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    const QPoint at = e->globalPosition().toPoint();
    // Comparing the position as well catches a window that was moved by something other than
    // mouseMoveEvent.
    const bool windowMoved = moved_ || pos() != pressWindow_;
    if (droprules::IsClick(pressGlobal_.x(), pressGlobal_.y(), at.x(), at.y(), windowMoved)) emit clicked();
    return;
  }
  if (e->button() == Qt::RightButton && menu_ != nullptr) {
    // Stops a pending tooltip from appearing over the menu.
    hover_->stop();
    QToolTip::hideText();
    menu_->popup(e->globalPosition().toPoint());
  }
}

// The tooltip comes after 1.5 seconds, unless leaving the window or opening the menu stops the
// timer first.
void CDropWindow::enterEvent(QEnterEvent*) { hover_->start(); }

void CDropWindow::leaveEvent(QEvent*) {
  hover_->stop();
  QToolTip::hideText();
}

void CDropWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (!DroppedLinkText(e->mimeData()).isEmpty()) {
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}

void CDropWindow::dropEvent(QDropEvent* e) {
  // Read again from the drop's own data; nothing is remembered from the drag enter.
  const QString text = DroppedLinkText(e->mimeData());
  if (text.isEmpty()) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
  emit dropped(text);
}
