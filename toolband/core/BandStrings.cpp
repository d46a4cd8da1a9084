/*
 * Answers text lookups from a fixed table with one English and one German column. A number goes to
 * BandText, which scans the rows and picks the column for the language; VideoCaption builds on it
 * by putting a count in front of the text found. The table is constant, so the functions share no
 * changing state and can be called in any order.
 */
#include "toolband/core/BandStrings.h"

#include <cstdio>

#include "toolband/core/BandIds.h"

namespace toolband {

namespace {

// Both texts are string literals, so a pointer taken from a row stays valid for the whole run and
// nobody has to free it.
struct Text {
  uint32_t id;
  const char* english;
  const char* german;
};

// The rows are not in ascending order (30000 comes after 32814), so the lookup can't be turned
// into a binary search without sorting them first. An id must appear once, since the first match
// wins. The cue and caption rows are reached by adding the search kind to a first number, so they
// must keep consecutive ids in the order of the kinds.
const Text kTexts[] = {
    {100, "Zelvo Toolbar", "Zelvo Symbolleiste"},
    {101, "Search Web", "Im Web suchen"},
    {102, "Video", "Video"},
    {103, "Software", "Software"},
    {104, "Music", "Musik"},
    {105, "New", "Neuer"},
    {106, "Download", "Download"},
    {107, "0 Video Detected", "0 Video Erkannt"},
    {108, "Zelvo", "Zelvo"},
    {109, "Video Detected", "Video Erkannt"},
    {110, "Videos Detected", "Videos Erkannt"},
    // Cue texts of the search box, one per search kind.
    {111, "Search the web", "Im Web suchen"},
    {112, "Search for images", "Nach Bildern suchen"},
    {113, "Search for videos", "Nach Videos suchen"},
    {114, "City or postal code", "Ort oder Postleitzahl"},
    {115, "Look up a word", "Wort nachschlagen"},
    {116, "Search the encyclopedia", "Im Lexikon suchen"},
    {117, "Find words of similar meaning", "Wörter ähnlicher Bedeutung finden"},
    {118, "Stock symbol", "Börsenkürzel"},
    // Captions of the search button for the kinds after web.
    {119, "Search Images", "Bilder suchen"},
    {120, "Search Videos", "Videos suchen"},
    {121, "Weather", "Wetter"},
    {122, "Dictionary", "Wörterbuch"},
    {123, "Encyclopedia", "Lexikon"},
    {124, "Thesaurus", "Synonyme"},
    {125, "Stocks", "Börse"},
    // Tooltips (by button).
    {10710, "List of Detected Videos", "Liste der erkannten Videos"},
    {10768, "Zelvo Software Home", "Zelvo Software im Internet"},
    {10769, "Please enter your search keywords", "Bitte geben Sie Ihre Suchbegriffe"},
    {10770, "Search Web", "Im Web suchen"},
    {10771, "News", "Nachrichten"},
    {10772, "Videos", "Videos"},
    {10773, "Maps", "Karten"},
    {10774, "Local", "Lokale"},
    {10775, "Video Sites", "Video Seiten"},
    {10776, "Software Sites", "Software Seiten"},
    {10777, "Music Sites", "Musik Seiten"},
    {10778, "Start a New Download", "Beginne einen neuen Download"},
    {10779, "Download current URL. Click arrow for more Download Options",
     "Download des aktuellen URL. Klciken Sie auf den Pfeil für weitere Downloadoptionen"},
    // Menu items (by command).
    {32780, "Open &Zelvo Download Manager", "&Zelvo Download Manager öffnen"},
    {32781, "&Internet Explorer Click Monitoring", "&Internet Explorer Klicken Sie auf Überwachung"},
    {32782, "&Drop Window", "&Drop-Fenster"},
    {32783, "&Options...", "&Optionen..."},
    {32784, "&Help...", "&Hilfe..."},
    {32785, "Download All Links", "Alle Links herunterladen"},
    {32786, "Download Pictures", "Bilder herunterladen"},
    {32790, "Download Videos", "Videos herunterladen"},
    {32791, "&Web", "&Web"},
    {32792, "&Images", "&Bilder"},
    {32793, "&Videos", "&Videos"},
    {32794, "W&eather", "W&etter"},
    {32795, "&Dictionary", "&Wörterbuch"},
    {32796, "En&cyclopedia", "&Lexikon"},
    {32797, "&Thesaurus", "&Synonyme"},
    {32798, "&Stocks", "B&örse"},
    {32799, "Clear Search &History", "Such&verlauf löschen"},
    {32800, "YouTube", "YouTube"},
    {32801, "DailyMotion", "DailyMotion"},
    {32802, "MetaCafe", "MetaCafe"},
    {32803, "MegaVideo", "MegaVideo"},
    {32804, "Vimeo", "Vimeo"},
    {32805, "Brothersoft", "Brothersoft"},
    {32806, "CNET Download", "CNET Download"},
    {32807, "Softonic", "Softonic"},
    {32808, "Softpedia", "Softpedia"},
    {32809, "Tucows", "Tucows"},
    {32810, "Wareseeker", "Wareseeker"},
    {32811, "DownloadAtoZ", "DownloadAtoZ"},
    {32812, "Break", "Break"},
    {32813, "BeeMP3", "BeeMP3"},
    {32814, "iLike", "iLike"},
    {30000, "Clear Video List", "Video-Liste löschen"},
};

}  // namespace

// For example, 104 with german set gives "Musik", and without it "Music".
const char* BandText(uint32_t id, bool german) {
  for (const Text& t : kTexts) {
    if (t.id == id) return german ? t.german : t.english;
  }
  // An unknown id gives an empty literal rather than null, because callers build a std::string
  // straight from the result.
  return "";
}

std::string VideoCaption(uint32_t count, bool german) {
  // The text for none already contains its 0, so it must not pass through the format below.
  if (count == 0) return BandText(kStrNoVideo, german);
  char buf[128];
  // A count of 1 gives "1 Video Detected" and 3 gives "3 Videos Detected". The cast matches the
  // int that %d expects, and snprintf cuts an overlong text at the buffer's end and still
  // terminates it.
  std::snprintf(buf, sizeof buf, "%d %s", static_cast<int>(count),
                BandText(count == 1 ? kStrVideoOne : kStrVideoMany, german));
  return buf;
}

}  // namespace toolband
