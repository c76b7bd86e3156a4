#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <chrono>

class QProgressDialog;

namespace windowkit {

// Long work on the one thread of the windows, such as reading a big file. At each step the
// windows repaint and their timers run (the user's input waits for the work's end), and once
// the work has gone on for `showAfter` a small window shows how far it has got.
class WorkProgress
{
public:
    static constexpr std::chrono::milliseconds showAfterDefault{500};

    WorkProgress(const QString& title, const QString& text,
                 std::chrono::milliseconds showAfter = showAfterDefault);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    void step(qint64 done, qint64 total);

private:
    const QString title;
    const QString text;
    const std::chrono::milliseconds showAfter;
    QElapsedTimer started;
    QPointer<QProgressDialog> dialog;
};

} // namespace windowkit
