/*
 * Four buttons show and change four colours. They are held in colours_ between Load and Store as
 * COLORREF numbers and turned into Qt colours just for the picker and the button's face.
 */
#include <QColorDialog>
#include <QGridLayout>
#include <QLabel>

#include "translations/StringIds.h"
#include "ui/options/OptionsPageWidgets.h"

namespace zvui {
namespace {

// Index i ties together the label, the button and colours_[i], and Load and Store map it to
// B1Colour to B4Colour in the same order.
constexpr uint32_t kTexts[4] = {IDS_OPT_COLOUR_BACKGROUND, IDS_OPT_COLOUR_GRID, IDS_OPT_COLOUR_PLOT, IDS_OPT_COLOUR_TEXT};

// Red is the low byte: 0x00FF8000 gives red 0, green 128 and blue 255, the colour Qt names
// #0080ff.
QColor ToQt(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t FromQt(const QColor& c) { return Rgb(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue())); }

}  // namespace

CColoursOptionsDialog::CColoursOptionsDialog(QWidget* parent) : COptionsPage(kPageColours, IDS_OPT_PAGE_COLOURS, parent) {
  for (int i = 0; i < 4; ++i) {
    buttons_[i] = new QPushButton(this);
    buttons_[i]->setObjectName(QString::number(1205 + i));
    buttons_[i]->setMinimumWidth(80);
    Grid()->addWidget(Label(kTexts[i]), i, 0);
    Grid()->addWidget(buttons_[i], i, 1);
    connect(buttons_[i], &QPushButton::clicked, this, [this, i] {
      const QColor c = QColorDialog::getColor(ToQt(colours_[i]), this, UiText(kTexts[i]));
      // A cancelled picker returns an invalid colour, and the old one is kept.
      if (!c.isValid()) return;
      colours_[i] = FromQt(c);
      ShowColour(i);
      emit changed();
    });
  }
}

void CColoursOptionsDialog::ShowColour(int i) {
  buttons_[i]->setStyleSheet(QString("background-color: %1").arg(ToQt(colours_[i]).name()));
}

void CColoursOptionsDialog::Load(const OptionsPages& p) {
  colours_ = {p.colours.B1Colour, p.colours.B2Colour, p.colours.B3Colour, p.colours.B4Colour};
  for (int i = 0; i < 4; ++i) ShowColour(i);
}

void CColoursOptionsDialog::Store(OptionsPages& p) {
  p.colours.B1Colour = colours_[0];
  p.colours.B2Colour = colours_[1];
  p.colours.B3Colour = colours_[2];
  p.colours.B4Colour = colours_[3];
}

}  // namespace zvui
