/*
 * Picks the colours of a list row from the extension of its file name. RowColoursFor runs the
 * chain: ExtensionOf cuts out and lowers the extension, FileKindOf looks it up in a fixed table,
 * and BackgroundOf turns the kind into a colour. Text and selection colours come from the settings
 * whatever the file is.
 */
#include "ui/list/rules/RowColours.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {

struct KindRow {
  FileKind kind;
  std::string_view extensions;  // blank-separated, lower case
};

constexpr std::array<KindRow, 5> kKinds = {{
    {FileKind::Program, "exe msi"},
    {FileKind::Picture, "gif jpg jpeg bmp png tif tiff crw emf wmf psd psp tga xpm"},
    {FileKind::Video, "wmv asf mov mpg mp4 mpeg qt plj rm rmvb avi swf flh on2 flv"},
    {FileKind::Audio, "mp3 mid wav aif wma"},
    {FileKind::Archive, "zip rar tgz taz cab mim arj ace bin gz gzip z lzh tar iso"},
}};

// Compares whole words, so "mp" does not match "mp3". In "exe msi" the words start at 0 and 4;
// after the last one start passes the end and the loop stops.
bool Listed(std::string_view list, std::string_view ext) {
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(' ', start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start) == ext) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string ExtensionOf(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/file" has no extension, while
  // "x.tar.GZ" gives "gz".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = fileName.substr(dot + 1);
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 can be in a plain char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

FileKind FileKindOf(const std::string& fileName) {
  const std::string ext = ExtensionOf(fileName);
  if (ext.empty()) return FileKind::Other;
  for (const KindRow& k : kKinds) {
    if (Listed(k.extensions, ext)) return k.kind;
  }
  return FileKind::Other;
}

uint32_t BackgroundOf(FileKind kind, const ColourSettings& colours) {
  switch (kind) {
    case FileKind::Picture: return Rgb(229, 237, 229);
    case FileKind::Video: return Rgb(183, 232, 247);
    case FileKind::Audio: return Rgb(233, 233, 247);
    case FileKind::Archive: return Rgb(255, 221, 221);
    case FileKind::Program:
    case FileKind::Other: break;
  }
  // Programs and unknown kinds share the background from the settings.
  return colours.BackColour;
}

RowColours RowColoursFor(const std::string& fileName, const ColourSettings& colours) {
  RowColours c;
  c.text = colours.TextColour;
  c.back = BackgroundOf(FileKindOf(fileName), colours);
  c.selectedText = colours.HighlightTextColour;
  c.selectedBack = colours.HighlightColour;
  return c;
}
