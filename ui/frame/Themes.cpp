/*
 * Turns a theme id into the look of the whole application. A constant table gives each theme its
 * colours, an optional painting extra and a style sheet. ApplyTheme picks a row, installs a
 * Fusion-based style that carries the extra, builds the application palette from the row's
 * colours, and puts the sheet on the main window. Style and palette reach every window, while the
 * sheet works only on the frame and its children. Nothing is kept here between calls, so a switch
 * replaces all three parts.
 */
#include "ui/frame/Themes.h"

#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include "app/settings/SettingsKey.h"

namespace zvui {
namespace {

// Painting that a style sheet or palette does not supply; CZvStyle does it by overriding the
// Fusion drawing.
enum class Extra { kNone, kDoubleGripper, kFramedCaptions };

// The rows of kThemes are filled by position, so a new or moved field means changing every row.
// Colours are 0xAARRGGBB.
struct ThemeDef {
  uint32_t id;
  QRgb window, base, alternate, text, button, highlight, highlightText, mid;
  // Selects how MakePalette derives the bevel and disabled colours, which the table does not list.
  bool dark;
  Extra extra;
  const char* sheet;
};

// Toolbars and dock titles get a touch of their own per theme; everything else
// comes from the palette.
const char kFlatSheet[] =
    "QToolBar{border:none;background:palette(window);} QDockWidget::title{background:palette(window);padding:4px;}";
// The colours here are literals and do not follow the palette: the gradient's end #e4ecf7 repeats
// the button colour of theme 32782, so change both together.
const char kSoftSheet[] =
    "QToolBar{border:none;background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #f7faff,stop:1 #e4ecf7);}"
    "QDockWidget::title{background:#dde7f5;padding:4px;border-radius:3px;}";
// Shared by themes 32783 and 32787; palette(window) takes the colour from whichever palette is in
// force.
const char kStandardSheet[] =
    "QToolBar{border:none;spacing:2px;padding:2px;} QDockWidget::title{padding:5px;background:palette(window);}";
const char kPanesSheet[] =
    "QToolBar{border:none;spacing:2px;padding:2px;}"
    "QDockWidget::title{padding:5px;background:palette(highlight);color:palette(highlighted-text);}";
const char kModernSheet[] =
    "QToolBar{border:none;spacing:3px;padding:3px;background:palette(base);}"
    "QDockWidget::title{padding:5px;background:palette(base);border-bottom:2px solid palette(highlight);}";
const char kShadedSheet[] =
    "QToolBar{border:none;background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #fdfdfd,stop:1 #d8dce2);}"
    "QMenuBar{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #ffffff,stop:1 #e6e9ee);}"
    "QDockWidget::title{padding:5px;background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #f4f5f7,stop:1 #d4d8de);}";
const char kGreySheet[] = "QToolBar{border:none;} QDockWidget::title{padding:4px;background:#c9c9c9;}";
// Black and yellow repeat the window and highlight colours of theme 32789 as literals.
const char kContrastSheet[] =
    "QToolBar{border:1px solid #ffffff;} QDockWidget::title{padding:4px;background:#000000;color:#ffff00;"
    "border:1px solid #ffffff;}";
const char kSmoothSheet[] =
    "QToolBar{border:none;spacing:2px;padding:2px;} QDockWidget::title{padding:5px;background:#313338;}";

// Row order matters: ApplyTheme takes the row at index 3 (32783) as its default. Themes 32783,
// 32784, 32787 and 32791 have the same colours and differ only in sheet or extra.
const ThemeDef kThemes[] = {
    // id      window      base        alternate   text        button      highlight   hl text     mid
    {32780, 0xffd4d0c8, 0xffffffff, 0xfff4f3ef, 0xff000000, 0xffd4d0c8, 0xff0a246a, 0xffffffff, 0xff808080, false,
     Extra::kNone, ""},
    {32781, 0xfffafafa, 0xffffffff, 0xfff5f6f7, 0xff202124, 0xfff1f3f4, 0xff1a73e8, 0xffffffff, 0xffc8ccd0, false,
     Extra::kNone, kFlatSheet},
    {32782, 0xffeef3fa, 0xffffffff, 0xfff3f7fc, 0xff1d2733, 0xffe4ecf7, 0xff4a90d9, 0xffffffff, 0xffb8c7da, false,
     Extra::kNone, kSoftSheet},
    {32783, 0xfff6f5f4, 0xffffffff, 0xfff7f7f6, 0xff2e3436, 0xfff6f5f4, 0xff3584e4, 0xffffffff, 0xffc0bfbc, false,
     Extra::kNone, kStandardSheet},
    {32784, 0xfff6f5f4, 0xffffffff, 0xfff7f7f6, 0xff2e3436, 0xfff6f5f4, 0xff3584e4, 0xffffffff, 0xffc0bfbc, false,
     Extra::kNone, kPanesSheet},
    {32785, 0xfff3f6f5, 0xffffffff, 0xfff2f7f5, 0xff1f2a27, 0xffeef3f1, 0xff1b7f62, 0xffffffff, 0xffbfd0ca, false,
     Extra::kNone, kModernSheet},
    {32786, 0xffeceef1, 0xffffffff, 0xfff4f5f7, 0xff23272e, 0xffe6e9ee, 0xff3a6fb0, 0xffffffff, 0xffaab2bd, false,
     Extra::kNone, kShadedSheet},
    {32787, 0xfff6f5f4, 0xffffffff, 0xfff7f7f6, 0xff2e3436, 0xfff6f5f4, 0xff3584e4, 0xffffffff, 0xffc0bfbc, false,
     Extra::kDoubleGripper, kStandardSheet},
    {32788, 0xffdedede, 0xfff4f4f4, 0xffe9e9e9, 0xff1e1e1e, 0xffd6d6d6, 0xff5a5a5a, 0xffffffff, 0xffa0a0a0, false,
     Extra::kNone, kGreySheet},
    {32789, 0xff000000, 0xff000000, 0xff1a1a1a, 0xffffffff, 0xff000000, 0xffffff00, 0xff000000, 0xffffffff, true,
     Extra::kNone, kContrastSheet},
    {32790, 0xff2b2d31, 0xff1e1f22, 0xff26282c, 0xffe3e5e8, 0xff35373c, 0xff5865f2, 0xffffffff, 0xff4e5058, true,
     Extra::kNone, kSmoothSheet},
    {32791, 0xfff6f5f4, 0xffffffff, 0xfff7f7f6, 0xff2e3436, 0xfff6f5f4, 0xff3584e4, 0xffffffff, 0xffc0bfbc, false,
     Extra::kFramedCaptions, ""},
};

class CZvStyle : public QProxyStyle {
 public:
  // The proxy owns the Fusion style it wraps. Naming Fusion keeps the desktop's own style from
  // being used as the base.
  explicit CZvStyle(Extra extra) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), extra_(extra) {}

  int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
    // Ten pixels hold both bars that drawPrimitive paints at offsets 3 to 5 and 7 to 9; change the
    // two together.
    if (extra_ == Extra::kDoubleGripper && m == PM_ToolBarHandleExtent) return 10;
    return QProxyStyle::pixelMetric(m, opt, w);
  }

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    if (extra_ == Extra::kDoubleGripper && pe == PE_IndicatorToolBarHandle) {
      // Two parallel raised bars across the bar's thickness.
      const QRect r = opt->rect;
      const bool horizontal = opt->state & State_Horizontal;
      const QColor light = opt->palette.color(QPalette::Light);
      const QColor dark = opt->palette.color(QPalette::Dark);
      // Light top and left edges with dark bottom and right ones look raised. The dark lines come
      // last and so take the two corners they share with the light ones.
      auto bar = [&](QRect b) {
        p->setPen(light);
        p->drawLine(b.topLeft(), b.topRight());
        p->drawLine(b.topLeft(), b.bottomLeft());
        p->setPen(dark);
        p->drawLine(b.bottomLeft(), b.bottomRight());
        p->drawLine(b.topRight(), b.bottomRight());
      };
      if (horizontal) {
        // QRect built from two points includes both corners, so each bar is three pixels wide with
        // a one-pixel gap at offset 6.
        bar(QRect(QPoint(r.left() + 3, r.top() + 3), QPoint(r.left() + 5, r.bottom() - 3)));
        bar(QRect(QPoint(r.left() + 7, r.top() + 3), QPoint(r.left() + 9, r.bottom() - 3)));
      } else {
        bar(QRect(QPoint(r.left() + 3, r.top() + 3), QPoint(r.right() - 3, r.top() + 5)));
        bar(QRect(QPoint(r.left() + 3, r.top() + 7), QPoint(r.right() - 3, r.top() + 9)));
      }
      return;
    }
    QProxyStyle::drawPrimitive(pe, opt, p, w);
  }

  void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    if (extra_ == Extra::kFramedCaptions && ce == CE_DockWidgetTitle) {
      // The cast gives null when the option is of another type; the base style then draws the
      // caption.
      if (const auto* dock = qstyleoption_cast<const QStyleOptionDockWidget*>(opt)) {
        // The caption strip in the button face, framed once in the window
        // colour one pixel in and once in the button shadow outside.
        QRect r = opt->rect.adjusted(0, 2, -1, -1);
        // drawRect with a one-pixel pen reaches one pixel past the rectangle on the right and
        // bottom, hence the -1 there. A 100 by 20 title at 0,0 gives a fill over x 0 to 98 and y 2
        // to 18, and an outer frame that ends at x 99 and y 19.
        p->fillRect(r, opt->palette.color(QPalette::Button));
        p->setPen(opt->palette.color(QPalette::Dark));
        p->drawRect(r);
        p->setPen(opt->palette.color(QPalette::Base));
        p->drawRect(r.adjusted(1, 1, -1, -1));
        p->setPen(opt->palette.color(QPalette::ButtonText));
        QRect textRect = r.adjusted(4, 0, -4, 0);
        QString title = opt->fontMetrics.elidedText(dock->title, Qt::ElideRight, textRect.width());
        p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
        return;
      }
    }
    QProxyStyle::drawControl(ce, opt, p, w);
  }

 private:
  Extra extra_;
};

// Spreads the row's eight colours over the palette roles; text, for one, also serves window text,
// button text and tooltips.
QPalette MakePalette(const ThemeDef& t) {
  QPalette pal;
  const QColor window = QColor::fromRgba(t.window), base = QColor::fromRgba(t.base);
  const QColor text = QColor::fromRgba(t.text), button = QColor::fromRgba(t.button);
  pal.setColor(QPalette::Window, window);
  pal.setColor(QPalette::WindowText, text);
  pal.setColor(QPalette::Base, base);
  pal.setColor(QPalette::AlternateBase, QColor::fromRgba(t.alternate));
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::Button, button);
  pal.setColor(QPalette::ButtonText, text);
  pal.setColor(QPalette::Highlight, QColor::fromRgba(t.highlight));
  pal.setColor(QPalette::HighlightedText, QColor::fromRgba(t.highlightText));
  pal.setColor(QPalette::ToolTipBase, base);
  pal.setColor(QPalette::ToolTipText, text);
  pal.setColor(QPalette::PlaceholderText, QColor::fromRgba(t.mid));
  pal.setColor(QPalette::Mid, QColor::fromRgba(t.mid));
  pal.setColor(QPalette::Light, t.dark ? button.lighter(150) : QColor(Qt::white));
  pal.setColor(QPalette::Midlight, t.dark ? button.lighter(120) : button.lighter(105));
  pal.setColor(QPalette::Dark, t.dark ? QColor(0x10, 0x10, 0x10) : button.darker(150));
  pal.setColor(QPalette::Shadow, t.dark ? QColor(Qt::black) : button.darker(220));
  pal.setColor(QPalette::Link, QColor::fromRgba(t.highlight));
  // On a dark theme the text is dimmed by dividing its brightness by 1.9: white, 255, becomes
  // about 134.
  const QColor disabled = t.dark ? text.darker(190) : QColor(0x9a, 0x9a, 0x9a);
  // setColor without a group writes all groups, so these disabled entries must come after the
  // general ones or they would be overwritten.
  pal.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
  pal.setColor(QPalette::Disabled, QPalette::Text, disabled);
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  return pal;
}

}  // namespace

void ApplyTheme(QMainWindow* frame, uint32_t themeId) {
  themeId = EffectiveThemeID(themeId);
  // Stays in use when no row has the id, so an unknown theme still gets a complete look.
  const ThemeDef* def = &kThemes[3];
  for (const auto& t : kThemes) {
    if (t.id == themeId) def = &t;
  }
  // The application takes ownership of the new style and deletes the one it owned before. The
  // palette is set afterwards so that the theme's colours win over any the style brings.
  QApplication::setStyle(new CZvStyle(def->extra));
  QApplication::setPalette(MakePalette(*def));
  // Without a frame, style and palette still change. Setting the sheet replaces the previous
  // theme's sheet whole.
  if (frame != nullptr) frame->setStyleSheet(QString::fromLatin1(def->sheet));
}

}  // namespace zvui
