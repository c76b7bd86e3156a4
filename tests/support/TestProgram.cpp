/*
 * Gives each test program a fresh temporary directory and a loopback server for its gateway and
 * information page, with its pauses shortened, and starts it on demand. Free helpers type text,
 * press keys, and detect or get past the program's End.
 */
#include "tests/support/TestProgram.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace {
// As the program's main() does, before any test's application object.
const bool processPrepared = (prepareProcess(), true);
}

TestProgram::TestProgram()
{
    settings.panelModule = QStringLiteral(QUORVEL_PANEL_MODULE);
    settings.appDir = dir.path();
    settings.gatewayUrl = server.url(QStringLiteral("/sms/sms.php"));
    settings.infoPageUrl = server.url(QStringLiteral("/content.html"));
    // The program's pauses, short: a test of a pause's own length sets the program's back.
    settings.resultShown = shortPause;
    settings.reloadPause = shortPause;
    settings.bookLockWait = shortPause;
}

void TestProgram::writeFile(const QString& file, const QByteArray& bytes) const
{
    QFile f(path(file));
    // A short write counts as a failure too, and a fixture that cannot be written aborts the run.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(file));
}

QByteArray TestProgram::readFile(const QString& file) const
{
    QFile f(path(file));
    // A marker instead of empty bytes, so a comparison never mistakes a missing file for an empty
    // one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

Form1* TestProgram::start()
{
    program = std::make_unique<Program>(settings);
    form1 = program->start();
    return form1;
}

bool TestProgram::pressCtrl(Qt::Key key) const
{
    form1->activateWindow();
    // A shortcut reaches only the active window; after 30 s the wait gives up.
    if (!QTest::qWaitForWindowActive(form1, 30000))
        return false;
    QTest::keyClick(form1, key, Qt::ControlModifier);
    return true;
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c == u'\n')
            QTest::keyClick(widget, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    }
}

bool programHasEnded()
{
    QEventLoop probe;
    constexpr int stillRunning = 1;
    QTimer::singleShot(2000, &probe, [&probe] { probe.exit(stillRunning); });
    // If End was called, the probe loop returns at once with a code other than stillRunning.
    // Otherwise the timer ends it after 2 s with stillRunning.
    return probe.exec() != stillRunning;
}

void recoverFromEnd()
{
    // Enters the application's loop once and leaves it through a queued exit(0).
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}
