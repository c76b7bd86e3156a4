// The journal of the messages sent: a million messages opened in its window against merely
// reading the file, how long the windows stood still meanwhile, the memory before, while open
// and after the window is closed; one find keystroke; and what recording a message costs the
// journal itself (its lines, the sync before the request leaves).
#include "bench/FindTimes.h"
#include "bench/Median.h"
#include "bench/ProcessMemory.h"
#include "journal/JournalWindow.h"
#include "sending/Journal.h"
#include "sending/JournalFormat.h"
#include "textfiles/TextFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <malloc.h>

namespace Format = sending::JournalFormat;

namespace {

// The CPU time this process has taken, in ms: what a loaded machine cannot stretch.
double cpuMs()
{
    // Counts CPU time for all threads of the process; 2 s and 500000000 ns give 2500 ms.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A journal of `messages`: single sends and groups, most sent, some refused, a few unknown.
QByteArray journal(int messages)
{
    // Each text is turned into field bytes once, outside the loop.
    const QByteArray signature = Format::field(QStringLiteral("Клиника"));
    const QByteArray texts[] = {Format::field(QStringLiteral("Прием переносится на завтра")),
                                Format::field(QStringLiteral("Анализы готовы")),
                                Format::field(QStringLiteral("Скидка 10% до пятницы"))};
    const QByteArray name = Format::field(QStringLiteral("Анна Иванова"));
    const QByteArray reason = Format::field(QStringLiteral("Шлюз отказал (ответ 500)."));
    // Odd-numbered messages get this group part plus a member number from 1 to 1000 (i % 1000 +
    // 1).
    const QByteArray group = "|2024-05-14T10:30:00+03:00|1000|";
    QByteArray bytes;
    // About 130 bytes a message, so the buffer rarely has to grow.
    bytes.reserve(qsizetype(messages) * 130);
    // i % 3 picks the text, and when it is 0 the name is left empty. Multiples of 50 get no ending
    // line. Other multiples of 20 get a "- " line with the reason, and the rest get "+ ".
    // Multiples of 100 hit the first test, so they are unknown, not refused.
    for (int i = 1; i <= messages; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray time = "2024-05-14T10:31:02+03:00";
        bytes += "> " + n + '|' + time + "|7916" + QByteArray::number(1000000 + i) + '|'
                 + (i % 3 ? name : QByteArray()) + '|' + texts[i % 3] + '|' + signature;
        if (i % 2)
            bytes += group + QByteArray::number(i % 1000 + 1);
        bytes += "\r\n";
        if (i % 50 == 0)
            continue;   // unknown
        bytes += (i % 20 == 0 ? "- " : "+ ") + n + "|2024-05-14T10:31:03+03:00"
                 + (i % 20 == 0 ? '|' + reason : QByteArray()) + "\r\n";
    }
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    constexpr int messages = 1000000;
    QTemporaryDir dir;
    // The generated bytes go straight to the journal's file. The QFile is closed at the end of the
    // block, before any window reads it.
    sending::Journal journal(dir.path());
    const QByteArray bytes = ::journal(messages);
    {
        QFile file(journal.path());
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    const double fileMiB = bytes.size() / 1048576.0;
    std::printf("journal of %d messages, %.1f MiB (medians of 3)\n", messages, fileMiB);

    std::vector<double> floor;
    std::vector<double> floorCpu;
    std::vector<double> open;
    std::vector<double> openCpu;
    double longestStall = 0;
    double base = 0;
    double peak = 0;
    double afterClose = 0;
    // Three runs, of which the medians are reported. Memory is read only in the first: malloc_trim
    // hands freed heap back first, so the baseline RSS starts low, and the peak is reset so the
    // later VmHWM reading covers this window.
    for (int run = 0; run < 3; ++run) {
        if (run == 0) {
            malloc_trim(0);
            base = statusMiB("VmRSS");
            resetPeak();
        }
        // How long the windows stood still: the gap between two turns of a timer that fires at
        // every turn.
        QElapsedTimer timer;
        qint64 lastTurn = 0;
        qint64 stall = 0;
        QTimer turns;
        // Fires on each loop turn; the largest gap between turns is the longest time the windows
        // stood still.
        QObject::connect(&turns, &QTimer::timeout, [&] {
            stall = qMax(stall, timer.nsecsElapsed() - lastTurn);
            lastTurn = timer.nsecsElapsed();
        });
        turns.start(0);
        timer.start();
        const double cpu = cpuMs();
        auto* window = new JournalWindow(journal, std::chrono::milliseconds(500));
        window->show();
        // A single pass of the event loop after show. The open time ends when it returns.
        QCoreApplication::processEvents();
        open.push_back(timer.nsecsElapsed() / 1e6);
        openCpu.push_back(cpuMs() - cpu);
        // The gap after the last turn is counted too, so a block at the very end is not lost.
        stall = qMax(stall, timer.nsecsElapsed() - lastTurn);
        turns.stop();
        longestStall = qMax(longestStall, stall / 1e6);
        // All rows must be in the model by now, or the run fails.
        if (window->findChild<QTableView*>("grid")->model()->rowCount() != messages)
            return 1;
        if (run == 0)
            peak = statusMiB("VmHWM");
        delete window;
        // Events left over after the window is deleted are handled before memory is read.
        QCoreApplication::processEvents();
        if (run == 0) {
            QTest::qWait(100);   // the memory is handed back after the window is gone
            afterClose = statusMiB("VmRSS");
        }
    }
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuMs();
        // The floor: the bare file read, timed three times after the window runs.
        const textfiles::FileBytes file = textfiles::TextFile::readBytes(journal.path());
        floor.push_back(timer.nsecsElapsed() / 1e6);
        floorCpu.push_back(cpuMs() - cpu);
        if (file.bytes.size() != bytes.size())
            return 1;
    }
    std::printf("open to the first rows %7.1f ms (CPU %7.1f ms) against reading the file %7.1f ms "
                "(CPU %7.1f ms): %4.2fx; longest stall %6.1f ms\n",
                median(open), median(openCpu), median(floor), median(floorCpu),
                median(open) / median(floor), longestStall);
    std::printf("memory: before %6.1f MiB, peak while open +%6.1f MiB (%4.2fx the file), "
                "after close +%6.1f MiB\n",
                base, peak - base, (peak - base) / fileMiB, afterClose - base);

    {
        auto* window = new JournalWindow(journal, std::chrono::milliseconds(500));
        window->show();
        // The window must be active for timeFind's keystrokes to reach it.
        if (!QTest::qWaitForWindowActive(window))
            return 1;
        auto* grid = window->findChild<QTableView*>("grid");
        auto* field = window->findChild<QLineEdit*>("findField");
        // 79161000001 is message 1's phone (7916 followed by 1000000 + 1).
        const auto times = timeFind(grid, field, "79161000001", messages - 1);
        if (!times)
            return 1;
        // RSS with the window open and the find field's lower-case copy made.
        const double withCopy = statusMiB("VmRSS");
        std::printf("find in %d messages: Ctrl+F (makes the lower-case copy) %.1f ms, memory "
                    "with it +%.1f MiB (%4.2fx the file); first keystroke %.1f ms, a keystroke "
                    "matching nothing %.1f ms (median of 9), typing to the last row %.1f ms a "
                    "key\n",
                    messages, times->opening, withCopy - base, (withCopy - base) / fileMiB,
                    times->first, times->nothing, times->lastRow);
        delete window;
    }

    {
        // The journal's own part of a send, on this disk: the line synced before the request
        // leaves, the ending after the answer.
        constexpr int sends = 200;
        std::vector<double> goingOut;
        std::vector<double> ended;
        const sending::Outgoing message{QStringLiteral("79161234567"),
                                        QStringLiteral("Анна Иванова"),
                                        QStringLiteral("Прием переносится на завтра"),
                                        QStringLiteral("Клиника"), std::nullopt};
        for (int i = 0; i < sends; ++i) {
            QElapsedTimer timer;
            timer.start();
            // goingOut fills in the message's number, which ended needs to match the ending to its
            // line, so the calls must come in this order.
            quint64 number = 0;
            if (journal.goingOut(message, number) != textfiles::FileStatus::Ok)
                return 1;
            goingOut.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            if (journal.ended(number, sending::Ending::Sent) != textfiles::FileStatus::Ok)
                return 1;
            // Each send adds two lines, so the journal grows by 200 messages across the loop.
            ended.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("recording alone, beside a journal of %.1f MiB (medians of %d): the message "
                    "going out, synced %.3f ms; its ending %.3f ms\n",
                    fileMiB, sends, median(goingOut), median(ended));
    }
    return 0;
}
