#include "storage/AddressBookFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTimer>

#include <cerrno>
#include <csignal>

namespace TextFile = textfiles::TextFile;
using textfiles::FileBytes;
using textfiles::FileStatus;

namespace storage {

namespace {

// Saving and adding exclude each other, across programs too, through a lock file beside the
// book: an add never lands in a file that a save is about to replace.
constexpr int lockRetryMs = 50;

// Why the lock could not be had within the wait.
FileStatus lockRefusal(const QLockFile& lock, const QString& lockPath)
{
    if (!QFileInfo(lockPath).isFile())
        return FileStatus::LockNotAFile;
    qint64 pid = 0;
    QString host;
    QString program;
    // A lock whose program has ended would have been taken over, had this user been able to
    // remove it.
    if (lock.getLockInfo(&pid, &host, &program) && host == QSysInfo::machineHostName()
        && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return FileStatus::StaleLock;
    return FileStatus::Locked;
}

template <typename Work>
FileStatus underBookLock(const QString& appDir, Work work)
{
    const QString lockPath = addressBookFilePath(appDir) + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    // Taken over only when its program has ended: a live one may be saving a big book.
    lock.setStaleLockTime(0);
    QElapsedTimer waited;
    waited.start();
    while (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::PermissionError) {
            // A folder that takes no new file: no lock file, and no save can replace the book
            // there either, so there is nothing to exclude.
            if (!QFileInfo(QFileInfo(lockPath).absolutePath()).isWritable())
                return work();
            return FileStatus::Unwritable;
        }
        if (lock.error() != QLockFile::LockFailedError)
            return FileStatus::Unwritable;
        if (waited.elapsed() >= bookLockWaitMs)
            return lockRefusal(lock, lockPath);
        // The windows stay alive meanwhile: painted, their timers running; the user's input
        // waits for the outcome.
        QEventLoop pause;
        QTimer::singleShot(lockRetryMs, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return work();
}

} // namespace

QString addressBookFilePath(const QString& appDir)
{
    return QDir(appDir).filePath(QStringLiteral("abooks.kvd"));
}

SubscribersRead ReadSubscribers(const QString& appDir, const TextFile::ReadProgress& progress)
{
    FileBytes file = TextFile::readBytes(addressBookFilePath(appDir), progress);
    return {file.status, BookLines(file.bytes), std::move(file.bytes)};
}

std::optional<QByteArray> subscribersAppended(const QByteArray& before, const QByteArray& now)
{
    if (!now.startsWith(before))
        return std::nullopt;
    QByteArray added = now.mid(before.size());
    const bool lastLineOpen = !before.isEmpty() && !TextFile::endsWithLineEnd(before);
    if (lastLineOpen && !added.isEmpty()) {
        // An append first ends the line that had no line end; anything else changed it.
        if (added.startsWith("\r\n"))
            added.remove(0, 2);
        else if (added.startsWith('\n') || added.startsWith('\r'))
            added.remove(0, 1);
        else
            return std::nullopt;
    }
    return added;
}

FileStatus AppendSubscriber(const QString& appDir, const Subscriber& subscriber)
{
    return underBookLock(appDir, [&] {
        return TextFile::append(addressBookFilePath(appDir), subscriber.toLine());
    });
}

FileStatus WriteSubscribers(const QString& appDir, const BookLines& lines, QByteArray* written)
{
    // The lines' own bytes: a line goes back to the file exactly as it was read.
    const QByteArray bytes = lines.joined();
    const FileStatus status = TextFile::writeBytes(addressBookFilePath(appDir), bytes);
    if (status == FileStatus::Ok && written)
        *written = bytes;
    return status;
}

SubscribersSaved saveSubscribers(const QString& appDir, const QByteArray& seen,
                                 const BookLines& lines)
{
    SubscribersSaved result;
    result.status = underBookLock(appDir, [&] {
        FileBytes now = TextFile::readBytes(addressBookFilePath(appDir));
        if (now.status != FileStatus::Ok && now.status != FileStatus::Missing)
            return now.status;
        const auto appended = subscribersAppended(seen, now.bytes);
        if (!appended)
            return FileStatus::Changed;
        now.bytes.clear();   // a big book is not held three times over while it is written
        BookLines all = lines;
        all.append(*appended);
        const FileStatus written = WriteSubscribers(appDir, all, &result.bytes);
        if (written == FileStatus::Ok) {
            result.lines = BookLines(result.bytes);
            result.appended = all.size() - lines.size();
        }
        return written;
    });
    return result;
}

SubscribersRead AddressBook::read(const textfiles::TextFile::ReadProgress& progress)
{
    SubscribersRead result = ReadSubscribers(appDir, progress);
    seen = result.bytes;
    return result;
}

SubscribersSaved AddressBook::save(const BookLines& lines)
{
    SubscribersSaved result = saveSubscribers(appDir, seen, lines);
    if (result.status == FileStatus::Ok)
        seen = result.bytes;
    return result;
}

FileStatus CreateAddressBook(const QString& appDir)
{
    // Only where there is still no book: one that an add created meanwhile stays.
    QFile file(addressBookFilePath(appDir));
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return FileStatus::Ok;
    const QFileInfo there(file.fileName());
    if (there.isFile())
        return FileStatus::Ok;
    return there.exists() ? FileStatus::NotAFile : FileStatus::Unwritable;
}

} // namespace storage
