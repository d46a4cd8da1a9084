// The icons of the main window: the desktop's icon theme first (freedesktop
// names), else our own vector glyphs, painted at whatever size and pixel ratio
// is asked, so they stay sharp on high-density screens.
#pragma once

#include <QIcon>
#include <cstdint>

namespace zvui {

// The icon of a command id (menu, toolbar, tray); a null icon when the command has none.
QIcon CommandIcon(uint32_t commandId);
// The program's own icon (installed in the hicolor theme as "zelvodm").
QIcon AppIcon();
// The tray icon: frame 0 is the still icon, 1-3 the animation while downloading.
QIcon TrayIcon(int frame);
// Status icon for the category tree and the list (drawn, not themed).
QIcon GlyphIcon(const char* glyph, const QColor& colour);

}  // namespace zvui

namespace zvui {
// Without a desktop session Qt knows no icon theme; the freedesktop names then
// come from an installed theme (Adwaita), and our own glyphs where it has none.
void UseDesktopIconTheme();
}  // namespace zvui
