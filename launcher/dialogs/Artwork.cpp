/*
 * Draws pictures with QPainter at run time, so no image files are loaded. One helper paints the
 * arrow-and-tray mark in fractions of a given rectangle, and both the icon and the banner reuse it
 * at their own sizes. The results are QPixmaps, which need a living QApplication, so these
 * functions are called while a dialog is being built.
 */
#include "launcher/dialogs/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace zvl {

namespace {

// A down arrow into a tray: the download manager's mark.
void PaintMark(QPainter& p, const QRectF& r, const QColor& color) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // Fractions of the rectangle let the mark scale: at a width of 100 the shaft runs from 38 to 62
  // and the head from 18 to 82.
  const qreal w = r.width(), h = r.height();
  QPainterPath arrow;
  arrow.moveTo(r.left() + w * 0.38, r.top() + h * 0.08);
  arrow.lineTo(r.left() + w * 0.62, r.top() + h * 0.08);
  arrow.lineTo(r.left() + w * 0.62, r.top() + h * 0.45);
  arrow.lineTo(r.left() + w * 0.82, r.top() + h * 0.45);
  arrow.lineTo(r.left() + w * 0.50, r.top() + h * 0.75);
  arrow.lineTo(r.left() + w * 0.18, r.top() + h * 0.45);
  arrow.lineTo(r.left() + w * 0.38, r.top() + h * 0.45);
  arrow.closeSubpath();
  p.drawPath(arrow);
  p.drawRoundedRect(QRectF(r.left() + w * 0.10, r.top() + h * 0.82, w * 0.80, h * 0.12), 2, 2);
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x6f, 0xb5));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    // The inset keeps the mark inside the rounded square: at size 32 it starts at (4.8, 3.84) and
    // measures 22.4 by 24.32.
    PaintMark(p, QRectF(size * 0.15, size * 0.12, size * 0.7, size * 0.76), Qt::white);
    icon.addPixmap(pm);
  }
  return icon;
}

QPixmap BannerPicture(int width, int height) {
  QPixmap pm(width, height);
  QPainter p(&pm);
  QLinearGradient g(0, 0, width, 0);
  g.setColorAt(0, QColor(0xff, 0xff, 0xff));
  g.setColorAt(1, QColor(0xd6, 0xe6, 0xf5));
  p.fillRect(pm.rect(), g);
  // At 600 by 60 the mark is 52 pixels square at x 532, which leaves 16 pixels free on the right.
  PaintMark(p, QRectF(width - height - 8, 4, height - 8, height - 8), QColor(0x1f, 0x6f, 0xb5));
  // PaintMark leaves the painter without a pen, so one must be set again or the bottom line would
  // not show.
  p.setPen(QColor(0xa0, 0xa0, 0xa0));
  p.drawLine(0, height - 1, width, height - 1);
  return pm;
}

QPixmap OptionsPagePicture() {
  QPixmap pm(360, 96);
  pm.fill(QColor(0xf0, 0xf0, 0xf0));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(0x80, 0x80, 0x80));
  // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the shrink
  // by 1.
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  p.fillRect(QRect(1, 1, 358, 18), QColor(0x1f, 0x6f, 0xb5));
  p.setPen(Qt::white);
  p.drawText(QRect(6, 1, 350, 18), Qt::AlignVCenter, QStringLiteral("Options - URLCatcher"));
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(QRect(14, 36, 12, 12));
  p.setPen(QPen(QColor(0x1f, 0x6f, 0xb5), 2));
  p.drawLine(16, 42, 19, 46);
  p.drawLine(19, 46, 24, 38);
  p.setPen(Qt::black);
  p.drawText(QRect(34, 32, 300, 20), Qt::AlignVCenter, QStringLiteral("Integrate with Firefox"));
  p.setPen(QPen(Qt::red, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRect(8, 28, 200, 28), 6, 6);
  return pm;
}

}  // namespace zvl
