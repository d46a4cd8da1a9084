// The small images of the download list: one per download status, one for a
// finished download whose file is gone, and the desktop's icon of each file
// type (from the MIME database and the icon theme, cached by extension).
// Theme icons are used where the desktop has them; our own drawn images
// stand in otherwise, so the list looks the same under any theme or none.
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <cstdint>

class CListIcons {
 public:
  CListIcons();
  QIcon Status(int32_t status) const;
  QIcon Missing() const { return missing_; }
  // By the file name's extension; a generic file icon when the type is unknown.
  QIcon File(const QString& fileName);

  // Drawn images, also used by the category tree.
  enum class Glyph { Play, Pause, Check, Cross, Clock, Plus, Dots, Arrow, Folder, Question, Tray };
  static QIcon Drawn(Glyph glyph, const QColor& colour);
  static QIcon Themed(const char* const* names, const QIcon& fallback);

 private:
  QIcon status_[8];
  QIcon missing_;
  QIcon genericFile_;
  QHash<QString, QIcon> byExtension_;
};
