#include "ui/panes/OScopeCtrl.h"

#include <QPainter>
#include <cmath>

COScopeCtrl::COScopeCtrl(QWidget* parent, bool compact) : QWidget(parent), compact_(compact) {
  setObjectName(QStringLiteral("1000"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(compact ? 20 : 80, compact ? 20 : 50);
}

void COScopeCtrl::SetRange(double lower, double upper, int decimalPlaces) {
  lower_ = lower;
  upper_ = upper > lower ? upper : lower + 1;
  decimals_ = decimalPlaces;
  update();
}

void COScopeCtrl::SetXUnits(const QString& text) {
  xUnits_ = text;
  update();
}

void COScopeCtrl::SetYUnits(const QString& text) {
  yUnits_ = text;
  update();
}

void COScopeCtrl::SetTitle(const QString& text) {
  if (title_ == text) return;
  title_ = text;
  update();
}

void COScopeCtrl::SetColours(const QColor& background, const QColor& grid, const QColor& plot, const QColor& text) {
  background_ = background;
  grid_ = grid;
  plot_ = plot;
  text_ = text;
  update();
}

QRect COScopeCtrl::PlotRect() const {
  const QRect c = rect();
  const int left = c.left() + 3 + (compact_ ? 0 : 54);
  const int right = c.right() - (compact_ ? 5 : 10);
  const int bottom = c.bottom() - (compact_ ? 5 : 25);
  const int top = c.top() + 10;
  return QRect(QPoint(left, top), QPoint(qMax(left, right), qMax(top, bottom)));
}

size_t COScopeCtrl::VisibleCount() const {
  // One sample every 2 pixels from the right edge to the left edge, plus the
  // one that only gives the starting point.
  return static_cast<size_t>(PlotRect().width() / 2 + 2);
}

double COScopeCtrl::AppendPoint(double value) {
  const double previous = samples_.empty() ? 0.0 : samples_.front();
  samples_.push_front(value);
  // Only what can still be drawn is kept, however long the program runs.
  const size_t keep = qMax<size_t>(VisibleCount(), 64);
  while (samples_.size() > keep) samples_.pop_back();
  // The newest value gives only the starting point; the first older value at
  // or above the scale raises it to the next whole number above that value.
  const size_t visible = qMin(samples_.size(), VisibleCount());
  for (size_t i = 1; i < visible; ++i) {
    if (samples_[i] >= upper_) {
      SetRange(lower_, std::floor(samples_[i] + 1.0), 1);
      break;
    }
  }
  update();
  return previous;
}

void COScopeCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect c = rect();
  const QRect plot = PlotRect();
  p.fillRect(c, background_);

  // Frame and the dotted grid at a quarter, half and three quarters.
  p.setPen(QPen(grid_, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot);
  const int mid = plot.top() + plot.height() / 2;
  for (int y : {mid, mid - plot.height() / 4, mid + plot.height() / 4}) {
    for (int x = plot.left() + 4; x < plot.right(); x += 4) p.drawPoint(x, y);
  }

  QFont f(QStringLiteral("Helvetica"));
  if (compact_) {
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRect(c.left(), c.top(), c.width(), plot.top() - c.top() + 2), Qt::AlignCenter, title_);
  } else {
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(text_);
    const int labelRight = plot.left() - 4;
    p.drawText(QRect(c.left(), plot.top() - 2, labelRight - c.left(), 16), Qt::AlignRight | Qt::AlignTop,
               QString::number(upper_, 'f', decimals_));
    p.drawText(QRect(c.left(), plot.bottom() - 14, labelRight - c.left(), 16), Qt::AlignRight | Qt::AlignBottom,
               QString::number(lower_, 'f', decimals_));
    const QRect under(plot.left(), plot.bottom() + 2, plot.width(), c.bottom() - plot.bottom() - 2);
    p.drawText(under, Qt::AlignLeft | Qt::AlignTop, QString::number(plot.width() / shift_));
    p.drawText(under, Qt::AlignRight | Qt::AlignTop, QStringLiteral("0"));
    p.drawText(under, Qt::AlignHCenter | Qt::AlignTop, xUnits_);
    p.save();
    // At the left edge, clear of the limit labels right-aligned at the plot.
    p.translate(c.left() + 8, plot.center().y());
    p.rotate(-90);
    p.drawText(QRect(-plot.height() / 2, -8, plot.height(), 16), Qt::AlignCenter, yUnits_);
    p.restore();
  }

  // The curve, newest at the right edge, each older one 2 pixels further left.
  if (samples_.empty() || plot.height() <= 0) return;
  p.setClipRect(plot.adjusted(1, 1, 0, 0));
  p.setPen(QPen(plot_, 1));
  const double range = upper_ - lower_;
  auto yOf = [&](double v) {
    const double frac = range > 0 ? (v - lower_) / range : 0.0;
    return static_cast<int>(std::lround(plot.bottom() - frac * plot.height()));
  };
  int x = plot.right();
  QPoint last(x, yOf(samples_.front()));
  for (size_t i = 1; i < samples_.size(); ++i) {
    x -= 2;
    if (x < plot.left()) break;
    const QPoint next(x, yOf(samples_[i]));
    p.drawLine(last, next);
    last = next;
  }
  if (samples_.size() == 1) p.drawPoint(last);
}
