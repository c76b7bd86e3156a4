#include "app/OneInstance.h"

#include "windowkit/WindowServices.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using windowkit::MessageKind;
using windowkit::ShowMessage;

namespace {

const QByteArray comeUp = "come up\n";
const QByteArray cameUp = "came up\n";

// How long a launch tries to reach the running program.
constexpr int answerWaitMs = 5000;

bool ownedByThisUser(const struct stat& info)
{
    return info.st_uid == ::geteuid();
}

// The user's own folder for the socket and its lock: the session's runtime folder or, where
// the session has none (su, a bare X session), one in the user's cache. A name in /tmp could
// be taken first by another user.
QString ownFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return {};
    const QString folder = cache + QStringLiteral("/quorvel");
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat info;
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || !ownedByThisUser(info)
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return folder;
}

bool peerIsThisUser(int socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
           && peer.uid == ::geteuid();
}

int openSpareFile()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

OneInstance::OneInstance(const QString& appDir)
{
    const QString folder = ownFolder();
    // Nowhere of its own to meet the others: the program runs by itself.
    if (folder.isEmpty())
        return;
    const QByteArray appFolder = QFileInfo(appDir).canonicalFilePath().toUtf8();
    const QString name = QStringLiteral("quorvel-")
                         + QString::fromLatin1(
                             QCryptographicHash::hash(appFolder, QCryptographicHash::Sha256)
                                 .toHex()
                                 .left(32));
    const QString socketPath = QDir(folder).filePath(name);

    // Held by the running program for its whole life; stale only once its process is gone.
    running = std::make_unique<QLockFile>(socketPath + QStringLiteral(".lock"));
    running->setStaleLockTime(0);
    const QDeadlineTimer deadline(answerWaitMs);
    do {
        if (running->tryLock(100)) {
            listen(socketPath);
            return;
        }
        if (running->error() != QLockFile::LockFailedError) {
            running.reset();
            return;
        }
        // Another program holds it: asked to come up, or tried again while it starts.
        if (handOver(socketPath, deadline)) {
            handed = true;
            return;
        }
    } while (!deadline.hasExpired());
    running.reset();
    notReached = true;
    ShowMessage(QStringLiteral("Программа Quorvel из этой папки уже запущена, но не отвечает. "
                               "Подождите немного и запустите ее снова."),
                QStringLiteral("Quorvel"), MessageKind::Critical);
}

OneInstance::~OneInstance()
{
    if (listener < 0)
        return;
    delete callers;
    ::close(listener);
    ::unlink(socketFile.constData());
    if (spareFile >= 0)
        ::close(spareFile);
}

bool OneInstance::handOver(const QString& socketPath, const QDeadlineTimer& deadline)
{
    // Only a socket of this user's is ever talked to.
    struct stat info;
    if (::lstat(QFile::encodeName(socketPath).constData(), &info) != 0 || !S_ISSOCK(info.st_mode)
        || !ownedByThisUser(info))
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime()))
        || !peerIsThisUser(int(socket.socketDescriptor())))
        return false;
    socket.write(comeUp);
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.readLine() == cameUp;
}

void OneInstance::listen(const QString& socketPath)
{
    socketFile = QFile::encodeName(socketPath);
    // Made under another name and put in place once it listens: a launch that finds the socket
    // can always connect to it.
    const QByteArray madeFile = socketFile + ".new";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(madeFile.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, madeFile.constData(), size_t(madeFile.size()));
    // The lock is this program's: a socket left there is a crashed program's.
    ::unlink(madeFile.constData());
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    // Where it cannot listen the program still runs, and a later launch says it got no answer.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(madeFile.constData(), 0600) != 0 || ::listen(listener, SOMAXCONN) != 0
        || ::rename(madeFile.constData(), socketFile.constData()) != 0) {
        ::unlink(madeFile.constData());
        ::close(listener);
        listener = -1;
        return;
    }
    spareFile = openSpareFile();
    callers = new QSocketNotifier(qintptr(listener), QSocketNotifier::Read, this);
    connect(callers, &QSocketNotifier::activated, this, &OneInstance::acceptCallers);
}

void OneInstance::acceptCallers()
{
    for (;;) {
        const int caller = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (caller >= 0) {
            if (peerIsThisUser(caller))
                answer(caller);
            else
                ::close(caller);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of files (or another failure): the caller is taken off the queue with the spare
        // file and closed, and the socket stays. Without a spare, the next try is a moment
        // later rather than at once and for ever.
        if (spareFile >= 0) {
            ::close(spareFile);
            const int dropped = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (dropped >= 0)
                ::close(dropped);
            spareFile = openSpareFile();
            if (dropped >= 0)
                continue;
        }
        callers->setEnabled(false);
        QTimer::singleShot(100, callers, [this] {
            if (spareFile < 0)
                spareFile = openSpareFile();
            callers->setEnabled(true);
        });
        return;
    }
}

void OneInstance::answer(int descriptor)
{
    auto* caller = new QLocalSocket(this);
    caller->setSocketDescriptor(descriptor);
    // The oldest of those waiting makes room: a launch says why it came as soon as it is in.
    if (waiting.size() == waitingCallers)
        drop(waiting.first());
    waiting.append(caller);
    QTimer::singleShot(callerWaitMs, Qt::PreciseTimer, caller, [this, caller] { drop(caller); });
    connect(caller, &QLocalSocket::disconnected, this, [this, caller] { drop(caller); });
    connect(caller, &QLocalSocket::readyRead, this, [this, caller] {
        if (!caller->canReadLine()) {
            if (caller->bytesAvailable() > comeUp.size())
                drop(caller);
            return;
        }
        waiting.removeOne(caller);
        if (caller->readLine() == comeUp) {
            emit launchedAgain();
            caller->write(cameUp);
        }
        caller->disconnectFromServer();
    });
}

void OneInstance::drop(QLocalSocket* caller)
{
    waiting.removeOne(caller);
    caller->disconnect(this);
    caller->abort();
    caller->deleteLater();
}
