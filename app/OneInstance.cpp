#include "app/OneInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {

const QByteArray comeUp = "come up\n";
const QByteArray cameUp = "came up\n";

// How long a launch waits for the running program's answer; one that does not answer within
// it is there all the same, and a second program is not started beside it.
constexpr int answerWaitMs = 5000;

} // namespace

OneInstance::OneInstance(const QString& appDir)
{
    // In the user's own runtime folder: another user's program of the same folder is another
    // program, and nobody else can ask this one anything.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray folder = QFileInfo(appDir).canonicalFilePath().toUtf8();
    const QString name = QStringLiteral("quorvel-")
                         + QString::fromLatin1(
                             QCryptographicHash::hash(folder, QCryptographicHash::Sha256)
                                 .toHex()
                                 .left(32));
    const QString socketPath = QDir(runtime).filePath(name);

    // Two launches at once: one of them becomes the program, the other hands over to it.
    QLockFile election(socketPath + QStringLiteral(".lock"));
    election.tryLock(answerWaitMs);
    if (handOver(socketPath)) {
        handed = true;
        return;
    }
    // Nobody answered: a socket left there is a crashed program's.
    QLocalServer::removeServer(socketPath);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    // Where it cannot listen the program still runs, only without this.
    if (server.listen(socketPath)) {
        connect(&server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* caller = server.nextPendingConnection())
                answer(caller);
        });
    }
}

bool OneInstance::handOver(const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(answerWaitMs))
        return false;
    socket.write(comeUp);
    if (!socket.waitForBytesWritten(answerWaitMs))
        return true;
    while (socket.bytesAvailable() < cameUp.size()) {
        // Gone without an answer, it was ending; still there without one, it is busy, and
        // running all the same.
        if (!socket.waitForReadyRead(answerWaitMs))
            return socket.state() == QLocalSocket::ConnectedState;
    }
    return true;
}

void OneInstance::answer(QLocalSocket* caller)
{
    connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
    connect(caller, &QLocalSocket::readyRead, this, [this, caller] {
        if (!caller->canReadLine())
            return;
        if (caller->readLine() == comeUp) {
            emit launchedAgain();
            caller->write(cameUp);
        }
        caller->disconnectFromServer();
    });
}
