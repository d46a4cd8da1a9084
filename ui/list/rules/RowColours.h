// The colours of a row of the download list, chosen by the extension of the
// download's file name (compared without regard to case). The text colour and
// the selection pair come from the settings' colour group; the background
// tells the kind of file at a glance.
#pragma once

#include <cstdint>
#include <string>

#include "app/settings/SettingsGroups.h"

// Colours as COLORREF numbers (red in the low byte), like the settings.
struct RowColours {
  uint32_t text = 0;
  uint32_t back = 0;
  uint32_t selectedText = 0;
  uint32_t selectedBack = 0;
  bool operator==(const RowColours&) const = default;
};

enum class FileKind { Program, Picture, Video, Audio, Archive, Other };

// The text after the last "." of the name part, lower case; empty when none.
std::string ExtensionOf(const std::string& fileName);
FileKind FileKindOf(const std::string& fileName);
uint32_t BackgroundOf(FileKind kind, const ColourSettings& colours);
RowColours RowColoursFor(const std::string& fileName, const ColourSettings& colours);
