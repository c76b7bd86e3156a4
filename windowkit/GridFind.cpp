/*
 * Find as you type for a grid. The field's edits and the window's shortcuts drive find and
 * findAgain. Each search asks a RowFinder, built lazily by makeFinder and kept until reset, for a
 * matching row index. It then moves the grid's current row there or shows and announces a "nothing
 * found" status. takeKeys must run before any key works, because it installs the shortcuts, the
 * field's event filter and the open and leave actions.
 */
#include "windowkit/GridFind.h"

#include "windowkit/Announce.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTableView>

namespace windowkit {

GridFind::GridFind(QLineEdit* field, QLabel* status, QTableView* grid, MakeFinder makeFinder)
    : field(field)
    , status(status)
    , grid(grid)
    , makeFinder(std::move(makeFinder))
{
}

GridFind::~GridFind() = default;

void GridFind::takeKeys(QWidget* window, std::function<void()> onOpen,
                        std::function<void()> onLeave)
{
    // The defaults run when the caller passes empty functions.
    open = onOpen ? std::move(onOpen) : [this] {
        prepare();
        field->setFocus();
        field->selectAll();
    };
    leave = onLeave ? std::move(onLeave) : [this] { grid->setFocus(); };
    // The shortcuts are children of `window`, so they live and work only as long as that window
    // does.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), window), &QShortcut::activated,
            this, [this] { open(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F3), window), &QShortcut::activated, this,
            [this] { again(Direction::Down); });
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), window), &QShortcut::activated,
            this, [this] { again(Direction::Up); });
    // textEdited fires only on the user's edits, not on setText, and each edit searches again from
    // the first row.
    connect(field, &QLineEdit::textEdited, this, [this] { find(0, Direction::Down); });
    field->installEventFilter(this);
}

void GridFind::prepare()
{
    if (!finder)
        finder = makeFinder();
}

void GridFind::find(qsizetype from, Direction direction)
{
    const QString text = field->text();
    status->clear();
    if (text.isEmpty())
        return;
    prepare();
    // An empty grid ends the find without a "nothing found" message.
    if (finder->rows() == 0)
        return;
    const qsizetype row = direction == Direction::Down ? finder->next(text, from)
                                                       : finder->previous(text, from);
    if (row < 0) {
        status->setText(QStringLiteral("ничего не найдено"));
        status->adjustSize();
        announce(field->window(), status->text());
        return;
    }
    grid->setCurrentIndex(grid->model()->index(int(row), 0));
    grid->scrollTo(grid->currentIndex());
}

void GridFind::findAgain(Direction direction)
{
    prepare();
    const qsizetype rows = finder->rows();
    const qsizetype current = grid->currentIndex().row();
    // Example with 5 rows: Down from row 4 gives (4+1)%5 = 0, which wraps to the top. Up from row
    // 0, or with no current row (-1), starts at row 4. qMax keeps the modulo off zero when there
    // are no rows.
    const qsizetype from = direction == Direction::Down ? (current + 1) % qMax<qsizetype>(rows, 1)
                                                        : (current > 0 ? current : rows) - 1;
    find(from, direction);
}

void GridFind::again(Direction direction)
{
    if (!field->isVisible() || field->text().isEmpty())
        open();
    else
        findAgain(direction);
}

bool GridFind::eventFilter(QObject* watched, QEvent* event)
{
    // In the field Enter finds the next and Esc leaves it, before the window's own keys for
    // them.
    if (watched == field
        && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool escape = key->key() == Qt::Key_Escape;
        // The keypad modifier is allowed so that the keypad's Enter counts as plain.
        const bool plain = key->modifiers() == Qt::NoModifier
                           || key->modifiers() == Qt::KeypadModifier;
        if (plain && (enter || escape)) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (enter)
                    again(Direction::Down);
                else
                    leave();
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace windowkit
