/*
 * The common base of the option pages builds the bold caption and an empty grid, and its helpers
 * create controls for the derived pages to place. Check and Spin also connect the control to
 * changed, so a page using them need not report those edits itself.
 */
#include "ui/options/OptionsPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "foundation/StringTable.h"

namespace zvui {

QString UiText(uint32_t id) { return QString::fromStdString(ZvString(id)); }

COptionsPage::COptionsPage(uint32_t pageNumber, uint32_t captionId, QWidget* parent)
    : QWidget(parent), pageNumber_(pageNumber), captionId_(captionId) {
  auto* outer = new QVBoxLayout(this);
  auto* caption = new QLabel(UiText(captionId), this);
  caption->setObjectName("caption");
  QFont f = caption->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.4);
  caption->setFont(f);
  // Without this the label would not paint its background role, leaving highlighted text on a
  // plain background.
  caption->setAutoFillBackground(true);
  caption->setBackgroundRole(QPalette::Highlight);
  caption->setForegroundRole(QPalette::HighlightedText);
  caption->setContentsMargins(10, 8, 10, 8);
  outer->addWidget(caption);
  grid_ = new QGridLayout;
  outer->addLayout(grid_);
  // The stretch takes up spare height, keeping the rows at the top.
  outer->addStretch(1);
}

QCheckBox* COptionsPage::Check(int controlId, uint32_t textId) {
  auto* c = new QCheckBox(UiText(textId), this);
  c->setObjectName(QString::number(controlId));
  connect(c, &QCheckBox::toggled, this, &COptionsPage::changed);
  return c;
}

QSpinBox* COptionsPage::Spin(int controlId, int low, int high) {
  auto* s = new QSpinBox(this);
  s->setObjectName(QString::number(controlId));
  // Set before connecting: a range of 1 to 999 lifts the initial 0 to 1, which would otherwise
  // count as a change.
  s->setRange(low, high);
  connect(s, &QSpinBox::valueChanged, this, &COptionsPage::changed);
  return s;
}

QLabel* COptionsPage::Label(uint32_t textId) { return new QLabel(UiText(textId), this); }

}  // namespace zvui
