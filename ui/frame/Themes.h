// The twelve visual themes of the main window (command ids 32780-32791), as
// palettes and a style of our own over Qt's Fusion style. 32787 draws the
// toolbar gripper as two raised bars; 32791 draws the dock captions framed in
// the button colours. Any other id counts as 32783.
#pragma once

#include <cstdint>

class QMainWindow;

namespace zvui {

void ApplyTheme(QMainWindow* frame, uint32_t themeId);

}  // namespace zvui
