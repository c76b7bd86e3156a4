#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

// One running program a folder. A launch from a folder whose program already runs asks that
// one to come up and ends: the user, who took the hidden program for closed, gets the window
// back instead of a second program on the same files. Programs of two folders are two.
class OneInstance : public QObject
{
    Q_OBJECT

public:
    explicit OneInstance(const QString& appDir);

    // Another program of this folder runs and has been asked to come up: this one ends.
    bool handedOver() const { return handed; }

signals:
    // A later launch from this folder asks this program to come up.
    void launchedAgain();

private:
    bool handOver(const QString& socketPath);
    void answer(QLocalSocket* caller);

    QLocalServer server;
    bool handed = false;
};
