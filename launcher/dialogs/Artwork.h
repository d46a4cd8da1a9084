// The launcher's own pictures, drawn in code: the program icon, the banner
// across the top of the confirm dialogs and the picture of the options page.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace zvl {

QIcon ProgramIcon();
QPixmap BannerPicture(int width, int height);
QPixmap OptionsPagePicture();

}  // namespace zvl
