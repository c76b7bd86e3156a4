#pragma once

#include <QIcon>
#include <QImage>

class QPainter;

namespace windowkit {

// The program's pictures, drawn on a 16-pixel grid so that they stay crisp at 16 and 32.
namespace Icons {

QIcon linedSheet();        // the main window and its notification-area icon
// The same at `size` pixels, for the desktop's menus: crisp at multiples of 16.
QImage linedSheetImage(int size);
// The same drawn on `painter` in its 16 × 16 units: the desktop's scalable icon.
void paintLinedSheet(QPainter& painter);
QIcon cardIndex();         // choosing from the address book
QIcon penOnCard();         // the profile window
QIcon bookStack();         // the address book window
QIcon sheetIntoFolder();   // the add-subscriber window

} // namespace Icons

} // namespace windowkit
