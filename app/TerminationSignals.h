#pragma once

#include <QObject>

// SIGTERM and SIGHUP (a logout, a closed terminal, a plain kill) end the program as "Выход"
// does: every event loop is left and the program's objects go in order, so that what waits
// for the disk gets there and the lock and the socket are removed. The handler only writes a
// byte to a pipe that the event loop watches; the rest is done there. One a process.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // The signals' default comes back: the program is no longer there to end in order.
    ~TerminationSignals() override;

    // One came, and the program is ending: a loop started now would run on.
    bool received() const { return came; }

private:
    bool came = false;
};
