#pragma once

#include <QByteArray>
#include <QList>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QDeadlineTimer;
class QLocalSocket;
class QSocketNotifier;

// One running program a folder. A launch from a folder whose program already runs asks that
// one to come up and ends: the user, who took the hidden program for closed, gets the window
// back instead of a second program on the same files. Programs of two folders are two.
//
// The running program holds a lock beside its socket for as long as it runs, so that nothing
// a caller does to the socket can make a second program start: callers that say nothing are
// closed after a few seconds, only a few may wait, and the socket is never given up. Both
// live in a folder of the user's own, and only this user's processes are talked to.
class OneInstance : public QObject
{
    Q_OBJECT

public:
    // How long a caller may take to say why it came, and how many may wait at once.
    static constexpr int callerWaitMs = 3000;
    static constexpr int waitingCallers = 8;

    explicit OneInstance(const QString& appDir);
    ~OneInstance() override;

    // Another program of this folder runs and has been asked to come up: this one ends.
    bool handedOver() const { return handed; }
    // Another program of this folder runs but did not answer; the user has been told, and
    // this one ends.
    bool unreachable() const { return notReached; }

signals:
    // A later launch from this folder asks this program to come up.
    void launchedAgain();

private:
    bool handOver(const QString& socketPath, const QDeadlineTimer& deadline);
    void listen(const QString& socketPath);
    void acceptCallers();
    void answer(int descriptor);
    void drop(QLocalSocket* caller);

    std::unique_ptr<QLockFile> running;
    QByteArray socketFile;
    int listener = -1;
    // Kept open to be given up when the process runs out of files, so that a caller can
    // still be taken off the queue and closed.
    int spareFile = -1;
    QSocketNotifier* callers = nullptr;
    QList<QLocalSocket*> waiting;   // oldest first
    bool handed = false;
    bool notReached = false;
};
