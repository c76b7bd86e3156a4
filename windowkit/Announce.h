#pragma once

#include <QString>

class QLabel;
class QTableView;
class QWidget;

namespace windowkit {

// Makes `label` read to a screen reader as a notification, which a screen reader speaks when
// it shows. Before the label is first asked for by a screen reader.
void readAsNotification(QLabel* label);

// Has a screen reader speak a notification label now, as if it had just appeared.
void showAnew(QLabel* label);

// Has a screen reader speak `text` now, through an unseen notification of `window`.
void announce(QWidget* window, const QString& text);

// Has a screen reader speak `window` and its focused control anew once the window is active,
// as it does for a window that has just opened: for a window coming back from hiding, which
// a screen reader otherwise takes for the one it already read.
void announceWhenActive(QWidget* window);

// As the grid takes the focus (as its window opens, too), a screen reader, told of the table as
// a whole, is then told of the row it stands on, as when the user moves to it.
void announceRowOnFocus(QTableView* grid);

} // namespace windowkit
