#include "WindowServices.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

void ShowMessage(const QString& text, const QString& title, MessageKind kind)
{
    QMessageBox box(kind == MessageKind::Critical ? QMessageBox::Critical
                                                  : QMessageBox::Information,
                    title, text, QMessageBox::Ok);
    box.exec();
}

void End()
{
    // Leaves every running event loop, the nested ones of the waits included; a loop
    // started after this returns at once.
    QCoreApplication::exit(0);
}

QString AppDir()
{
    return QCoreApplication::applicationDirPath();
}

bool Wait(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    constexpr int done = 1;
    // QTimer runs on the monotonic clock: setting the wall clock cannot stretch the wait.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&loop] { loop.exit(done); });
    timer.start(duration);
    return loop.exec() == done;
}
