/*
 * Feeds a scope graph with the speed meter's total, one point per TakeSample call, and gives it
 * colours and unit texts. The constructor creates the scope first, since ReadColours and
 * Retranslate use it without a check.
 */
#include "ui/panes/BandwidthView.h"

#include <QVBoxLayout>

#include "foundation/StringTable.h"
#include "translations/StringIds.h"
#include "ui/panes/OScopeCtrl.h"
#include "ui/panes/rules/SpeedMeter.h"

// 0x00FF8040 gives red 64, green 128 and blue 255; the top byte is ignored.
QColor ColourOf(uint32_t c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }

CBandwidthView::CBandwidthView(CSpeedMeter* meter, QWidget* parent) : QWidget(parent), meter_(meter) {
  setObjectName(QStringLiteral("BandwidthView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scope_ = new COScopeCtrl(this);
  scope_->setFocusPolicy(Qt::TabFocus);
  layout->addWidget(scope_);
  scope_->SetRange(0, 1, 1);
  // Default colours, until a caller passes the user's settings.
  ReadColours(ColourSettings{});
  Retranslate();
}

void CBandwidthView::TakeSample() {
  // Without a meter the graph still advances, with zeros.
  const uint64_t total = meter_ != nullptr ? meter_->Total() : 0;
  scope_->AppendPoint(static_cast<double>(total / 1024));
}

void CBandwidthView::ReadColours(const ColourSettings& c) {
  scope_->SetColours(ColourOf(c.B1Colour), ColourOf(c.B2Colour), ColourOf(c.B3Colour), ColourOf(c.B4Colour));
}

void CBandwidthView::Retranslate() {
  scope_->SetXUnits(QString::fromStdString(ZvString(IDS_GRAPH_X_UNITS)));
  scope_->SetYUnits(QString::fromStdString(ZvString(IDS_GRAPH_Y_UNITS)));
}
