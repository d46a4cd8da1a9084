// COScopeCtrl: a small oscilloscope-style line graph. Values are appended at
// the right and scroll left by 2 pixels each; the upper limit of the scale
// rises (never falls) when an older value reaches it, so a peak sets the
// scale as the next value comes in. In compact mode only a title is drawn
// above the plot (the drop window's speed graph).
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <deque>

class COScopeCtrl : public QWidget {
 public:
  explicit COScopeCtrl(QWidget* parent = nullptr, bool compact = false);

  void SetRange(double lower, double upper, int decimalPlaces);
  void SetXUnits(const QString& text);
  void SetYUnits(const QString& text);
  void SetTitle(const QString& text);
  void SetColours(const QColor& background, const QColor& grid, const QColor& plot, const QColor& text);
  // Appends a value; returns the one appended before (0 when none).
  double AppendPoint(double value);

  double LowerLimit() const { return lower_; }
  double UpperLimit() const { return upper_; }
  QString Title() const { return title_; }
  const std::deque<double>& Samples() const { return samples_; }
  // The rectangle the curve is drawn in, for the current size.
  QRect PlotRect() const;
  QColor PlotColour() const { return plot_; }
  QColor BackgroundColour() const { return background_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  // How many samples can still be drawn at the current width.
  size_t VisibleCount() const;

  std::deque<double> samples_;  // newest first, trimmed to what can be drawn
  double lower_ = -10.0;
  double upper_ = 10.0;
  int decimals_ = 3;
  int shift_ = 4;
  bool compact_ = false;
  QColor background_{0, 0, 0};
  QColor grid_{0, 255, 255};
  QColor text_{255, 255, 255};
  QColor plot_{255, 255, 255};
  QString xUnits_ = QStringLiteral("Samples");
  QString yUnits_ = QStringLiteral("Y units");
  QString title_;
};
