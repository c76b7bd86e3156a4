/*
 * Connects a find field, a status label and a grid whose rows are a book's lines. A BookFinder is
 * built from the lines by prepare, or by the first find, and is kept until reset drops it. find
 * looks for the field's text from a given row in either direction, and either makes the matching
 * row current or shows and announces that nothing was found.
 */
#include "addressbook/GridFind.h"

#include "windowkit/Announce.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>

GridFind::GridFind(QLineEdit* field, QLabel* status, QTableView* grid,
                   std::function<const storage::BookLines&()> lines)
    : field(field)
    , status(status)
    , grid(grid)
    , lines(std::move(lines))
{
}

void GridFind::prepare()
{
    if (!finder)
        finder.emplace(lines());
}

void GridFind::find(qsizetype from, Direction direction)
{
    const QString text = field->text();
    status->clear();
    // With empty text or an empty book, the status is cleared and the current row does not move.
    if (text.isEmpty() || lines().isEmpty())
        return;
    prepare();
    const qsizetype row = direction == Direction::Down ? finder->next(text, from)
                                                       : finder->previous(text, from);
    if (row < 0) {
        status->setText(QStringLiteral("ничего не найдено"));
        status->adjustSize();
        windowkit::announce(field->window(), status->text());
        return;
    }
    grid->setCurrentIndex(grid->model()->index(int(row), 0));
    grid->scrollTo(grid->currentIndex());
}

void GridFind::findAgain(Direction direction)
{
    const qsizetype rows = lines().size();
    const qsizetype current = grid->currentIndex().row();
    // Steps one row past the current one, wrapping at either end. With 5 rows, Down from row 4
    // starts at 0; Up from row 0 starts at 4; with no current row (-1), Down starts at 0 and Up at
    // rows - 1.
    const qsizetype from = direction == Direction::Down ? (current + 1) % qMax<qsizetype>(rows, 1)
                                                        : (current > 0 ? current : rows) - 1;
    find(from, direction);
}
