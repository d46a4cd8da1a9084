// CZVProgressBar: how ZelvoDM paints a download's progress, shared by the
// download list's progress cell and the windows that show one download.
#pragma once

#include <QColor>
#include <QRect>

class QPainter;

class CZVProgressBar {
 public:
  enum class Mode {
    Running,  // blue gradient: data is coming in
    Paused,   // grey: progress kept, nothing coming in
  };
  // A framed bar in rect filled to percent (0..100), the text "N%" centred:
  // drawn in back over the filled part and in text over the rest.
  static void Paint(QPainter& p, const QRect& rect, int percent, Mode mode, const QColor& back,
                    const QColor& text);
};
