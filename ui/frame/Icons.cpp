/*
 * Turns command ids and glyph names into QIcons. A command id is looked up in a table that pairs
 * it with a theme icon name, a glyph name and a colour; the theme's icon wins, and the glyph
 * stands in where the theme has none. Glyphs are drawn in a unit square by an icon engine, so one
 * description serves whatever size is asked. The program and tray icons come from SVG resources,
 * which must be registered before their paths can be read.
 */
#include "ui/frame/Icons.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <cstring>

#include "translations/StringIds.h"

// The icons are built into the frame's static library; its resources are
// registered once, before the first icon is asked for.
static void InitFrameResources() { Q_INIT_RESOURCE(frame); }

namespace zvui {
namespace {

// Paints one glyph into a square of side 1 (scaled by the painter).
void PaintGlyph(QPainter& p, const QString& g, const QColor& c) {
  // Widths and coordinates are fractions of the square: at 24 pixels this pen is 2.4 pixels wide.
  // A name that matches no branch paints nothing, which leaves the icon transparent rather than
  // failing.
  QPen pen(c, 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  if (g == "plus") {
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(0.08, 0.08, 0.84, 0.84));
    p.setPen(QPen(Qt::white, 0.11, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0.5, 0.3), QPointF(0.5, 0.7));
    p.drawLine(QPointF(0.3, 0.5), QPointF(0.7, 0.5));
  } else if (g == "play") {
    QPainterPath path;
    path.moveTo(0.28, 0.16);
    path.lineTo(0.84, 0.5);
    path.lineTo(0.28, 0.84);
    path.closeSubpath();
    p.setBrush(c);
    p.drawPath(path);
  } else if (g == "stop") {
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0.2, 0.2, 0.6, 0.6), 0.08, 0.08);
  } else if (g == "playall") {
    QPainterPath path;
    path.moveTo(0.12, 0.2);
    path.lineTo(0.5, 0.5);
    path.lineTo(0.12, 0.8);
    path.closeSubpath();
    path.moveTo(0.5, 0.2);
    path.lineTo(0.88, 0.5);
    path.lineTo(0.5, 0.8);
    path.closeSubpath();
    p.setBrush(c);
    p.drawPath(path);
  } else if (g == "stopall") {
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0.1, 0.25, 0.35, 0.5), 0.05, 0.05);
    p.drawRoundedRect(QRectF(0.55, 0.25, 0.35, 0.5), 0.05, 0.05);
  } else if (g == "trash") {
    p.drawLine(QPointF(0.18, 0.24), QPointF(0.82, 0.24));
    p.drawLine(QPointF(0.4, 0.14), QPointF(0.6, 0.14));
    QPainterPath body;
    body.moveTo(0.25, 0.3);
    body.lineTo(0.31, 0.86);
    body.lineTo(0.69, 0.86);
    body.lineTo(0.75, 0.3);
    p.drawPath(body);
    p.drawLine(QPointF(0.43, 0.4), QPointF(0.44, 0.76));
    p.drawLine(QPointF(0.57, 0.4), QPointF(0.56, 0.76));
  } else if (g == "gear") {
    p.drawEllipse(QRectF(0.3, 0.3, 0.4, 0.4));
    // Eight teeth, 45 degrees apart, drawn from radius 0.22 to 0.38 around the centre. Save and
    // restore undo the turn, so the angles do not add up from one tooth to the next.
    for (int i = 0; i < 8; ++i) {
      p.save();
      p.translate(0.5, 0.5);
      p.rotate(i * 45.0);
      p.drawLine(QPointF(0, -0.22), QPointF(0, -0.38));
      p.restore();
    }
  } else if (g == "update") {
    // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock. This
    // arc starts at 30 degrees and spans 280, so it ends at 310; the arrow head sits at its start.
    p.drawArc(QRectF(0.18, 0.18, 0.64, 0.64), 30 * 16, 280 * 16);
    QPainterPath head;
    head.moveTo(0.78, 0.16);
    head.lineTo(0.8, 0.38);
    head.lineTo(0.58, 0.34);
    p.drawPath(head);
  } else if (g == "batch") {
    for (int i = 0; i < 3; ++i) {
      double y = 0.22 + i * 0.26;
      p.drawLine(QPointF(0.36, y), QPointF(0.86, y));
      p.setBrush(c);
      p.drawEllipse(QPointF(0.18, y), 0.05, 0.05);
      p.setBrush(Qt::NoBrush);
    }
  } else if (g == "harvest") {
    p.drawEllipse(QRectF(0.12, 0.12, 0.46, 0.46));
    p.drawLine(QPointF(0.52, 0.52), QPointF(0.86, 0.86));
  } else if (g == "folder") {
    QPainterPath path;
    path.moveTo(0.1, 0.26);
    path.lineTo(0.38, 0.26);
    path.lineTo(0.46, 0.34);
    path.lineTo(0.9, 0.34);
    path.lineTo(0.9, 0.8);
    path.lineTo(0.1, 0.8);
    path.closeSubpath();
    p.drawPath(path);
  } else if (g == "globe") {
    p.drawEllipse(QRectF(0.14, 0.14, 0.72, 0.72));
    p.drawEllipse(QRectF(0.34, 0.14, 0.32, 0.72));
    p.drawLine(QPointF(0.14, 0.5), QPointF(0.86, 0.5));
  } else if (g == "info") {
    p.drawEllipse(QRectF(0.12, 0.12, 0.76, 0.76));
    p.drawLine(QPointF(0.5, 0.46), QPointF(0.5, 0.7));
    p.setBrush(c);
    p.drawEllipse(QPointF(0.5, 0.32), 0.04, 0.04);
  } else if (g == "exit") {
    p.drawArc(QRectF(0.18, 0.2, 0.64, 0.64), 120 * 16, 300 * 16);
    p.drawLine(QPointF(0.5, 0.12), QPointF(0.5, 0.48));
  } else if (g == "down") {
    p.drawLine(QPointF(0.5, 0.14), QPointF(0.5, 0.7));
    p.drawLine(QPointF(0.28, 0.5), QPointF(0.5, 0.72));
    p.drawLine(QPointF(0.72, 0.5), QPointF(0.5, 0.72));
    p.drawLine(QPointF(0.18, 0.86), QPointF(0.82, 0.86));
  } else if (g == "check") {
    p.drawLine(QPointF(0.18, 0.52), QPointF(0.42, 0.76));
    p.drawLine(QPointF(0.42, 0.76), QPointF(0.84, 0.26));
  } else if (g == "cross") {
    p.drawLine(QPointF(0.24, 0.24), QPointF(0.76, 0.76));
    p.drawLine(QPointF(0.76, 0.24), QPointF(0.24, 0.76));
  } else if (g == "clock") {
    p.drawEllipse(QRectF(0.12, 0.12, 0.76, 0.76));
    p.drawLine(QPointF(0.5, 0.5), QPointF(0.5, 0.26));
    p.drawLine(QPointF(0.5, 0.5), QPointF(0.68, 0.6));
  } else if (g == "pause") {
    p.setBrush(c);
    p.drawRect(QRectF(0.26, 0.2, 0.14, 0.6));
    p.drawRect(QRectF(0.6, 0.2, 0.14, 0.6));
  } else if (g == "list") {
    for (int i = 0; i < 4; ++i) p.drawLine(QPointF(0.16, 0.2 + i * 0.2), QPointF(0.84, 0.2 + i * 0.2));
  } else if (g == "tag") {
    QPainterPath path;
    path.moveTo(0.14, 0.14);
    path.lineTo(0.52, 0.14);
    path.lineTo(0.88, 0.5);
    path.lineTo(0.5, 0.88);
    path.lineTo(0.14, 0.52);
    path.closeSubpath();
    p.drawPath(path);
    p.drawEllipse(QPointF(0.32, 0.32), 0.05, 0.05);
  }
}

// Draws a glyph when Qt asks for it instead of holding bitmaps. It keeps its own copies of name
// and colour, so the icon does not depend on the caller's data.
class GlyphEngine : public QIconEngine {
 public:
  GlyphEngine(QString glyph, QColor colour) : glyph_(std::move(glyph)), colour_(std::move(colour)) {}
  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor c = colour_;
    if (mode == QIcon::Disabled) {
      // qGray weighs the channels as (11r + 16g + 5b) / 32: the red 0xd9534f gives 4110 / 32, so
      // 128. Alpha 110 of 255 then lets the background show through.
      int grey = qGray(c.rgb());
      c = QColor(grey, grey, grey, 110);
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Move first, then scale: after the scale one unit is the whole rectangle, so a move by pixels
    // would be multiplied. In a 24 by 24 rectangle at (4, 4) the glyph's centre (0.5, 0.5) lands
    // on (16, 16).
    p->translate(rect.topLeft());
    p->scale(rect.width(), rect.height());
    PaintGlyph(*p, glyph_, c);
    p->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    // A size of 24 by 24 at scale 2 makes a 48 by 48 pixmap, whose contents are undefined until
    // filled. The ratio must be set before the painter opens, so that it works in 24 by 24 units;
    // otherwise the glyph would cover just the top left quarter.
    QPixmap pm(size * scale);
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(scale);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  QIconEngine* clone() const override { return new GlyphEngine(glyph_, colour_); }

 private:
  QString glyph_;
  QColor colour_;
};

struct CommandGlyph {
  uint32_t id;
  const char* themeName;  // freedesktop icon name
  const char* glyph;      // our own fallback
  QRgb colour;
};

constexpr QRgb kBlue = 0xff2a7bde, kGreen = 0xff2e9e5b, kRed = 0xffd9534f, kGrey = 0xff5e6670;

// The first row with the id wins. Toolbar twins such as ID_TB_START need a row of their own, since
// ids are compared exactly, and the glyph must be a name PaintGlyph knows.
const CommandGlyph kCommandGlyphs[] = {
    {ID_FILE_NEW, "list-add", "plus", kBlue},
    {ID_TB_NEW_DOWNLOAD, "list-add", "plus", kBlue},
    {ID_BATCH_DOWNLOAD, "view-list-details", "batch", kBlue},
    {ID_LEECH_DOWNLOAD, "edit-find", "harvest", kBlue},
    {ID_START, "media-playback-start", "play", kGreen},
    {ID_TB_START, "media-playback-start", "play", kGreen},
    {ID_STOP, "media-playback-stop", "stop", kRed},
    {ID_TB_STOP, "media-playback-stop", "stop", kRed},
    {ID_START_ALL, "media-seek-forward", "playall", kGreen},
    {ID_STOP_ALL, "process-stop", "stopall", kRed},
    {ID_DELETE, "edit-delete", "trash", kGrey},
    {ID_REMOVE, "list-remove", "cross", kGrey},
    {ID_OPTIONS, "preferences-system", "gear", kGrey},
    {ID_CHECK_UPDATE, "view-refresh", "update", kGrey},
    {ID_OPEN_FOLDER, "folder-open", "folder", kGrey},
    {ID_CATEGORY_OPEN_FOLDER, "folder-open", "folder", kGrey},
    {ID_OPEN, "document-open", "down", kGrey},
    {ID_SEARCH, "edit-find", "harvest", kGrey},
    {ID_SEARCH_HOME, "go-home", "globe", kGrey},
    {ID_WEB_HOME, "go-home", "globe", kGrey},
    {ID_APP_ABOUT, "help-about", "info", kGrey},
    {ID_APP_EXIT, "application-exit", "exit", kGrey},
    {ID_IMPORT_LIST, "document-open", "folder", kGrey},
    {ID_EXPORT_LIST, "document-save-as", "down", kGrey},
    {ID_REDOWNLOAD, "view-refresh", "update", kGrey},
    {ID_COPY_URL, "edit-copy", "list", kGrey},
    {ID_SELECT_ALL, "edit-select-all", "list", kGrey},
    {ID_CATEGORY_ADD, "folder-new", "folder", kGrey},
    {ID_CATEGORY_DELETE, "edit-delete", "trash", kGrey},
    {ID_CATEGORY_PROPERTIES, "document-properties", "tag", kGrey},
};

}  // namespace

QIcon GlyphIcon(const char* glyph, const QColor& colour) {
  return QIcon(new GlyphEngine(QString::fromLatin1(glyph), colour));
}

QIcon CommandIcon(uint32_t commandId) {
  for (const auto& g : kCommandGlyphs) {
    if (g.id != commandId) continue;
    // The glyph is built up front because fromTheme takes it as an argument and returns it when
    // the current theme has no icon of that name.
    QIcon fallback = GlyphIcon(g.glyph, QColor::fromRgba(g.colour));
    return QIcon::fromTheme(QString::fromLatin1(g.themeName), fallback);
  }
  return {};
}

QIcon AppIcon() {
  // Static initialisation runs the registration once, on the first call. It goes through a
  // function outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
  static const bool registered = (InitFrameResources(), true);
  (void)registered;
  QIcon themed = QIcon::fromTheme(QStringLiteral("zelvodm"));
  if (!themed.isNull()) return themed;
  return QIcon(QStringLiteral(":/zelvodm/zelvodm.svg"));
}

QIcon TrayIcon(int frame) {
  // Zero and below mean the still icon. Frame 2 reads :/zelvodm/tray-2.svg; the number goes into
  // the path as it is, so it must be one that has a resource.
  if (frame <= 0) return AppIcon();
  AppIcon();  // registers the resources
  QString path = QStringLiteral(":/zelvodm/tray-%1.svg").arg(frame);
  return QIcon(path);
}

}  // namespace zvui

namespace zvui {

void UseDesktopIconTheme() {
  QString current = QIcon::themeName();
  // A theme that is already set is left alone. hicolor counts as unset because it is the common
  // fallback theme and need not hold the standard names.
  if (!current.isEmpty() && current != QLatin1String("hicolor")) return;
  // Folders are the outer loop, so any of the three themes in an earlier folder beats Adwaita in a
  // later one. When none is found the theme name stays as it was and the glyphs serve.
  for (const QString& dir : QIcon::themeSearchPaths()) {
    for (const char* theme : {"Adwaita", "breeze", "gnome"}) {
      if (QFile::exists(dir + QLatin1Char('/') + QLatin1String(theme) + QLatin1String("/index.theme"))) {
        QIcon::setThemeName(QLatin1String(theme));
        return;
      }
    }
  }
}

}  // namespace zvui
