// Memory once the information page has loaded: the proportional set size of the whole
// process tree (the browser engine's helper processes included), the program against a bare
// Qt window showing the same page in a QWebEngineView.
#include "tests/support/LoopbackServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <cstdio>

namespace {

qint64 ppidOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold blanks, so read after the last ')'.
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

qint64 pssKiB(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

qint64 treePssKiB(qint64 root)
{
    QList<qint64> tree{root};
    const QStringList all = QDir("/proc").entryList(QDir::Dirs);
    bool grew = true;
    while (grew) {
        grew = false;
        for (const QString& entry : all) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (isPid && !tree.contains(pid) && tree.contains(ppidOf(pid))) {
                tree.append(pid);
                grew = true;
            }
        }
    }
    qint64 total = 0;
    for (qint64 pid : tree)
        total += pssKiB(pid);
    return total;
}

qint64 measure(const QString& program, const QUrl& page)
{
    QProcess process;
    process.start(program, {"--load", page.toString()});
    // The page server runs on this thread: wait with the event loop turning.
    QByteArray said;
    const bool answered = QTest::qWaitFor([&] {
        said += process.readAllStandardOutput();
        return said.contains("loaded") || said.contains("failed");
    }, 60000);
    if (!answered || !said.contains("loaded"))
        qFatal("%s did not load the page", qPrintable(program));
    QTest::qWait(2000);   // let the engine settle after the load
    const qint64 kib = treePssKiB(process.processId());
    process.kill();
    process.waitForFinished();
    return kib;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    LoopbackServer server;
    QFile page(app.arguments().value(3));
    if (!page.open(QIODevice::ReadOnly))
        qFatal("no page to serve");
    server.page = page.readAll();
    const QUrl url = server.url("/content.html");
    const qint64 program = measure(app.arguments().value(1), url);
    const qint64 bare = measure(app.arguments().value(2), url);
    std::printf("PSS of the process tree, page loaded: program %.1f MiB, bare web view "
                "%.1f MiB, ratio %.2f\n",
                program / 1024.0, bare / 1024.0, double(program) / double(bare));
    return 0;
}
