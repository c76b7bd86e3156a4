/*
 * Shows a progress dialog only once work has run past showAfter, and at each step scales done over
 * total to a fixed 1000-step range and lets repaints and timers run while user input waits.
 */
#include "windowkit/WorkProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace windowkit {

namespace {
constexpr int steps = 1000;
} // namespace

WorkProgress::WorkProgress(const QString& title, const QString& text,
                           std::chrono::milliseconds showAfter)
    : title(title), text(text), showAfter(showAfter)
{
    started.start();
}

WorkProgress::~WorkProgress()
{
    delete dialog.data();
}

void WorkProgress::step(qint64 done, qint64 total)
{
    if (!dialog && started.elapsed() >= showAfter.count()) {
        // No cancel: what the work reads must be whole before the user acts on it.
        dialog = new QProgressDialog(text, QString(), 0, steps);
        dialog->setWindowTitle(title);
        dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        dialog->show();
    }
    // Example: done 250 of total 1000 gives 250; a zero total leaves the bar as it is.
    if (dialog && total > 0)
        dialog->setValue(int(done * steps / total));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace windowkit
