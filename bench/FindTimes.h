#pragma once

#include "bench/Median.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <optional>

// Find as you type in a grid's window, in ms: Ctrl+F, which makes the lower-case copy; the
// first keystroke; a keystroke that matches nothing, so that it reads the whole copy (the
// median of 9); and a key of typing `text`, which only the grid's row `last` holds, the last
// to find. Nothing when the find did not behave.
struct FindTimes {
    double opening;
    double first;
    double nothing;
    double lastRow;
};

inline std::optional<FindTimes> timeFind(QTableView* grid, QLineEdit* field,
                                         const QByteArray& text, int last)
{
    FindTimes times{};
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    times.opening = timer.nsecsElapsed() / 1e6;
    if (!field->hasFocus())
        return std::nullopt;
    // "q" is in no row.
    timer.restart();
    QTest::keyClick(field, Qt::Key_Q);
    times.first = timer.nsecsElapsed() / 1e6;
    std::vector<double> keys;
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(field, Qt::Key_Backspace);
        timer.restart();
        QTest::keyClick(field, Qt::Key_Q);
        keys.push_back(timer.nsecsElapsed() / 1e6);
    }
    times.nothing = median(keys);
    QTest::keyClick(field, Qt::Key_Backspace);
    timer.restart();
    for (const char c : text)
        QTest::keyClick(field, c);
    times.lastRow = timer.nsecsElapsed() / 1e6 / text.size();
    if (grid->currentIndex().row() != last)
        return std::nullopt;
    return times;
}
