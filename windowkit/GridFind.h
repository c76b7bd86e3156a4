#pragma once

#include "textfiles/RowFinder.h"

#include <QObject>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QTableView;

namespace windowkit {

// Find as you type in a grid: the field's text, looked for from a row on or back from it,
// highlights the row found, or the status beside the field says that nothing was, which a
// screen reader is told.
class GridFind : public QObject
{
public:
    enum class Direction { Down, Up };
    // What finds the grid's rows: made when a find needs it, kept until reset().
    using MakeFinder = std::function<std::unique_ptr<textfiles::RowFinder>()>;

    GridFind(QLineEdit* field, QLabel* status, QTableView* grid, MakeFinder makeFinder);
    ~GridFind() override;

    // The find's keys in `window`: Ctrl+F calls `open`, typing finds from the first row,
    // Enter in the field and F3 find the next, Shift+F3 the previous (or open the field while
    // it is hidden or empty), Esc in the field calls `leave`. By default `open` prepares the
    // find and puts the focus in the field with its text selected, and `leave` puts it back
    // in the grid.
    void takeKeys(QWidget* window, std::function<void()> open = {},
                  std::function<void()> leave = {});

    // The lower-case copy is made now, so that every keystroke finds at once.
    void prepare();
    // The rows changed: the copy is made again at the next find.
    void reset() { finder.reset(); }
    void find(qsizetype from, Direction direction);
    // On from the highlighted row, round past either end.
    void findAgain(Direction direction);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // F3 and Shift+F3: on, unless there is nothing to find yet.
    void again(Direction direction);

    QLineEdit* const field;
    QLabel* const status;
    QTableView* const grid;
    const MakeFinder makeFinder;
    std::unique_ptr<textfiles::RowFinder> finder;
    std::function<void()> open;
    std::function<void()> leave;
};

} // namespace windowkit
