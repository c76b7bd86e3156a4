#pragma once

#include "addressbook/BookFinder.h"

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QTableView;

// Find as you type in a grid whose rows are a book's lines: the field's text, looked for
// from a row on or back from it, highlights the row found, or the status beside the field
// says that nothing was, which a screen reader is told.
class GridFind
{
public:
    enum class Direction { Down, Up };

    GridFind(QLineEdit* field, QLabel* status, QTableView* grid,
             std::function<const storage::BookLines&()> lines);

    // The lower-case copy is made now, so that every keystroke finds at once.
    void prepare();
    // The lines changed: the copy is made again at the next find.
    void reset() { finder.reset(); }
    void find(qsizetype from, Direction direction);
    // On from the highlighted row, round past either end.
    void findAgain(Direction direction);

private:
    QLineEdit* const field;
    QLabel* const status;
    QTableView* const grid;
    const std::function<const storage::BookLines&()> lines;
    std::optional<BookFinder> finder;
};
