// The images of the category tree: one per fixed node and one per category
// icon number, theme icons where the desktop has them, drawn ones otherwise.
#pragma once

#include <QIcon>

// Image index as the tree numbers them (0 to 18).
QIcon CategoryTreeImage(int index);
