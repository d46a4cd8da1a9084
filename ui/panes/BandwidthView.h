// CBandwidthView: the graph pane. Once a second (when the main frame's timer
// asks) it plots the total download speed of the frame's speed meter in
// kilobytes per second; its colours come from the colours settings group.
#pragma once

#include <QWidget>

#include "app/settings/SettingsGroups.h"

class COScopeCtrl;
class CSpeedMeter;

class CBandwidthView : public QWidget {
 public:
  CBandwidthView(CSpeedMeter* meter, QWidget* parent = nullptr);

  // Plots the meter's total / 1024 (whole kilobytes per second).
  void TakeSample();
  // Background, grid, curve and text from B1 to B4.
  void ReadColours(const ColourSettings& colours);
  void Retranslate();
  COScopeCtrl* Scope() const { return scope_; }

 private:
  CSpeedMeter* meter_;
  COScopeCtrl* scope_;
};

// A settings colour (red in the low byte) as a QColor.
QColor ColourOf(uint32_t colorref);
