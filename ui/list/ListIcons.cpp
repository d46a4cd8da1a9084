/*
 * Supplies the list's images from two sources: glyphs painted here and icons of the desktop theme.
 * The constructor prepares the status images, the missing-file image and the generic file icon
 * once, so that later calls mostly hand out copies. File type icons are resolved on first use and
 * then kept by extension, with the generic icon as the last choice. The two static helpers, Drawn
 * and Themed, use no member state and work without an instance.
 */
#include "ui/list/ListIcons.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// Paints the glyph once per size and collects the pixmaps in one icon, from which Qt picks the
// best match when drawing.
QIcon CListIcons::Drawn(Glyph glyph, const QColor& colour) {
  QIcon icon;
  // Drawn at each size, so they stay sharp at high pixel densities.
  for (int size : {16, 24, 32, 48}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyphs are laid out on a 16 by 16 grid. At size 24 the factor is 1.5, so a pen 1.6 wide
    // becomes 2.4 pixels; the division must be in floating point, or 24 / 16 would give 1.
    p.scale(size / 16.0, size / 16.0);
    const QColor white(255, 255, 255);
    // Besides painting the round background, this leaves a white brush and a white round-capped
    // pen set for the sign on top. It must therefore run before the sign is drawn.
    auto disc = [&] {
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setBrush(white);
      p.setPen(QPen(white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };
    switch (glyph) {
      case Glyph::Play: {
        disc();
        QPainterPath path;
        path.moveTo(6, 4.5);
        path.lineTo(11.5, 8);
        path.lineTo(6, 11.5);
        path.closeSubpath();
        // The outline is switched off for filled shapes; with the pen still on, they would grow by
        // 0.8 units on each side.
        p.setPen(Qt::NoPen);
        p.drawPath(path);
        break;
      }
      case Glyph::Pause:
        disc();
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(5, 4.5, 2, 7));
        p.drawRect(QRectF(9, 4.5, 2, 7));
        break;
      case Glyph::Check:
        disc();
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.7), QPointF(11.5, 5.5)}));
        break;
      case Glyph::Cross:
        disc();
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        break;
      case Glyph::Clock:
        disc();
        p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
        p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
        break;
      case Glyph::Plus:
        disc();
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        break;
      case Glyph::Dots:
        disc();
        p.setPen(Qt::NoPen);
        for (double x : {5.0, 8.0, 11.0}) p.drawEllipse(QPointF(x, 8), 1.1, 1.1);
        break;
      case Glyph::Arrow:
        disc();
        p.drawLine(QPointF(8, 4), QPointF(8, 11));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(5, 8.5), QPointF(8, 11.5), QPointF(11, 8.5)}));
        break;
      case Glyph::Folder: {
        // Folder, Question and Tray have no disc behind them, so they set both pen and brush
        // themselves instead of relying on what disc() leaves.
        p.setPen(QPen(colour.darker(130), 0.8));
        p.setBrush(colour);
        QPainterPath path;
        path.moveTo(1.5, 4);
        path.lineTo(6, 4);
        path.lineTo(7.5, 5.5);
        path.lineTo(14.5, 5.5);
        path.lineTo(14.5, 13);
        path.lineTo(1.5, 13);
        path.closeSubpath();
        p.drawPath(path);
        break;
      }
      // Draws a white page outlined in the given colour, with a cross on it. The cross is a fixed
      // red, so the colour argument changes only the outline.
      case Glyph::Question:
        p.setPen(QPen(colour, 1.2));
        p.setBrush(QColor(255, 255, 255));
        p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
        p.setPen(QPen(QColor(200, 40, 40), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(10, 10));
        p.drawLine(QPointF(10, 6), QPointF(6, 10));
        break;
      case Glyph::Tray:
        p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(2, 9), QPointF(2, 13.5), QPointF(14, 13.5), QPointF(14, 9)}));
        p.drawLine(QPointF(8, 2), QPointF(8, 10));
        p.drawPolyline(QPolygonF({QPointF(5, 7), QPointF(8, 10), QPointF(11, 7)}));
        break;
    }
    // Painting has to be finished before the pixmap is handed to the icon.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

// Names are tried in order of preference, and the array must end with nullptr, the loop's only
// stop. The fallback is returned when the theme has none of them.
QIcon CListIcons::Themed(const char* const* names, const QIcon& fallback) {
  for (const char* const* n = names; *n != nullptr; ++n) {
    if (QIcon::hasThemeIcon(QLatin1String(*n))) return QIcon::fromTheme(QLatin1String(*n));
  }
  return fallback;
}

CListIcons::CListIcons() {
  // By status: failed, stopped, completed, queued, added, scheduled,
  // connecting, downloading. Drawn images keep the states apart by colour,
  // which the theme's symbolic icons do not; so the drawn ones are used.
  status_[0] = Drawn(Glyph::Cross, QColor(204, 51, 51));
  status_[1] = Drawn(Glyph::Pause, QColor(120, 128, 140));
  status_[2] = Drawn(Glyph::Check, QColor(46, 160, 67));
  status_[3] = Drawn(Glyph::Dots, QColor(214, 150, 20));
  status_[4] = Drawn(Glyph::Plus, QColor(90, 110, 140));
  status_[5] = Drawn(Glyph::Clock, QColor(128, 90, 180));
  status_[6] = Drawn(Glyph::Play, QColor(60, 140, 200));
  status_[7] = Drawn(Glyph::Arrow, QColor(30, 110, 210));
  missing_ = Drawn(Glyph::Question, QColor(130, 130, 130));
  static const char* const kFile[] = {"text-x-generic", "application-x-generic", nullptr};
  // The drawn image is passed as the fallback, so this icon is set even when the theme has neither
  // name.
  genericFile_ = Themed(kFile, Drawn(Glyph::Question, QColor(150, 150, 150)));
}

// The status number is used directly as the array index, so the order in the constructor must
// match the status values. Numbers outside 0 to 7 give a null icon instead of reading past the
// array.
QIcon CListIcons::Status(int32_t status) const {
  if (status < 0 || status > 7) return {};
  return status_[status];
}

QIcon CListIcons::File(const QString& fileName) {
  // Lower case lets "A.ZIP" and "b.zip" share one entry. Only the part after the last dot counts,
  // so "a.tar.gz" is kept under "gz", and names without an extension share the empty key.
  const QString ext = QFileInfo(fileName).suffix().toLower();
  auto it = byExtension_.constFind(ext);
  if (it != byExtension_.constEnd()) return *it;
  // By name alone: the file is never opened.
  static const QMimeDatabase db;
  const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  QIcon icon;
  // Tries the exact icon of the type, then the icon of its broader family, then the generic one.
  if (QIcon::hasThemeIcon(type.iconName())) icon = QIcon::fromTheme(type.iconName());
  else if (QIcon::hasThemeIcon(type.genericIconName())) icon = QIcon::fromTheme(type.genericIconName());
  else icon = genericFile_;
  // The fallback is stored as well, so an unknown extension does not repeat the MIME and theme
  // lookups at each paint.
  byExtension_.insert(ext, icon);
  return icon;
}
