// CZVProgressBar: how ZelvoDM shows a download's progress, shared by the
// download list's progress cell, the properties pane and the status windows.
//
// As a widget it has four looks (panes::BarMode): 0 text only, 1 text in a
// frame, 2 a grey bar (progress kept, nothing coming in), 3 a blue bar (data
// coming in). The bars are painted by Paint, exactly as the list's cell.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

class CZVProgressBar : public QWidget {
 public:
  enum class Mode {
    Running,  // blue gradient: data is coming in
    Paused,   // grey: progress kept, nothing coming in
  };
  // A framed bar in rect filled to percent (0..100), the text "N%" centred:
  // drawn in back over the filled part and in text over the rest.
  static void Paint(QPainter& p, const QRect& rect, int percent, Mode mode, const QColor& back,
                    const QColor& text);

  explicit CZVProgressBar(QWidget* parent = nullptr);

  // 0 text, 1 framed text, 2 grey bar, 3 blue bar (other values count as 0).
  void SetState(int mode, int percent, const QString& text);
  void SetTextAlignment(Qt::Alignment a);
  int BarMode() const { return mode_; }
  int Percent() const { return percent_; }
  QString Text() const { return text_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int mode_ = 0;
  int percent_ = 0;
  QString text_;
  Qt::Alignment align_ = Qt::AlignCenter;
};
