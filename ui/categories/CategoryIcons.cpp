/*
 * Turns a tree image index into an icon through two switches: the first answers 0 to 13 directly,
 * and whatever it lets through is reduced by 14 and read as a category icon number. Where theme
 * names are listed, they go to Themed together with a drawn icon as the substitute; the other
 * images are only drawn.
 */
#include "ui/categories/CategoryIcons.h"

#include <QColor>

#include "ui/list/ListIcons.h"

QIcon CategoryTreeImage(int index) {
  using G = CListIcons::Glyph;
  // Each name list must keep its closing nullptr, as the call passes no separate count. The names
  // run from the most specific to the plain folder.
  static const char* const kFolder[] = {"folder", nullptr};
  static const char* const kAll[] = {"folder-download", "folder-downloads", "folder", nullptr};
  static const char* const kCategories[] = {"folder-open", "folder", nullptr};
  static const char* const kFinished[] = {"folder-documents", "folder", nullptr};
  switch (index) {
    case 0: return CListIcons::Themed(kAll, CListIcons::Drawn(G::Tray, QColor(40, 110, 200)));
    case 1: return CListIcons::Drawn(G::Check, QColor(46, 160, 67));
    case 2: return CListIcons::Drawn(G::Arrow, QColor(30, 110, 210));
    case 3: return CListIcons::Drawn(G::Play, QColor(60, 140, 200));
    case 4: return CListIcons::Drawn(G::Dots, QColor(214, 150, 20));
    case 5: return CListIcons::Drawn(G::Cross, QColor(204, 51, 51));
    case 6: return CListIcons::Drawn(G::Pause, QColor(120, 128, 140));
    case 7: return CListIcons::Drawn(G::Plus, QColor(90, 110, 140));
    case 8: return CListIcons::Drawn(G::Clock, QColor(128, 90, 180));
    case 9: return CListIcons::Themed(kCategories, CListIcons::Drawn(G::Folder, QColor(240, 190, 70)));
    case 10: return CListIcons::Themed(kFinished, CListIcons::Drawn(G::Check, QColor(46, 160, 67)));
    // The nodes for the last day, week and month share one clock.
    case 11:
    case 12:
    case 13: return CListIcons::Drawn(G::Clock, QColor(46, 140, 100));
    default: break;
  }
  // 14 + icon number: the category icons (0 plain folder, 1 programs,
  // 2 music, 3 video, 4 pictures).
  static const char* const kPrograms[] = {"applications-system", "folder", nullptr};
  static const char* const kMusic[] = {"folder-music", "audio-x-generic", "folder", nullptr};
  static const char* const kVideo[] = {"folder-videos", "video-x-generic", "folder", nullptr};
  static const char* const kPictures[] = {"folder-pictures", "image-x-generic", "folder", nullptr};
  const QIcon folder = CListIcons::Drawn(G::Folder, QColor(240, 190, 70));
  // Index 16 gives 2, the music icon. Index 14 gives 0 and takes the default, as do icon numbers
  // above 4 and negative indices, so an unknown number still shows a plain folder.
  switch (index - 14) {
    case 1: return CListIcons::Themed(kPrograms, CListIcons::Drawn(G::Folder, QColor(230, 120, 110)));
    case 2: return CListIcons::Themed(kMusic, CListIcons::Drawn(G::Folder, QColor(160, 140, 220)));
    case 3: return CListIcons::Themed(kVideo, CListIcons::Drawn(G::Folder, QColor(110, 190, 230)));
    case 4: return CListIcons::Themed(kPictures, CListIcons::Drawn(G::Folder, QColor(130, 190, 130)));
    default: return CListIcons::Themed(kFolder, folder);
  }
}
