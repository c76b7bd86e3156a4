// Time from starting a process to its main window first shown: the program against bare Qt
// windows. Each argument is a command line; each runs in turn, several times, and the
// medians are reported with their ratios to the first and to the last.
#include "bench/Median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double startupMs(const QString& commandLine)
{
    const QStringList words = QProcess::splitCommand(commandLine);
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(words.first(), words.mid(1));
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            qFatal("%s did not show its window", qPrintable(commandLine));
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    process.kill();
    process.waitForFinished();
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList programs = app.arguments().mid(1);
    constexpr int runs = 9;
    std::vector<std::vector<double>> times(programs.size());
    for (const QString& p : programs)
        startupMs(p);   // warm the file cache
    for (int i = 0; i < runs; ++i) {
        for (qsizetype p = 0; p < programs.size(); ++p)
            times[p].push_back(startupMs(programs[p]));
    }
    const double first = median(times.front());
    const double last = median(times.back());
    for (qsizetype p = 0; p < programs.size(); ++p) {
        const double m = median(times[p]);
        std::printf("start-up to window shown  %-30s median %7.1f ms  to first %.2f, "
                    "to last %.2f\n",
                    qPrintable(programs[p].section('/', -1)), m, m / first, m / last);
    }
    return 0;
}
