// Big address books: opening against the floor of merely reading and decoding the same file,
// the memory a book takes while its window is open and after it is closed, saving, and one
// find keystroke on a million rows.
#include "bench/FindTimes.h"
#include "bench/Median.h"
#include "bench/ProcessMemory.h"
#include "tests/support/TestProgram.h"
#include "textfiles/Ansi.h"
#include "textfiles/TextFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <malloc.h>

using windowkit::Form;
using windowkit::FormId;

namespace {

// Each row ends in "\r\n" and carries its number i in three fields, so every row differs, and only
// row i holds "user" + i + "@"; the phone number 1000000 + i keeps seven digits below 9000000
// rows. Zero rows give an empty file.
QByteArray book(int rows)
{
    QByteArray bytes;
    for (int i = 0; i < rows; ++i) {
        bytes += "\xC8\xE2\xE0\xED" + QByteArray::number(i) + "|\xCF\xE5\xF2\xF0\xEE\xE2\xE0|+7916"
                 + QByteArray::number(1000000 + i) + "|user" + QByteArray::number(i)
                 + "@mailbox.ru\r\n";
    }
    return bytes;
}

void closeBook(TestProgram& t)
{
    // After unloading, objects left to deleteLater are destroyed now, so that the memory after
    // closing and the next opening start without the old window.
    t.program->forms().loaded(FormId::Form3)->unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::printf("address book: opening against reading and decoding the file (medians of 3);\n"
                "memory above the program's own before the book, against the file's size\n");
    // An empty book: what the window itself costs.
    for (const int rows : {0, 32766, 100000, 879369}) {
        TestProgram t;
        t.writeFile("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
        const QByteArray bytes = book(rows);
        t.writeFile("abooks.kvd", bytes);
        t.start();
        QTest::qWait(2000);   // the browser engine has started by then

        std::vector<double> floor;
        std::vector<double> open;
        double base = 0;
        double peak = 0;
        double afterClose = 0;
        // Three openings give the median; the memory is measured only on the first, from the base
        // taken after malloc_trim with the peak reset.
        for (int run = 0; run < 3; ++run) {
            if (run == 0) {
                malloc_trim(0);   // what earlier work freed is not counted as the book's
                base = statusMiB("VmRSS");
                resetPeak();
            }
            QElapsedTimer timer;
            timer.start();
            Form* form3 = t.program->forms().show(FormId::Form3);
            QCoreApplication::processEvents();
            open.push_back(timer.nsecsElapsed() / 1e6);
            // The grid must show one row more than the file's lines, else the bench fails with 1.
            if (form3->findChild<QTableView*>("MSGrid")->model()->rowCount() != rows + 1)
                return 1;
            if (run == 0)
                peak = statusMiB("VmHWM");
            closeBook(t);
            if (run == 0) {
                QTest::qWait(100);   // the memory is handed back after the window is gone
                afterClose = statusMiB("VmRSS");
            }
        }
        // The floor: only reading the file's bytes and decoding them. The code page is
        // single-byte, one character a byte, so a text of another size means the decode went
        // wrong.
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            const textfiles::FileBytes file =
                textfiles::TextFile::readBytes(t.path("abooks.kvd"));
            const QString text = textfiles::Ansi::decode(file.bytes);
            floor.push_back(timer.nsecsElapsed() / 1e6);
            if (text.size() != bytes.size())
                return 1;
        }
        // 1048576 bytes are one MiB.
        const double fileMiB = bytes.size() / 1048576.0;
        // With no rows the file is zero MiB, so the ratios print as 0.
        std::printf("%7d rows, %5.1f MiB: read+decode %7.1f ms, open %7.1f ms (%4.2fx); "
                    "peak +%6.1f MiB (%4.2fx the file), after close +%6.1f MiB\n",
                    rows, fileMiB, median(floor), median(open),
                    rows ? median(open) / median(floor) : 0, peak - base,
                    rows ? (peak - base) / fileMiB : 0, afterClose - base);

        // Saving after a deletion: how long the windows stood still at most (the gap between
        // two turns of a timer that fires at every turn), and the memory at the peak.
        Form* form3 = t.program->forms().show(FormId::Form3);
        auto* grid = form3->findChild<QTableView*>("MSGrid");
        // With row 0 current, the click on Label6 deletes it; the check after the save shows that
        // only the first line is gone.
        grid->setCurrentIndex(grid->model()->index(0, 1));
        QTest::mouseClick(form3->findChild<QLabel*>("Label6"), Qt::LeftButton);
        double saveMs = 0;
        QElapsedTimer timer;
        qint64 lastTurn = 0;
        qint64 longestStall = 0;
        QTimer turns;
        // A timer of zero interval fires at every turn of the event loop, so the longest gap
        // between two firings is the longest time the windows stood still.
        QObject::connect(&turns, &QTimer::timeout, [&] {
            longestStall = qMax(longestStall, timer.nsecsElapsed() - lastTurn);
            lastTurn = timer.nsecsElapsed();
        });
        // The box that ends the save marks its duration; the stall up to then counts, and the
        // turns stop so that the time the box stays up is not measured.
        t.answerer.whileShown = [&](const ModalAnswerer::Box&) {
            saveMs = timer.nsecsElapsed() / 1e6;
            longestStall = qMax(longestStall, timer.nsecsElapsed() - lastTurn);
            turns.stop();
        };
        malloc_trim(0);
        const double beforeSave = statusMiB("VmRSS");
        resetPeak();
        turns.start(0);
        timer.start();
        // The click on Label8 saves; the peak is read once it has returned.
        QTest::mouseClick(form3->findChild<QLabel*>("Label8"), Qt::LeftButton);
        const double savePeak = statusMiB("VmHWM");
        // The saved file must be the written one without everything up to and including its first
        // '\n'; an empty book stays empty.
        if (t.readFile("abooks.kvd") != bytes.mid(rows ? bytes.indexOf('\n') + 1 : 0))
            return 1;
        std::printf("%7d rows: save after a deletion %7.1f ms, longest stall %6.1f ms, "
                    "peak +%6.1f MiB over the open book (%4.2fx the file)\n",
                    rows, saveMs, longestStall / 1e6, savePeak - beforeSave,
                    rows ? (savePeak - beforeSave) / fileMiB : 0);
        closeBook(t);
    }

    {
        // A million rows in a program of their own: the find's timings, with "user999999@" held
        // only by the last row, rows - 1.
        constexpr int rows = 1000000;
        TestProgram t;
        t.writeFile("profile.kvd", "\r\n\r\n\r\n\r\n\r\n");
        t.writeFile("abooks.kvd", book(rows));
        t.start();
        Form* form3 = t.program->forms().show(FormId::Form3);
        auto* grid = form3->findChild<QTableView*>("MSGrid");
        // The keystrokes must reach an active window, else the bench fails with 1.
        if (!QTest::qWaitForWindowActive(form3))
            return 1;
        const auto times = timeFind(grid, form3->findChild<QLineEdit*>("findField"),
                                    "user999999@", rows - 1);
        if (!times)
            return 1;
        std::printf("find in %d rows: Ctrl+F (makes the book's lower-case copy) %.1f ms; "
                    "first keystroke %.1f ms, a keystroke matching nothing %.1f ms (median of "
                    "9), typing to the last row %.1f ms a key\n",
                    rows, times->opening, times->first, times->nothing, times->lastRow);
    }
    return 0;
}
