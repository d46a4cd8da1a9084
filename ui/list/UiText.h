// Texts of the language module for the widgets.
#pragma once

#include <QString>
#include <cstdint>

#include "foundation/StringTable.h"

inline QString UiText(uint32_t id) { return QString::fromStdString(ZvString(id)); }

// The short caption of a command: the tooltip part of "prompt\ntooltip", or
// the whole text when it has no tooltip part.
inline QString CommandCaption(uint32_t id) {
  const QString t = UiText(id);
  const qsizetype nl = t.indexOf(QLatin1Char('\n'));
  return nl < 0 ? t : t.mid(nl + 1);
}
