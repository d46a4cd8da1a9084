/*
 * Paints a framed percentage bar, either straight for a caller through the static Paint or as a
 * widget that keeps a mode, a percent and a text. SetState stores the values and asks for a
 * repaint; paintEvent then chooses by mode between Paint and a plain line of text.
 */
#include "ui/list/ZVProgressBar.h"

#include <QLinearGradient>
#include <QPainter>

void CZVProgressBar::Paint(QPainter& p, const QRect& rect, int percent, Mode mode, const QColor& back,
                           const QColor& text) {
  if (rect.width() < 4 || rect.height() < 4) return;
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, so 2 is
  // taken off there to leave the same one-pixel margin on all four sides.
  const QRect frame = rect.adjusted(1, 1, -2, -2);
  p.setPen(QColor(160, 160, 160));
  p.setBrush(QColor(224, 224, 224));
  p.drawRect(frame);
  const QRect inner = frame.adjusted(1, 1, 0, 0);
  // The dark top and left inner lines give the trough its depth.
  p.setPen(QColor(96, 96, 96));
  p.drawLine(inner.topLeft(), QPoint(inner.right() - 1, inner.top()));
  p.drawLine(inner.topLeft(), QPoint(inner.left(), inner.bottom() - 1));
  // Rounds down: an inner width of 101 at 50 percent gives 50 pixels, while a width of 60 at 1
  // percent gives 59 / 100 = 0 and no fill is drawn.
  const int doneWidth = (inner.width() - 1) * percent / 100;
  const QRect done(inner.left() + 1, inner.top() + 1, doneWidth, inner.height() - 1);
  if (doneWidth > 0) {
    QLinearGradient g(done.topLeft(), done.bottomLeft());
    if (mode == Mode::Running) {
      g.setColorAt(0, QColor(106, 173, 255));
      g.setColorAt(1, QColor(0, 67, 149));
    } else {
      g.setColorAt(0, QColor(180, 180, 180));
      g.setColorAt(1, QColor(74, 74, 74));
    }
    p.fillRect(done, g);
  }
  const QString label = QString::number(percent) + QLatin1Char('%');
  p.setPen(text);
  p.drawText(inner, Qt::AlignCenter, label);
  if (doneWidth > 0) {
    // The label is drawn again at the same place but clipped to the filled part, so a digit lying
    // across the edge changes colour exactly there.
    p.setClipRect(done);
    p.setPen(mode == Mode::Running ? back : QColor(255, 255, 255));
    p.drawText(inner, Qt::AlignCenter, label);
  }
  p.restore();
}

CZVProgressBar::CZVProgressBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ZVProgressBar"));
  setMinimumHeight(18);
}

void CZVProgressBar::SetState(int mode, int percent, const QString& text) {
  if (mode < 0 || mode > 3) mode = 0;
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  // Calls that change nothing end here and cause no repaint.
  if (mode == mode_ && percent == percent_ && text == text_) return;
  mode_ = mode;
  percent_ = percent;
  text_ = text;
  update();
}

void CZVProgressBar::SetTextAlignment(Qt::Alignment a) {
  align_ = a;
  update();
}

QSize CZVProgressBar::sizeHint() const { return QSize(200, qMax(20, fontMetrics().height() + 8)); }

void CZVProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const QColor back(255, 255, 255), text(0, 0, 0);
  switch (mode_) {
    case 2:
      p.fillRect(r, back);
      Paint(p, r, percent_, Mode::Paused, back, text);
      break;
    case 3:
      p.fillRect(r, back);
      Paint(p, r, percent_, Mode::Running, back, text);
      break;
    case 1:
      p.fillRect(r, palette().color(QPalette::Button));
      p.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      p.setPen(text);
      p.drawText(r.adjusted(3, 0, -3, 0), int(align_ | Qt::AlignVCenter), text_);
      break;
    default:
      p.fillRect(r, back);
      p.setPen(text);
      p.drawText(r.adjusted(3, 0, -3, 0), int(align_ | Qt::AlignVCenter), text_);
      break;
  }
}
