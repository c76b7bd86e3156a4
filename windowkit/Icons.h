#pragma once

#include <QIcon>
#include <QImage>

namespace windowkit {

// The program's pictures, drawn on a 16-pixel grid so that they stay crisp at 16 and 32.
namespace Icons {

QIcon linedSheet();        // the main window and its notification-area icon
// The same at `size` pixels, a multiple of 16, for the desktop's menus.
QImage linedSheetImage(int size);
QIcon cardIndex();         // choosing from the address book
QIcon penOnCard();         // the profile window
QIcon bookStack();         // the address book window
QIcon sheetIntoFolder();   // the add-subscriber window

} // namespace Icons

} // namespace windowkit
