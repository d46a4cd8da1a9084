#include "ui/list/ZVProgressBar.h"

#include <QLinearGradient>
#include <QPainter>

void CZVProgressBar::Paint(QPainter& p, const QRect& rect, int percent, Mode mode, const QColor& back,
                           const QColor& text) {
  if (rect.width() < 4 || rect.height() < 4) return;
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  const QRect frame = rect.adjusted(1, 1, -2, -2);
  p.setPen(QColor(160, 160, 160));
  p.setBrush(QColor(224, 224, 224));
  p.drawRect(frame);
  const QRect inner = frame.adjusted(1, 1, 0, 0);
  // The dark top and left inner lines give the trough its depth.
  p.setPen(QColor(96, 96, 96));
  p.drawLine(inner.topLeft(), QPoint(inner.right() - 1, inner.top()));
  p.drawLine(inner.topLeft(), QPoint(inner.left(), inner.bottom() - 1));
  const int doneWidth = (inner.width() - 1) * percent / 100;
  const QRect done(inner.left() + 1, inner.top() + 1, doneWidth, inner.height() - 1);
  if (doneWidth > 0) {
    QLinearGradient g(done.topLeft(), done.bottomLeft());
    if (mode == Mode::Running) {
      g.setColorAt(0, QColor(106, 173, 255));
      g.setColorAt(1, QColor(0, 67, 149));
    } else {
      g.setColorAt(0, QColor(190, 190, 190));
      g.setColorAt(1, QColor(110, 110, 110));
    }
    p.fillRect(done, g);
  }
  const QString label = QString::number(percent) + QLatin1Char('%');
  p.setPen(text);
  p.drawText(inner, Qt::AlignCenter, label);
  if (doneWidth > 0) {
    p.setClipRect(done);
    p.setPen(mode == Mode::Running ? back : QColor(255, 255, 255));
    p.drawText(inner, Qt::AlignCenter, label);
  }
  p.restore();
}
